#include "app/qt/qt_log.h"

#include <QLoggingCategory>
#include <QString>

#include <array>
#include <memory>
#include <string>

#include "base/log.h"

namespace tessaly {
namespace {

// One category tessaly.<topic> for every topic of the core's list, debug messages off unless
// the logging rules switch them on.
class QtLogSink final : public LogSink {
public:
    QtLogSink() {
        for (LogTopic topic : logTopics) {
            const std::size_t i = static_cast<std::size_t>(topic);
            names_[i] = "tessaly." + std::string(logTopicName(topic));
            // A category keeps the pointer to its name, which lives as long as the sink.
            categories_[i] = std::make_unique<QLoggingCategory>(names_[i].c_str(), QtInfoMsg);
        }
    }
    bool wants(LogTopic topic) const override { return categoryOf(topic).isDebugEnabled(); }
    void write(LogTopic topic, std::string_view line) override {
        qCDebug(categoryOf(topic)).noquote()
            << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }

private:
    const QLoggingCategory& categoryOf(LogTopic topic) const {
        return *categories_[static_cast<std::size_t>(topic)];
    }

    std::array<std::string, logTopics.size()> names_;
    std::array<std::unique_ptr<QLoggingCategory>, logTopics.size()> categories_;
};

}  // namespace

void installQtLogSink() {
    // Never destroyed: a worker may log while the program ends.
    static QtLogSink* sink = new QtLogSink;
    setLogSink(sink);
}

}  // namespace tessaly
