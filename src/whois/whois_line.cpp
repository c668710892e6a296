#include "whois/whois_line.h"

#include <atomic>
#include <condition_variable>
#include <optional>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "net/tcp_stream.h"
#include "whois/whois_query.h"

namespace tessaly {
namespace {

WhoisAnswer::End endOf(TcpReadEnd end) {
    switch (end) {
        case TcpReadEnd::closed:
            return WhoisAnswer::End::closed;
        case TcpReadEnd::limit:
            return WhoisAnswer::End::limit;
        case TcpReadEnd::deadline:
        case TcpReadEnd::silence:
            return WhoisAnswer::End::silence;
        case TcpReadEnd::stopped:
            return WhoisAnswer::End::replaced;
        case TcpReadEnd::failed:
            break;
    }
    return WhoisAnswer::End::broke;
}

}  // namespace

struct WhoisLine::Connection {
    Connection(std::uint64_t id, TcpStream stream, std::optional<Text> claimedAs)
        : id(id), stream(std::move(stream)), claimedAs(std::move(claimedAs)) {}

    const std::uint64_t id;
    // The reader alone reads and closes it; a sender writes under io, and the reader closes
    // it under io, so that no send meets a closed descriptor.
    std::mutex io;
    TcpStream stream;
    StopSignal stop;
    const std::optional<Text> claimedAs;
    // Set inside an operation of the box: no arrival is shown after it.
    std::atomic<bool> dropped{false};
    std::atomic<std::size_t> shownArrivals{0};
    // Touched only inside the operations of the box that the reader starts, one at a time.
    Text answerSoFar;

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<WhoisAnswer::End> end;  // once the answer has ended for those who wait
    Text received;
    Text shownAtEnd;  // answerSoFar when the reader told the end

    // Ends the connection from any thread: the server sees it close at once (before the next
    // connect, so that the two never meet), and the reader, woken, closes the descriptor.
    void hangUp() {
        {
            // A send under way holds io; the reader then hangs up alone.
            std::unique_lock lock(io, std::try_to_lock);
            if (lock.owns_lock()) {
                stream.shutdown();
            }
        }
        stop.signal();
    }

    // shown: what the arrivals showed, when the reader tells the end (it alone may read
    // answerSoFar, between its operations of the box).
    void tell(WhoisAnswer::End how, const Text* shown = nullptr) {
        std::lock_guard lock(mutex);
        if (!end) {
            end = how;
            if (shown != nullptr) {
                shownAtEnd = *shown;
            }
            changed.notify_all();
        }
    }
};

// The reader threads still running; each holds a share of it, so it outlives the line.
struct WhoisLine::Readers {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

WhoisLine::WhoisLine(std::shared_ptr<OutputBox> box, HostResolver resolver, WhoisLineBounds bounds)
    : box_(std::move(box)),
      resolver_(std::move(resolver)),
      bounds_(bounds),
      readers_(std::make_shared<Readers>()) {}

bool WhoisLine::waitForReaders(std::chrono::milliseconds timeout) {
    std::unique_lock lock(readers_->mutex);
    return readers_->ended.wait_for(lock, timeout, [&] { return readers_->running == 0; });
}

WhoisLine::~WhoisLine() {
    close();
}

void WhoisLine::close() {
    std::shared_ptr<Connection> current;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ++newestAttempt_;  // a connect under way gives way
        current = std::move(current_);
    }
    if (current) {
        current->dropped = true;
        current->hangUp();
        current->tell(WhoisAnswer::End::replaced);
    }
}

void WhoisLine::drop(const std::shared_ptr<Connection>& connection) {
    if (!connection) {
        return;
    }
    // Inside an operation of the box, so that an arrival being shown is shown whole and none
    // is shown after it.
    box_->hold([&](OutputBox&) { connection->dropped = true; });
    connection->dropped = true;  // also where the window has gone and the box does nothing
    connection->hangUp();
    connection->tell(WhoisAnswer::End::replaced);
}

WhoisConnectionToken WhoisLine::connect(std::string_view host, int port,
                                        const WhoisConnectionUse& use) {
    std::uint64_t attempt = 0;
    std::shared_ptr<Connection> previous;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return WhoisConnectionToken::gaveWay();
        }
        if (use.click < newestClick_) {
            logLine(LogTopic::whois, "connect to ", host, ":", port, " of click ", use.click,
                    " given up: click ", newestClick_, " is newer");
            return WhoisConnectionToken::gaveWay();
        }
        newestClick_ = use.click;
        attempt = ++attempts_;
        newestAttempt_ = attempt;
        previous = std::move(current_);
    }
    drop(previous);  // silently: nothing more arrives from it

    const auto abandoned = [this, attempt] {
        std::lock_guard lock(mutex_);
        return newestAttempt_ != attempt;
    };
    std::string failure;
    TcpStream stream =
        TcpStream::open(host, port, bounds_.connectTimeout, resolver_, &failure, abandoned);
    if (!stream.isOpen()) {
        logLine(LogTopic::whois, "connect to ", host, ":", port, " failed: ", failure);
        return abandoned() ? WhoisConnectionToken::gaveWay() : WhoisConnectionToken();
    }
    auto connection = std::make_shared<Connection>(attempt, std::move(stream), use.claimedAs);
    {
        std::lock_guard lock(mutex_);
        if (newestAttempt_ != attempt) {
            logLine(LogTopic::whois, "connect to ", host, ":", port,
                    " given up for a newer connect");
            return WhoisConnectionToken::gaveWay();
        }
        current_ = connection;
    }
    {
        std::lock_guard lock(readers_->mutex);
        ++readers_->running;
    }
    try {
        std::thread([connection, box = box_, bounds = bounds_, readers = readers_] {
            readAnswer(connection, box, bounds);
            std::lock_guard lock(readers->mutex);
            --readers->running;
            readers->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        logLine(LogTopic::whois, "connect to ", host, ":", port, ": no thread to read on");
        {
            std::lock_guard lock(readers_->mutex);
            --readers_->running;
        }
        std::lock_guard lock(mutex_);
        current_.reset();
        return WhoisConnectionToken();
    }
    logLine(LogTopic::whois, "connected to ", host, ":", port);
    return WhoisConnectionToken(attempt);
}

bool WhoisLine::send(WhoisConnectionToken token, std::string_view bytes) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(mutex_);
        if (!token || !current_ || current_->id != token.id()) {
            return false;
        }
        connection = current_;
    }
    if (connection->dropped) {
        return false;
    }
    std::string failure;
    std::lock_guard io(connection->io);
    if (!connection->stream.sendAll(bytes, bounds_.sendTimeout, &failure)) {
        logLine(LogTopic::whois, "the query could not be sent: ", failure);
        return false;
    }
    return true;
}

WhoisAnswer WhoisLine::awaitAnswerEnd(WhoisConnectionToken token) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(mutex_);
        if (token && current_ && current_->id == token.id()) {
            connection = current_;
        }
    }
    WhoisAnswer answer;
    if (!connection) {
        return answer;  // replaced, or never opened
    }
    std::unique_lock lock(connection->mutex);
    connection->changed.wait(lock, [&] { return connection->end.has_value(); });
    answer.end = *connection->end;
    answer.received = connection->received;
    answer.shown = connection->shownAtEnd;
    return answer;
}

std::size_t WhoisLine::arrivalsShown() {
    std::lock_guard lock(mutex_);
    return current_ ? current_->shownArrivals.load() : 0;
}

void WhoisLine::readAnswer(const std::shared_ptr<Connection>& connection,
                           const std::shared_ptr<OutputBox>& box, WhoisLineBounds bounds) {
    Connection& c = *connection;
    const auto showArrival = [&](std::string_view bytes) {
        {
            std::lock_guard lock(c.mutex);
            c.received.append(bytes);
        }
        box->hold([&](OutputBox& shown) {
            if (c.dropped) {
                return;
            }
            if (!c.claimedAs) {
                onWhoisDataArrived(Bytes(bytes), c.answerSoFar, shown);
                ++c.shownArrivals;
                return;
            }
            // A lookup beyond the described chain shows its answer only over its own text.
            const Text now = shown.readText();
            const bool ours = c.shownArrivals == 0
                                  ? sameText(now, busyText) || sameText(now, *c.claimedAs)
                                  : sameText(now, c.answerSoFar);
            if (!ours) {
                logLine(LogTopic::whois,
                        "a newer write holds the box: this answer is shown no "
                        "further, and its connection ends");
                c.dropped = true;
                return;
            }
            const Text text = arrivalText(Bytes(bytes));
            if (c.shownArrivals == 0) {
                shown.setText(text);
            } else {
                shown.appendText(text);
            }
            shown.caretToStart();
            c.answerSoFar += text;
            ++c.shownArrivals;
        });
        if (c.dropped) {
            c.stop.signal();  // the box has moved on: nothing more is read
        }
    };

    const auto answerDeadline = std::chrono::steady_clock::now() + bounds.answerTime;
    std::size_t received = 0;
    bool told = false;
    for (;;) {
        TcpReadBounds reading;
        reading.maxBytes = whoisAnswerLimit - received;
        if (!told) {
            reading.silence = bounds.silence;
            reading.deadline = answerDeadline;
        }
        std::string failure;
        const TcpReadEnd end = c.stream.read(
            reading,
            [&](std::string_view bytes) {
                received += bytes.size();
                showArrival(bytes);
            },
            &failure, &c.stop);
        if (end == TcpReadEnd::silence || end == TcpReadEnd::deadline) {
            logLine(LogTopic::whois, "answer: ", tcpReadEndName(end), " after ", received,
                    " bytes; it counts as ended, and the connection stays open");
            c.tell(WhoisAnswer::End::silence, &c.answerSoFar);
            told = true;
            continue;
        }
        if (end == TcpReadEnd::limit) {
            logLine(LogTopic::whois, "answer cut off after ", received, " bytes");
        } else if (end != TcpReadEnd::stopped) {
            logLine(LogTopic::whois, "answer: ", tcpReadEndName(end), " after ", received, " bytes",
                    failure.empty() ? "" : ": " + failure);
        }
        {
            // An answer over the limit is no WHOIS answer, and a dropped connection is closed
            // silently: in both the rest is thrown away and the server stops sending.
            std::lock_guard io(c.io);
            if (end == TcpReadEnd::limit || end == TcpReadEnd::stopped) {
                c.stream.abort();
            } else {
                c.stream.close();
            }
        }
        c.tell(endOf(end), &c.answerSoFar);
        return;
    }
}

}  // namespace tessaly
