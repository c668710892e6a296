// What one reply means to the native walk, and the block of the trace that shows it: pure
// functions of the records, no server asked. The walk (trace_native.h) and the chain of trust
// (trace_dnssec.h) both take their zones and verdicts from here.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/dns_message.h"

namespace tessaly {

// A name server of a zone with the addresses known for it (glue); none when it came without.
struct NativeServer {
    std::string name;  // canonical, final dot
    std::vector<std::string> addresses;
};

// A zone on the way down and the servers that answer for it.
struct NativeZone {
    std::string name;  // canonical, final dot
    std::vector<NativeServer> servers;
};

// What one reply to the question (name, type), asked of a server of zone, means to the walk.
struct ReplyVerdict {
    enum class Kind {
        answer,    // records of the asked type for the name
        cname,     // the name is an alias; the alias is the answer
        nxDomain,  // authoritative: the name does not exist
        noData,    // authoritative: the name has no record of that type
        referral,  // to a zone closer to the name
        unusable,  // none of these: lame, a loop, upward, an error; the next server is tried
    };
    Kind kind = Kind::unusable;
    std::string zone;                   // referral: the zone it hands on to
    std::vector<NativeServer> servers;  // referral: that zone's servers, with their glue
    std::string why;                    // unusable: why, for the line that ends a walk
    // unusable: a root or TLD server's reply that answered or offered recursion without
    // authority; a box on the path may be answering in the servers' place.
    bool intercepted = false;
};

// Glue and the addresses of the answer are taken in IPv4 only unless useIpv6; glue only for
// servers inside the zone referred to. An answer or an alias counts only with the AA bit.
ReplyVerdict judgeReply(const DnsReply& reply, std::string_view zone, std::string_view name,
                        std::uint16_t type, bool useIpv6);

// The note lines under the block of a final reply that holds no record of the asked type:
// "NXDOMAIN: NAME does not exist", "NODATA: NAME has no TYPE record"; none for another kind.
std::vector<std::string> notesOn(const ReplyVerdict& verdict, std::string_view name,
                                 std::uint16_t type);

// The servers that NS records of owner name, in their order and each once, with the addresses
// that addressRecords give those inside owner (glue elsewhere is not taken).
std::vector<NativeServer> serversNamed(const std::vector<DnsRecord>& nsRecords,
                                       std::string_view owner,
                                       const std::vector<DnsRecord>& addressRecords, bool useIpv6);

// The servers of "." named by NS records, with the addresses that the records give them.
std::vector<NativeServer> serversOfRoot(const std::vector<DnsRecord>& records, bool useIpv6);

// How many aliases are followed from a name, by the walk's addresses and by its checks alike.
inline constexpr int mostAliasHops = 8;

// The addresses an answer gives the name, IPv4 first, through the aliases it holds for it.
std::vector<std::string> answerAddresses(const std::vector<DnsRecord>& answer, std::string name,
                                         bool useIpv6);

// One block of the trace: the answer and authority records of the reply in zone-file
// presentation, then each note line as a ";;" comment, then ";; Received N bytes from
// SERVER in T ms" and an empty line. ASCII, every line ending in CR LF.
std::string traceBlock(const DnsReply& reply, const std::vector<std::string>& notes,
                       std::string_view server, std::chrono::milliseconds elapsed);

}  // namespace tessaly
