// The core's WHOIS line for the Qt-free tests, over a box the test owns, with two looks that
// the tests wait on: the arrivals shown from the current connection, and the end of its answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

#include "lookup/ports.h"
#include "net/tcp_connect.h"
#include "whois/whois_line.h"

namespace tessaly::testing {

class LoopbackWhoisConnection final : public WhoisConnection {
public:
    // outputBox must outlive the connection; the destructor closes the current connection
    // and waits for the threads that read answers into the box.
    explicit LoopbackWhoisConnection(OutputBox& outputBox, HostResolver resolver = {},
                                     std::chrono::milliseconds timeout = whoisConnectTimeout,
                                     WhoisLineBounds bounds = {});
    ~LoopbackWhoisConnection() override;

    WhoisConnectionToken connect(std::string_view host, int port,
                                 const WhoisConnectionUse& use) override;
    bool send(WhoisConnectionToken token, std::string_view bytes) override {
        return line_->send(token, bytes);
    }
    WhoisAnswer awaitAnswerEnd(WhoisConnectionToken token) override {
        return line_->awaitAnswerEnd(token);
    }

    // Arrivals shown from the current connection.
    std::size_t arrivals() { return line_->arrivalsShown(); }
    // The server has closed (or reset) the current connection, or the client has after
    // whoisAnswerLimit bytes, and every arrival has been shown.
    bool waitForServerClose(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::shared_ptr<WhoisLine> line_;
    std::mutex mutex_;
    WhoisConnectionToken last_;  // of the latest connect that connected
};

}  // namespace tessaly::testing
