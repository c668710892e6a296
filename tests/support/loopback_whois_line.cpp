#include "loopback_whois_line.h"

#include <future>
#include <thread>

namespace tessaly::testing {

LoopbackWhoisLine::LoopbackWhoisLine(OutputBox& outputBox, HostResolver resolver,
                                     WhoisBounds bounds) {
    // The box is the test's; the line only borrows it.
    line_ = std::make_shared<TcpWhoisLine>(
        std::shared_ptr<OutputBox>(&outputBox, [](OutputBox*) {}), std::move(resolver), bounds);
}

LoopbackWhoisLine::~LoopbackWhoisLine() {
    line_->close();
    line_->waitForReaders(std::chrono::seconds(10));
}

WhoisLineToken LoopbackWhoisLine::connect(std::string_view host, int port,
                                          const WhoisLineUse& use) {
    const WhoisLineToken token = line_->connect(host, port, use);
    if (token) {
        std::lock_guard lock(mutex_);
        last_ = token;
    }
    return token;
}

std::optional<WhoisAnswer> LoopbackWhoisLine::waitForAnswerEnd(std::chrono::milliseconds timeout) {
    WhoisLineToken token;
    {
        std::lock_guard lock(mutex_);
        token = last_;
    }
    // The line's own bounds end every wait for an answer; the test's bound is its own, so the
    // wait runs on a thread that may outlive it.
    auto promise = std::make_shared<std::promise<WhoisAnswer>>();
    std::future<WhoisAnswer> ended = promise->get_future();
    std::thread([line = line_, token, promise] {
        promise->set_value(line->awaitAnswerEnd(token));
    }).detach();
    if (ended.wait_for(timeout) != std::future_status::ready) {
        return std::nullopt;
    }
    return ended.get();
}

bool LoopbackWhoisLine::waitForServerClose(std::chrono::milliseconds timeout) {
    const std::optional<WhoisAnswer> answer = waitForAnswerEnd(timeout);
    if (!answer) {
        return false;
    }
    return answer->end == WhoisAnswer::End::closed || answer->end == WhoisAnswer::End::limit ||
           answer->end == WhoisAnswer::End::broke;
}

}  // namespace tessaly::testing
