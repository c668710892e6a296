// The window's TCP client 客户1 as a control of the window's form: a QObject without a view
// that owns the WHOIS line for as long as the window lives. The line itself (the connection,
// the order of the clicks, the reading and the showing of arrivals) is the core's.
#pragma once

#include <QObject>

#include <memory>

#include "whois/whois_line.h"

namespace tessaly {

class WhoisClient final : public QObject {
    Q_OBJECT
public:
    WhoisClient(std::shared_ptr<WhoisLine> line, QObject* parent)
        : QObject(parent), line_(std::move(line)) {}
    // The window's end closes the current connection: nothing more arrives from it.
    ~WhoisClient() override { line_->close(); }

    const std::shared_ptr<WhoisLine>& line() const { return line_; }

private:
    std::shared_ptr<WhoisLine> line_;
};

}  // namespace tessaly
