// DNS messages on ldns: records and replies read from their wire form, queries put on the wire,
// names compared and made canonical, and records read from zone-file text (root hints, a trust
// anchor). Replies are handed on as plain records with their zone-file presentation, so the
// layers above need no DNS library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Record types the trace asks for or looks at (their numbers on the wire).
namespace dnsType {
inline constexpr std::uint16_t a = 1;
inline constexpr std::uint16_t ns = 2;
inline constexpr std::uint16_t cname = 5;
inline constexpr std::uint16_t soa = 6;
inline constexpr std::uint16_t aaaa = 28;
inline constexpr std::uint16_t dname = 39;
inline constexpr std::uint16_t ds = 43;
inline constexpr std::uint16_t rrsig = 46;
inline constexpr std::uint16_t nsec = 47;
inline constexpr std::uint16_t dnskey = 48;
inline constexpr std::uint16_t nsec3 = 50;
}  // namespace dnsType

namespace dnsRcode {
inline constexpr int noError = 0;
inline constexpr int formErr = 1;
inline constexpr int nxDomain = 3;
inline constexpr int notImp = 4;
inline constexpr int badVers = 16;  // carried in the EDNS record's extended bits
}  // namespace dnsRcode

// One resource record as received.
struct DnsRecord {
    std::string owner;       // canonical: lower case, final dot ("example.com.", ".")
    std::uint16_t type = 0;  // dnsType
    std::uint32_t ttl = 0;
    // The first field of the data in presentation form: the target name of NS and CNAME
    // (canonical), the address of A and AAAA; empty when the record has no data.
    std::string target;
    // The whole record in zone-file presentation as ldns writes it (owner, TTL, class, type,
    // data, tab-separated), ASCII, without a line end.
    std::string presentation;
    // The record in uncompressed wire form (owner, type, class, TTL, data), for the DNSSEC
    // checks.
    std::vector<std::uint8_t> wire;
};

struct DnsReply {
    std::uint16_t id = 0;
    bool isResponse = false;          // QR
    bool authoritative = false;       // AA
    bool truncated = false;           // TC
    bool recursionAvailable = false;  // RA
    int rcode = 0;                    // with the EDNS extended bits
    std::string questionName;         // canonical; empty when the reply has no question
    std::uint16_t questionType = 0;
    std::uint16_t questionClass = 0;
    std::size_t questionCount = 0;
    std::vector<DnsRecord> answer, authority, additional;
    std::size_t wireBytes = 0;
};

// A reply read from its wire form; nullopt when ldns cannot read it.
std::optional<DnsReply> parseDnsReply(const std::uint8_t* wire, std::size_t size);

// The name of an rcode as dig shows it ("NOERROR", "NXDOMAIN", "SERVFAIL"; a number for one
// ldns does not know).
std::string dnsRcodeName(int rcode);

// The name of a record type ("A", "NS", "AAAA"; "TYPE65280" for one ldns does not know).
std::string dnsTypeName(std::uint16_t type);

// The canonical presentation of a name written in presentation form ("Example.COM" gives
// "example.com."); nullopt when it is none.
std::optional<std::string> canonicalDnsName(std::string_view name);

// True when name is zone or lies below it (both in presentation form); false when either is
// no name.
bool dnsNameIsAtOrBelow(std::string_view name, std::string_view zone);

// Records written in zone-file presentation, one a line (comments and empty lines skipped,
// lines ldns cannot read skipped too), as in a root hints or trust anchor file; a record
// whose data runs over several lines in parentheses is read whole.
std::vector<DnsRecord> parseZoneRecords(std::string_view text);

// The question of one query, always of class IN.
struct DnsQuestion {
    std::string name;  // presentation form, final dot
    std::uint16_t type = dnsType::a;
    bool recursionDesired = false;  // RD
    bool dnssecOk = true;           // DO in the EDNS record
    bool edns = true;               // false: no EDNS record at all (and so no DO)
};

// The query's wire form with that id, EDNS advertising udpPayload bytes (unless the question
// goes without EDNS); empty when the name cannot be put on the wire.
std::vector<std::uint8_t> buildDnsQuery(const DnsQuestion& question, std::uint16_t id,
                                        std::uint16_t udpPayload);

// Whether a reply answers the query made with that id and question: QR set, the same id and
// exactly that one question (name compared without case).
bool replyMatches(const DnsReply& reply, std::uint16_t id, const DnsQuestion& question);

}  // namespace tessaly
