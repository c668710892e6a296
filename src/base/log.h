// Diagnostics: what a lookup did and why it ended as it did, for a person who asks for it.
// Silent unless a sink is installed that wants the topic; the Qt program's sink writes to the
// logging categories tessaly.<topic>, which QT_LOGGING_RULES switches on. Logging never
// changes what a lookup shows.
#pragma once

#include <array>
#include <cstddef>
#include <sstream>
#include <string_view>

namespace tessaly {

// The subjects of the diagnostics, each named once here: the enumerator and its name come from
// this one list.
#define TESSALY_LOG_TOPICS(topic) topic(chain) topic(whois) topic(http) topic(trace) topic(update)

#define TESSALY_LOG_TOPIC_ENUMERATOR(name) name,
enum class LogTopic { TESSALY_LOG_TOPICS(TESSALY_LOG_TOPIC_ENUMERATOR) };
#undef TESSALY_LOG_TOPIC_ENUMERATOR

#define TESSALY_LOG_TOPIC_ENTRY(name) LogTopic::name,
// Every topic, in the order of the list.
inline constexpr std::array logTopics{TESSALY_LOG_TOPICS(TESSALY_LOG_TOPIC_ENTRY)};
#undef TESSALY_LOG_TOPIC_ENTRY

// The topic's name as the list spells it: "chain", "whois", "http", "trace", "update".
constexpr std::string_view logTopicName(LogTopic topic) {
#define TESSALY_LOG_TOPIC_NAME(name) #name,
    constexpr std::array<std::string_view, logTopics.size()> names{
        TESSALY_LOG_TOPICS(TESSALY_LOG_TOPIC_NAME)};
#undef TESSALY_LOG_TOPIC_NAME
    return names[static_cast<std::size_t>(topic)];
}

class LogSink {
public:
    virtual ~LogSink() = default;
    // Asked before a line is made, so that a silent topic costs no formatting.
    virtual bool wants(LogTopic topic) const = 0;
    // One line, without a line end. Called from any thread.
    virtual void write(LogTopic topic, std::string_view line) = 0;
};

// Installs the sink that every later line goes to (nullptr: silent). The sink must stay valid
// for as long as any thread may log.
void setLogSink(LogSink* sink);

// The installed sink when it wants the topic, else nullptr.
LogSink* logSinkFor(LogTopic topic);

// Writes the parts end to end as one line, when the topic is wanted.
template <class... Parts>
void logLine(LogTopic topic, const Parts&... parts) {
    if (LogSink* sink = logSinkFor(topic)) {
        std::ostringstream line;
        (line << ... << parts);
        sink->write(topic, line.str());
    }
}

}  // namespace tessaly
