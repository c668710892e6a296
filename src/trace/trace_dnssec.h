// The chain of trust of the native walk: from the root's trust anchor down through every zone
// the walk passes, checked with ldns's DNSSEC functions (net/dnssec.h). It asks no server
// itself. Where a reply does not carry what it must check (each zone's DNSKEY set, a DS set a
// referral lacks), a step of it returns the question it still needs; the walk asks that zone's
// servers in its one loop and hands the answer back, and the step goes on (as Knot's kdig
// validates). It says in lines for the box what it checked, in the words of trust_lines.h:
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
#include "net/dnssec.h"
#include "trace/native_reply.h"
#include "trace/trust_lines.h"

namespace tessaly {

// A question of the chain of trust: (name, type) to the servers of zone, without recursion,
// with DO.
struct TrustQuestion {
    NativeZone zone;
    std::string name;
    std::uint16_t type = 0;
};

// What the servers of a zone said to a question of the chain of trust: the first
// authoritative reply, or why there was none.
struct ZoneAnswer {
    std::optional<DnsReply> reply;
    std::string server;        // who gave it, as the trace names servers
    bool outOfBounds = false;  // the walk may ask no more (its bounds, or a newer lookup)
    std::string why;           // no reply: each server's failure
};

// Where a step of the chain of trust stands: a question it still needs answered, or, once it
// needs none, its lines for the box (each without the ";; ").
struct TrustStep {
    std::optional<TrustQuestion> need;
    std::vector<std::string> lines;
};

// The root's trust anchor: its DS or DNSKEY records, and where they come from.
struct TrustAnchor {
    std::vector<DnsRecord> records;
    std::string source;  // a path, or "the built-in copy"
};
// The anchor of the file at path when it names keys of the root, else that of the built-in
// zone-file text; none when neither does.
std::optional<TrustAnchor> loadTrustAnchor(const std::string& path, std::string_view builtIn);

// How far the chain of trust has come.
struct TrustState {
    std::map<std::string, std::vector<DnsRecord>> keys;  // each secure zone's signing keys
    std::optional<TrustLine> end;  // where the chain ended: a stop, or the secure data
    TrustFacts endFacts;           // what that sentence named
};

class TrustCheck;

class ChainOfTrust {
public:
    // now: the time signatures are checked against.
    ChainOfTrust(TrustAnchor anchor, std::time_t now);

    // Each begins a step. While the step returned needs a question answered, answer() hands
    // back what the zone's servers said and returns where the step stands then:
    //
    //   TrustStep step = chain.referral(zone, reply, child);
    //   while (step.need) step = chain.answer(askTheServers(*step.need));
    //
    // A step begun while another still waits for an answer takes its place.

    // The lines under a referral from the servers of zone to child (its servers as the
    // referral names them): the root's keys the first time, then the child's DS and DNSKEY.
    TrustStep referral(const NativeZone& zone, const DnsReply& reply, const NativeZone& child);

    // The lines under the final reply of the servers of zone: the signature of each RRset
    // along the answer's aliases (with the proof a wildcard's answer needs), or the proof that
    // the name or the type does not exist.
    TrustStep finalReply(const NativeZone& zone, const DnsReply& reply, const std::string& name,
                         std::uint16_t type, ReplyVerdict::Kind kind);

    // What the servers said to the question the step under way needs answered.
    TrustStep answer(ZoneAnswer answer);

    // The verdict line that ends the walk.
    std::string verdict() const;

private:
    TrustStep begin(std::function<void(TrustCheck&)> step);
    TrustStep workOut();

    TrustAnchor anchor_;
    std::time_t now_;
    TrustState state_;
    // The step under way, worked out again from the state before it after each answer; the
    // answers handed back to it in the order it asked, and the signature checks it has made
    // in the order it made them (a step worked out again makes the same ones first, and
    // verifies none twice).
    std::function<void(TrustCheck&)> step_;
    std::vector<ZoneAnswer> answers_;
    std::vector<SignatureCheck> checks_;
};

}  // namespace tessaly
