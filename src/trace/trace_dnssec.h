// The chain of trust of the native walk: from the root's trust anchor down through every zone
// the walk passes, checked with ldns's DNSSEC functions (net/dnssec.h). It asks for what a
// reply does not carry (each zone's DNSKEY set, a DS set a referral lacks) through the walk,
// within the walk's bounds, and says in lines for the box what it checked:
//
//   DNSSEC: com. is signed: DS 19718 at . matches DNSKEY 19718, whose signature holds until ...
//
// and at the end one verdict: secure, insecure or bogus (indeterminate when the walk ended
// before it could tell).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/dns_message.h"
#include "trace/trace_native.h"

namespace tessaly {

// What the servers of a zone said to a question of the chain of trust: the first
// authoritative reply, or why there was none.
struct ZoneAnswer {
    std::optional<DnsReply> reply;
    std::string server;        // who gave it, as the trace names servers
    bool outOfBounds = false;  // the walk may ask no more (its bounds, or a newer lookup)
    std::string why;           // no reply: each server's failure
};
using AskZoneServers =
    std::function<ZoneAnswer(const NativeZone& zone, const DnsQuestion& question)>;

// The root's trust anchor: its DS or DNSKEY records, and where they come from.
struct TrustAnchor {
    std::vector<DnsRecord> records;
    std::string source;  // a path, or "the built-in copy"
};
// The anchor of the file at path when it names keys of the root, else that of the built-in
// zone-file text; none when neither does.
std::optional<TrustAnchor> loadTrustAnchor(const std::string& path, std::string_view builtIn);

class ChainOfTrust {
public:
    // now: the time signatures are checked against.
    ChainOfTrust(TrustAnchor anchor, AskZoneServers ask, std::time_t now);

    // The lines under a referral from the servers of zone to child (its servers as the
    // referral names them): the root's keys the first time, then the child's DS and DNSKEY.
    std::vector<std::string> referral(const NativeZone& zone, const DnsReply& reply,
                                      const NativeZone& child);

    // The lines under the final reply of the servers of zone: the answer's or the alias's
    // signature, or the proof that the name or the type does not exist.
    std::vector<std::string> finalReply(const NativeZone& zone, const DnsReply& reply,
                                        const std::string& name, std::uint16_t type,
                                        ReplyVerdict::Kind kind);

    // The verdict line that ends the walk.
    std::string verdict() const;

private:
    enum class Stop { insecure, bogus, unchecked };
    struct Signed {
        bool ok = false;
        std::uint16_t tag = 0;
        std::uint32_t expiration = 0;
        std::string why;
    };

    bool stopped() const { return stop_.has_value(); }
    std::string notChecked(const std::string& what) const;
    void stopAt(Stop kind, const std::string& zone, const std::string& why,
                std::vector<std::string>& lines);

    bool establishRoot(const NativeZone& root, std::vector<std::string>& lines);
    void delegate(const NativeZone& parent, const DnsReply& source, const NativeZone& child,
                  std::vector<std::string>& lines, int depth);
    bool reachSigner(const std::string& signer, const std::string& below, const NativeZone& servers,
                     std::vector<std::string>& lines, int depth);
    Signed checkRrset(const std::string& what, const std::vector<DnsRecord>& rrset,
                      const std::vector<DnsRecord>& signatures, const std::string& signer,
                      const std::vector<DnsRecord>& keys) const;
    bool checkDenialSignatures(const std::vector<DnsRecord>& denial,
                               const std::vector<DnsRecord>& signatures, const std::string& signer,
                               std::string& why) const;

    TrustAnchor anchor_;
    AskZoneServers ask_;
    std::time_t now_;
    std::map<std::string, std::vector<DnsRecord>> keys_;  // each secure zone's signing keys
    std::optional<Stop> stop_;
    std::string stopZone_;
    std::string stopWhy_;
    std::string secured_;  // what the secure end proved, once it has
};

}  // namespace tessaly
