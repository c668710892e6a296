// The WHOIS line as a control of the window: a QObject without a view, 客户1 (the name the
// tests find it by), that owns the core's WHOIS line for as long as the window lives. The line
// itself (the connection, the order of the clicks, the reading and the showing of arrivals) is
// the core's.
#pragma once

#include <QObject>

#include <memory>

#include "whois/tcp_whois_line.h"

namespace tessaly {

class WhoisLineControl final : public QObject {
    Q_OBJECT
public:
    WhoisLineControl(std::shared_ptr<TcpWhoisLine> line, QObject* parent)
        : QObject(parent), line_(std::move(line)) {}
    // The window's end closes the current connection: nothing more arrives from it.
    ~WhoisLineControl() override { line_->close(); }

    const std::shared_ptr<TcpWhoisLine>& line() const { return line_; }

private:
    std::shared_ptr<TcpWhoisLine> line_;
};

}  // namespace tessaly
