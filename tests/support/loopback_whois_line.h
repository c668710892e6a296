// The core's WHOIS line for the Qt-free tests, over a box the test owns, with two looks that
// the tests wait on: the arrivals shown from the current connection, and the end of its answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "lookup/ports.h"
#include "net/tcp_connect.h"
#include "whois/tcp_whois_line.h"

namespace tessaly::testing {

class LoopbackWhoisLine final : public WhoisLine {
public:
    // outputBox must outlive the line; the destructor closes the current connection and waits
    // for the threads that read answers into the box.
    explicit LoopbackWhoisLine(OutputBox& outputBox, HostResolver resolver = {},
                               WhoisBounds bounds = {});
    // The default bounds but for the connect's.
    LoopbackWhoisLine(OutputBox& outputBox, HostResolver resolver,
                      std::chrono::milliseconds connectTimeout)
        : LoopbackWhoisLine(outputBox, std::move(resolver), connectingWithin(connectTimeout)) {}
    ~LoopbackWhoisLine() override;

    WhoisLineToken connect(std::string_view host, int port, const WhoisLineUse& use) override;
    bool send(WhoisLineToken token, std::string_view bytes) override {
        return line_->send(token, bytes);
    }
    WhoisAnswer awaitAnswerEnd(WhoisLineToken token) override {
        return line_->awaitAnswerEnd(token);
    }

    // Arrivals shown from the current connection.
    std::size_t arrivals() { return line_->arrivalsShown(); }
    // The server has closed (or reset) the current connection, or the line has after
    // maxAnswerBytes, and every arrival has been shown.
    bool waitForServerClose(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // How the answer on the current connection ended; nullopt when it has not within timeout.
    std::optional<WhoisAnswer> waitForAnswerEnd(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    static WhoisBounds connectingWithin(std::chrono::milliseconds timeout) {
        WhoisBounds bounds;
        bounds.connect = timeout;
        return bounds;
    }

    std::shared_ptr<TcpWhoisLine> line_;
    std::mutex mutex_;
    WhoisLineToken last_;  // of the latest connect that connected
};

}  // namespace tessaly::testing
