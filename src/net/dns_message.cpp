/*
 * Converts between ldns structures and plain values: wire replies and zone-file text become
 * DnsReply and DnsRecord, and a DnsQuestion becomes query bytes. recordOf is the single path that
 * turns an ldns record into a DnsRecord, used for every reply section and for zone lines alike.
 * Objects allocated by ldns are held in the ldnsOwned wrappers (Packet, Rdf, Rr) so they are
 * released when the scope ends, while wire buffers returned by ldns are released with std::free.
 * Names are compared in canonical form, which canonicalNameOf produces for the parsed reply and
 * canonicalDnsName for the question.
 */
#include "net/dns_message.h"

#include <ldns/ldns.h>

#include <cstdlib>
#include <sstream>

#include "net/ldns_owned.h"
#include "net/ldns_text.h"

namespace tessaly {
namespace {

using ldnsOwned::Packet;
using ldnsOwned::Rdf;
using ldnsOwned::Rr;

DnsRecord recordOf(const ldns_rr* rr) {
    DnsRecord record;
    record.owner = canonicalNameOf(ldns_rr_owner(rr));
    record.type = static_cast<std::uint16_t>(ldns_rr_get_type(rr));
    record.ttl = ldns_rr_ttl(rr);
    if (ldns_rr_rd_count(rr) > 0) {
        const ldns_rdf* first = ldns_rr_rdf(rr, 0);
        if (first != nullptr) {
            // Name-typed data (NS, CNAME targets) is canonicalised so it compares equal to owners.
            // Other data, such as an address, is kept as ldns prints it, filtered to printable
            // ASCII.
            record.target = ldns_rdf_get_type(first) == LDNS_RDF_TYPE_DNAME
                                ? canonicalNameOf(first)
                                : printableAscii(takeLdnsString(ldns_rdf2str(first)));
        }
    }
    std::string line = takeLdnsString(ldns_rr2str(rr));
    // The text from ldns ends in a line break, which DnsRecord.presentation must not carry.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    record.presentation = line.empty() ? "; a record ldns cannot present" : printableAscii(line);
    std::uint8_t* wire = nullptr;
    std::size_t size = 0;
    // The answer section is asked for because it yields the full owner, type, class, TTL and data
    // form that the DNSSEC checks need.
    if (ldns_rr2wire(&wire, rr, LDNS_SECTION_ANSWER, &size) == LDNS_STATUS_OK && wire != nullptr) {
        record.wire.assign(wire, wire + size);
    }
    // Freed on both success and failure, since ldns may have allocated the buffer before failing;
    // free of null does nothing.
    std::free(wire);
    return record;
}

std::vector<DnsRecord> recordsOf(const ldns_rr_list* list) {
    std::vector<DnsRecord> records;
    // A missing section is treated as an empty one, and null entries within a list are skipped.
    if (list == nullptr) {
        return records;
    }
    const std::size_t count = ldns_rr_list_rr_count(list);
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (const ldns_rr* rr = ldns_rr_list_rr(list, i)) {
            records.push_back(recordOf(rr));
        }
    }
    return records;
}

Rdf nameOf(std::string_view text) {
    const std::string s(text);
    // An embedded NUL would silently cut the name at c_str, so such text is refused, as is empty
    // text.
    if (s.empty() || s.find('\0') != std::string::npos) {
        return nullptr;
    }
    return Rdf(ldns_dname_new_frm_str(s.c_str()));
}

}  // namespace

std::optional<DnsReply> parseDnsReply(const std::uint8_t* wire, std::size_t size) {
    if (wire == nullptr || size == 0) {
        return std::nullopt;
    }
    ldns_pkt* raw = nullptr;
    // ldns may hand back a partly built packet on error, which has to be freed here because no
    // Packet owns it yet.
    if (ldns_wire2pkt(&raw, wire, size) != LDNS_STATUS_OK || raw == nullptr) {
        if (raw != nullptr) {
            ldns_pkt_free(raw);
        }
        return std::nullopt;
    }
    // Owns raw from here on, so every return below frees it.
    const Packet packet(raw);
    DnsReply reply;
    reply.id = ldns_pkt_id(raw);
    reply.isResponse = ldns_pkt_qr(raw);
    reply.authoritative = ldns_pkt_aa(raw);
    reply.truncated = ldns_pkt_tc(raw);
    reply.recursionAvailable = ldns_pkt_ra(raw);
    // EDNS extends the four-bit rcode with its upper bits: extended 1 and header 0 give 16,
    // BADVERS.
    reply.rcode = (static_cast<int>(ldns_pkt_edns_extended_rcode(raw)) << 4) |
                  static_cast<int>(ldns_pkt_get_rcode(raw));
    const ldns_rr_list* question = ldns_pkt_question(raw);
    reply.questionCount = question != nullptr ? ldns_rr_list_rr_count(question) : 0;
    if (reply.questionCount > 0) {
        if (const ldns_rr* q = ldns_rr_list_rr(question, 0)) {
            reply.questionName = canonicalNameOf(ldns_rr_owner(q));
            reply.questionType = static_cast<std::uint16_t>(ldns_rr_get_type(q));
            reply.questionClass = static_cast<std::uint16_t>(ldns_rr_get_class(q));
        }
    }
    reply.answer = recordsOf(ldns_pkt_answer(raw));
    reply.authority = recordsOf(ldns_pkt_authority(raw));
    reply.additional = recordsOf(ldns_pkt_additional(raw));
    reply.wireBytes = size;
    return reply;
}

std::string dnsRcodeName(int rcode) {
    // Only header-range values are looked up; 16 and above are shown as "RCODE" followed by the
    // number.
    if (rcode >= 0 && rcode < 16) {
        const ldns_lookup_table* entry = ldns_lookup_by_id(ldns_rcodes, rcode);
        if (entry != nullptr && entry->name != nullptr) {
            return entry->name;
        }
    }
    return "RCODE" + std::to_string(rcode);
}

std::string dnsTypeName(std::uint16_t type) {
    std::string name = takeLdnsString(ldns_rr_type2str(static_cast<ldns_rr_type>(type)));
    return name.empty() ? "TYPE" + std::to_string(type) : printableAscii(name);
}

std::optional<std::string> canonicalDnsName(std::string_view name) {
    const Rdf rdf = nameOf(name);
    if (!rdf) {
        return std::nullopt;
    }
    std::string canonical = canonicalNameOf(rdf.get());
    if (canonical.empty()) {
        return std::nullopt;
    }
    return canonical;
}

bool dnsNameIsAtOrBelow(std::string_view name, std::string_view zone) {
    const Rdf n = nameOf(name);
    const Rdf z = nameOf(zone);
    if (!n || !z) {
        return false;
    }
    // The compare accepts the zone itself, and the subdomain test accepts names below it, so
    // "a.example." is at or below "example.".
    return ldns_dname_compare(n.get(), z.get()) == 0 || ldns_dname_is_subdomain(n.get(), z.get());
}

std::vector<DnsRecord> parseZoneRecords(std::string_view text) {
    std::vector<DnsRecord> records;
    std::istringstream lines{std::string(text)};
    std::string line;
    std::string pending;  // a record whose parentheses are still open
    int open = 0;
    while (std::getline(lines, line)) {
        // A comment runs from a semicolon outside quotes to the end of the line.
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') {
                quoted = !quoted;
            } else if (line[i] == ';' && !quoted) {
                line.resize(i);
                break;
            } else if (!quoted && (line[i] == '(' || line[i] == ')')) {
                open += line[i] == '(' ? 1 : -1;
                line[i] = ' ';
            }
        }
        pending += line;
        pending += ' ';
        // With a SOA opened by "(" on its first line, the following lines keep appending to
        // pending until the matching ")" brings open back to zero.
        if (open > 0) {
            continue;
        }
        open = 0;
        const std::string record = std::move(pending);
        pending.clear();
        const std::size_t start = record.find_first_not_of(" \t\r");
        // Blank records and "$" directives are skipped, and so is text with a NUL that c_str would
        // cut short.
        if (start == std::string::npos || record[start] == '$' ||
            record.find('\0') != record.npos) {
            continue;
        }
        ldns_rr* raw = nullptr;
        // The default TTL is 0 and no origin or previous owner is supplied, so each record has to
        // stand on its own text.
        if (ldns_rr_new_frm_str(&raw, record.c_str(), 0, nullptr, nullptr) != LDNS_STATUS_OK ||
            raw == nullptr) {
            if (raw != nullptr) {
                ldns_rr_free(raw);
            }
            continue;
        }
        // Takes ownership so the ldns record is freed at the end of the iteration, after recordOf
        // has copied from it.
        const Rr rr(raw);
        records.push_back(recordOf(raw));
    }
    return records;
}

std::vector<std::uint8_t> buildDnsQuery(const DnsQuestion& question, std::uint16_t id,
                                        std::uint16_t udpPayload) {
    Rdf name = nameOf(question.name);
    if (!name) {
        return {};
    }
    // The name is released into the packet, which owns it from here; a failed packet leaves no
    // query.
    const Packet packet(ldns_pkt_query_new(name.release(), static_cast<ldns_rr_type>(question.type),
                                           LDNS_RR_CLASS_IN, 0));
    if (!packet) {
        return {};
    }
    ldns_pkt_set_id(packet.get(), id);
    ldns_pkt_set_rd(packet.get(), question.recursionDesired);
    // With edns false neither a payload size nor DO is set, so the query carries no EDNS record.
    if (question.edns) {
        ldns_pkt_set_edns_udp_size(packet.get(), udpPayload);
        ldns_pkt_set_edns_do(packet.get(), question.dnssecOk);
    }
    std::uint8_t* wire = nullptr;
    std::size_t size = 0;
    if (ldns_pkt2wire(&wire, packet.get(), &size) != LDNS_STATUS_OK || wire == nullptr) {
        std::free(wire);
        return {};
    }
    std::vector<std::uint8_t> out(wire, wire + size);
    std::free(wire);
    return out;
}

bool replyMatches(const DnsReply& reply, std::uint16_t id, const DnsQuestion& question) {
    if (!reply.isResponse || reply.id != id || reply.questionCount != 1 ||
        reply.questionType != question.type || reply.questionClass != LDNS_RR_CLASS_IN) {
        return false;
    }
    // The reply's name is already canonical from parseDnsReply. An asked name that cannot be
    // canonicalised matches nothing.
    const std::optional<std::string> asked = canonicalDnsName(question.name);
    return asked && *asked == reply.questionName;
}

}  // namespace tessaly
