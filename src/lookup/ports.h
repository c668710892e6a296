// The small interfaces through which the Qt-free core reaches the window: the output box, the
// domain box, message boxes and the WHOIS line (the window's TCP client 客户1). The Qt program in
// app/qt/ implements them; the tests implement them in memory or on loopback sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace tessaly {

// The output box 编辑框2, the tool's one result channel. Every operation may be called
// from any thread; it is carried out whole, and the caller waits until it is done.
class OutputBox {
public:
    virtual ~OutputBox() = default;
    // Replaces the whole content.
    virtual void setText(std::string_view text) = 0;
    // A copy of the whole content.
    virtual Text readText() = 0;
    // Moves the caret to the end, scrolls it into view and inserts the text there.
    virtual void appendText(std::string_view text) = 0;
    // Caret to the start, nothing selected, the top of the content in view.
    virtual void caretToStart() = 0;

    // Runs operation as one operation of the box: its reads and writes of the box (through
    // the box it is handed) happen on the user-interface thread with no other operation
    // between them, so a look and the write that depends on it are one step (a compare-and-set
    // or compare-and-append, lookup/box_claim.h). The caller waits until it is done.
    virtual void hold(const std::function<void(OutputBox& box)>& operation) = 0;
};

// The domain box 编辑框1; read once at the start of each chain.
class DomainBox {
public:
    virtual ~DomainBox() = default;
    virtual Text readText() = 0;
};

// Message boxes without an owner window, OK button only, no icon.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void showMessage(std::string_view caption, std::string_view text) = 0;
};

// Names the connection that one connect of the WHOIS line opened, so that a worker's query
// line can only go into its own connection. A failed connect hands back an empty token; one
// that gave way to a newer connect (or found the window gone) says so, since its lookup is
// then over.
class WhoisLineToken {
public:
    WhoisLineToken() = default;
    explicit WhoisLineToken(std::uint64_t id) : id_(id) {}
    static WhoisLineToken gaveWay() {
        WhoisLineToken token;
        token.gaveWay_ = true;
        return token;
    }
    explicit operator bool() const { return id_ != 0; }
    std::uint64_t id() const { return id_; }
    // A newer connect took the line over while this one was being made.
    bool gaveWayToANewerConnect() const { return gaveWay_; }
    friend bool operator==(WhoisLineToken, WhoisLineToken) = default;

private:
    std::uint64_t id_ = 0;
    bool gaveWay_ = false;
};

// Who a connection of the WHOIS line is for.
struct WhoisLineUse {
    // The click that made the lookup (LookupContext::click). A connect of an older click than
    // that of the connection made or being made gives way to it; a newer one closes that
    // connection and goes ahead.
    std::uint64_t click = 0;
    // Empty for the first answer, the chain's own step: each arrival is shown, the last write
    // winning. Set for a follow-up (a server that IANA named) that has claimed the box as this
    // text: its arrivals are shown only over that text, its busy text or its own answer so
    // far, and the first write of another ends the connection.
    std::optional<Text> claimedAs;
    // A follow-up's line shown above its busy text and its answer (the "% " line that names
    // the name looked up, where it is not the text typed); empty for none.
    Text heading = {};
    // The charset of the server's answers, where the list of servers names one (a name iconv
    // knows); empty: chosen for each answer on its bytes.
    std::string charset = {};
};

// How the answer on one connection of the WHOIS line ended, and what it was.
struct WhoisAnswer {
    enum class End {
        closed,    // the server closed the connection: the answer is whole
        limit,     // the line's byte limit arrived; it closed the connection there
        silence,   // nothing arrived for a while, or the answer outlasted its time
        broke,     // reset, or another socket error
        replaced,  // a newer connect (or the window's end) closed it, or it was never opened
    };
    End end = End::replaced;
    Text received;  // every byte that arrived, as it came
    // What the arrivals showed: the heading, then the whole answer in the box's text, every LF
    // made CR LF.
    Text shown;
};

// The WHOIS line: the window's TCP client 客户1, one connection at a time, shared by all whois
// workers. Data that arrives is shown in the output box on the user-interface thread.
class WhoisLine {
public:
    virtual ~WhoisLine() = default;
    // Closes any previous connection silently, then resolves host (IPv4) and connects.
    // Blocks the calling worker. The empty token for an empty host, a name that does not
    // resolve, a refused connection or a time-out; a token that says it gave way when a
    // newer click's connect came first or the window has gone.
    virtual WhoisLineToken connect(std::string_view host, int port, const WhoisLineUse& use) = 0;
    // Hands every byte to the connection that token names; false when it has been replaced
    // or closed since, or the token is empty.
    virtual bool send(WhoisLineToken token, std::string_view bytes) = 0;
    // Waits until the answer on the connection that token names has ended, and tells how.
    // The wait is bounded by the line's own bounds of silence and time.
    virtual WhoisAnswer awaitAnswerEnd(WhoisLineToken token) = 0;
};

}  // namespace tessaly
