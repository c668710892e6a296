#include "loopback_whois_connection.h"

#include <future>
#include <thread>

namespace tessaly::testing {

LoopbackWhoisConnection::LoopbackWhoisConnection(OutputBox& outputBox, HostResolver resolver,
                                                 std::chrono::milliseconds timeout,
                                                 WhoisLineBounds bounds) {
    bounds.connectTimeout = timeout;
    // The box is the test's; the line only borrows it.
    line_ = std::make_shared<WhoisLine>(std::shared_ptr<OutputBox>(&outputBox, [](OutputBox*) {}),
                                        std::move(resolver), bounds);
}

LoopbackWhoisConnection::~LoopbackWhoisConnection() {
    line_->close();
    line_->waitForReaders(std::chrono::seconds(10));
}

WhoisConnectionToken LoopbackWhoisConnection::connect(std::string_view host, int port,
                                                      const WhoisConnectionUse& use) {
    const WhoisConnectionToken token = line_->connect(host, port, use);
    if (token) {
        std::lock_guard lock(mutex_);
        last_ = token;
    }
    return token;
}

bool LoopbackWhoisConnection::waitForServerClose(std::chrono::milliseconds timeout) {
    WhoisConnectionToken token;
    {
        std::lock_guard lock(mutex_);
        token = last_;
    }
    // The line's own bounds end every wait for an answer; the test's bound is its own, so the
    // wait runs on a thread that may outlive it.
    auto promise = std::make_shared<std::promise<WhoisAnswer::End>>();
    std::future<WhoisAnswer::End> ended = promise->get_future();
    std::thread([line = line_, token, promise] {
        promise->set_value(line->awaitAnswerEnd(token).end);
    }).detach();
    if (ended.wait_for(timeout) != std::future_status::ready) {
        return false;
    }
    const WhoisAnswer::End end = ended.get();
    return end == WhoisAnswer::End::closed || end == WhoisAnswer::End::limit ||
           end == WhoisAnswer::End::broke;
}

}  // namespace tessaly::testing
