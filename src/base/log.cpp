/*
 * Holds the one installed sink in an atomic, so any thread can read it while another replaces it.
 */
#include "base/log.h"

#include <atomic>

namespace tessaly {
namespace {

std::atomic<LogSink*> installedSink{nullptr};

}  // namespace

void setLogSink(LogSink* sink) {
    installedSink.store(sink, std::memory_order_release);
}

LogSink* logSinkFor(LogTopic topic) {
    LogSink* sink = installedSink.load(std::memory_order_acquire);
    // A sink that does not want the topic counts as none.
    return sink != nullptr && sink->wants(topic) ? sink : nullptr;
}

}  // namespace tessaly
