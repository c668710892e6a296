// The WHOIS line on TCP sockets (the window's TCP client 客户1) as the core keeps it, one
// connection at a time, shared by every whois worker. A connect closes the previous
// connection silently; the newer click wins, whatever order the workers reach the line in.
// Each connection is read on a thread of its own, which hands every arrival to the output box
// as one operation of the box, on the user-interface thread; the line tells whoever waits
// when the answer has ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "lookup/bounds.h"
#include "lookup/ports.h"
#include "net/tcp_connect.h"

namespace tessaly {

class TcpWhoisLine final : public WhoisLine {
public:
    // Arrivals go to box; names resolve through resolver (empty: the system's name lookup);
    // bounds.connect, .send, .silence, .answerTime and .maxAnswerBytes bound each connection.
    explicit TcpWhoisLine(std::shared_ptr<OutputBox> box, HostResolver resolver = {},
                          WhoisBounds bounds = {});
    ~TcpWhoisLine() override;

    WhoisLineToken connect(std::string_view host, int port, const WhoisLineUse& use) override;
    bool send(WhoisLineToken token, std::string_view bytes) override;
    WhoisAnswer awaitAnswerEnd(WhoisLineToken token) override;

    // Closes the current connection silently; every later connect gives way. The window's
    // end.
    void close();

    // Arrivals shown from the current connection so far (for the tests).
    std::size_t arrivalsShown();

    // Waits until every reader thread has ended, at most timeout; false when one still runs.
    // For an owner of the box that lends it to the line and must outlive the readers (the
    // tests); the window shares the box's ownership with them instead.
    bool waitForReaders(std::chrono::milliseconds timeout);

private:
    struct Connection;
    struct Readers;
    static void readAnswer(Connection& connection, OutputBox& box, const WhoisBounds& bounds);
    void drop(const std::shared_ptr<Connection>& connection);
    bool startReader(const std::shared_ptr<Connection>& connection);

    std::shared_ptr<OutputBox> box_;
    HostResolver resolver_;
    WhoisBounds bounds_;
    std::shared_ptr<Readers> readers_;

    std::mutex mutex_;
    bool closed_ = false;
    std::uint64_t newestClick_ = 0;    // of the newest connect made or being made
    std::uint64_t attempts_ = 0;       // connect attempts so far; each names its token
    std::uint64_t newestAttempt_ = 0;  // the one that may go ahead
    std::shared_ptr<Connection> current_;
};

}  // namespace tessaly
