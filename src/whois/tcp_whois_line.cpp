#include "whois/tcp_whois_line.h"

#include <atomic>
#include <condition_variable>
#include <optional>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "net/tcp_stream.h"
#include "whois/whois_protocol.h"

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

struct TcpWhoisLine::Connection {
    Connection(std::uint64_t id, TcpStream stream, const WhoisLineUse& use)
        : id(id),
          stream(std::move(stream)),
          claimedAs(use.claimedAs),
          answer(use.charset, use.heading) {}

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
    ArrivingAnswer answer;

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<WhoisAnswer::End> end;  // once the answer has ended for those who wait
    Text received;
    Text shownAtEnd;  // answer.shown when the reader told the end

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
    // answer, between its operations of the box).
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

    // On the reader's thread: keeps the arrival and shows it in one operation of the box, the
    // first answer's way or, for a follow-up's claimed connection, only over its own text.
    void showArrival(OutputBox& box, std::string_view bytes) {
        {
            std::lock_guard lock(mutex);
            received.append(bytes);
        }
        box.hold([&](OutputBox& shown) {
            if (dropped) {
                return;
            }
            if (!claimedAs) {
                onWhoisDataArrived(Bytes(bytes), answer, shown);
            } else if (!onClaimedWhoisDataArrived(Bytes(bytes), *claimedAs, shownArrivals, answer,
                                                  shown)) {
                dropped = true;
                return;
            }
            ++shownArrivals;
        });
        if (dropped) {
            stop.signal();  // the box has moved on: nothing more is read
        }
    }

    // On the reader's thread, once the answer has ended for good: closes the connection and
    // tells those who wait.
    void endAnswer(OutputBox& box, TcpReadEnd how, std::size_t bytes, const std::string& failure) {
        if (how == TcpReadEnd::limit) {
            logLine(LogTopic::whois, "answer cut off after ", bytes, " bytes");
        } else if (how != TcpReadEnd::stopped) {
            logLine(LogTopic::whois, "answer: ", tcpReadEndName(how), " after ", bytes, " bytes",
                    failure.empty() ? "" : ": " + failure);
        }
        {
            // An answer over the limit is no WHOIS answer, and a dropped connection is closed
            // silently: in both the rest is thrown away and the server stops sending.
            std::lock_guard lock(io);
            if (how == TcpReadEnd::limit || how == TcpReadEnd::stopped) {
                stream.abort();
            } else {
                stream.close();
            }
        }
        if (how != TcpReadEnd::stopped) {
            box.hold([&](OutputBox& shown) {
                if (!dropped) {
                    onWhoisAnswerEnded(answer, claimedAs, shown);
                }
            });
        }
        tell(endOf(how), &answer.shown);
    }
};

// The reader threads still running; each holds a share of it, so it outlives the line.
struct TcpWhoisLine::Readers {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

TcpWhoisLine::TcpWhoisLine(std::shared_ptr<OutputBox> box, HostResolver resolver,
                           WhoisBounds bounds)
    : box_(std::move(box)),
      resolver_(std::move(resolver)),
      bounds_(bounds),
      readers_(std::make_shared<Readers>()) {}

bool TcpWhoisLine::waitForReaders(std::chrono::milliseconds timeout) {
    std::unique_lock lock(readers_->mutex);
    return readers_->ended.wait_for(lock, timeout, [&] { return readers_->running == 0; });
}

TcpWhoisLine::~TcpWhoisLine() {
    close();
}

void TcpWhoisLine::close() {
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

void TcpWhoisLine::drop(const std::shared_ptr<Connection>& connection) {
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

WhoisLineToken TcpWhoisLine::connect(std::string_view host, int port, const WhoisLineUse& use) {
    std::uint64_t attempt = 0;
    std::shared_ptr<Connection> previous;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return WhoisLineToken::gaveWay();
        }
        if (use.click < newestClick_) {
            logLine(LogTopic::whois, "connect to ", host, ":", port, " of click ", use.click,
                    " given up: click ", newestClick_, " is newer");
            return WhoisLineToken::gaveWay();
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
    TcpStream stream = TcpStream::open(host, port, bounds_.connect, resolver_, &failure, abandoned);
    if (!stream.isOpen()) {
        logLine(LogTopic::whois, "connect to ", host, ":", port, " failed: ", failure);
        return abandoned() ? WhoisLineToken::gaveWay() : WhoisLineToken();
    }
    auto connection = std::make_shared<Connection>(attempt, std::move(stream), use);
    {
        std::lock_guard lock(mutex_);
        if (newestAttempt_ != attempt) {
            logLine(LogTopic::whois, "connect to ", host, ":", port,
                    " given up for a newer connect");
            return WhoisLineToken::gaveWay();
        }
        current_ = connection;
    }
    if (!startReader(connection)) {
        logLine(LogTopic::whois, "connect to ", host, ":", port, ": no thread to read on");
        std::lock_guard lock(mutex_);
        current_.reset();
        return WhoisLineToken();
    }
    logLine(LogTopic::whois, "connected to ", host, ":", port);
    return WhoisLineToken(attempt);
}

bool TcpWhoisLine::startReader(const std::shared_ptr<Connection>& connection) {
    {
        std::lock_guard lock(readers_->mutex);
        ++readers_->running;
    }
    try {
        std::thread([connection, box = box_, bounds = bounds_, readers = readers_] {
            readAnswer(*connection, *box, bounds);
            std::lock_guard lock(readers->mutex);
            --readers->running;
            readers->ended.notify_all();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        std::lock_guard lock(readers_->mutex);
        --readers_->running;
        return false;
    }
}

bool TcpWhoisLine::send(WhoisLineToken token, std::string_view bytes) {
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
    if (!connection->stream.sendAll(bytes, bounds_.send, &failure)) {
        logLine(LogTopic::whois, "the query could not be sent: ", failure);
        return false;
    }
    return true;
}

WhoisAnswer TcpWhoisLine::awaitAnswerEnd(WhoisLineToken token) {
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

std::size_t TcpWhoisLine::arrivalsShown() {
    std::lock_guard lock(mutex_);
    return current_ ? current_->shownArrivals.load() : 0;
}

void TcpWhoisLine::readAnswer(Connection& c, OutputBox& box, const WhoisBounds& bounds) {
    const auto answerDeadline = std::chrono::steady_clock::now() + bounds.answerTime;
    std::size_t received = 0;
    bool told = false;
    for (;;) {
        TcpReadBounds reading;
        reading.maxBytes = bounds.maxAnswerBytes - received;
        if (!told) {
            reading.silence = bounds.silence;
            reading.deadline = answerDeadline;
        }
        std::string failure;
        const TcpReadEnd end = c.stream.read(
            reading,
            [&](std::string_view bytes) {
                received += bytes.size();
                c.showArrival(box, bytes);
            },
            &failure, &c.stop);
        if (end != TcpReadEnd::silence && end != TcpReadEnd::deadline) {
            c.endAnswer(box, end, received, failure);
            return;
        }
        // Those who wait learn that the answer has ended; the reader goes on showing what
        // still comes, without those two bounds, until the connection ends.
        logLine(LogTopic::whois, "answer: ", tcpReadEndName(end), " after ", received,
                " bytes; it counts as ended, and the connection stays open");
        c.tell(WhoisAnswer::End::silence, &c.answer.shown);
        told = true;
    }
}

}  // namespace tessaly
