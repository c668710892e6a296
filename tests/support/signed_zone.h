// Signed zones for the tests, made with ldns: a fresh key for each zone each run, its DNSKEY
// and DS records, RRSIGs over any RRset, NSEC3 owner names; and a loopback DNS server that
// answers for a zone from its records, as an authoritative server of a signed zone does.
//
//   TestZoneKey key("example.test.");
//   ZoneContent zone{"example.test.", {key.dnskey()}, {}};
//   zone.add(key, {"www.example.test. 300 IN A 127.0.53.80"});
//   net.add("127.0.53.4", serveZone(zone));
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "support/dns_server.h"

namespace tessaly::testing {

class TestZoneKey {
public:
    // A new key pair of the zone (ECDSA P-256 with SHA-256, algorithm 13), with the flags of a
    // key-signing key (257); it signs the whole zone.
    explicit TestZoneKey(const std::string& zone);
    ~TestZoneKey();
    TestZoneKey(const TestZoneKey&) = delete;
    TestZoneKey& operator=(const TestZoneKey&) = delete;

    const std::string& zone() const { return zone_; }
    std::uint16_t tag() const { return tag_; }
    // Zone-file lines: the key's DNSKEY record, and the DS record (SHA-256) that stands for it.
    const std::string& dnskey() const { return dnskey_; }
    std::string ds() const;

    // The RRSIG lines of this key over the RRset given as zone-file lines, valid from inception
    // to expiration (seconds since 1970); by default from a day ago to thirty days ahead.
    std::vector<std::string> sign(const std::vector<std::string>& rrset) const;
    std::vector<std::string> sign(const std::vector<std::string>& rrset, std::time_t inception,
                                  std::time_t expiration) const;

private:
    struct Key;
    std::string zone_;
    std::unique_ptr<Key> key_;
    std::uint16_t tag_ = 0;
    std::string dnskey_;
};

// The owner of the NSEC3 record of name in zone: the base32hex SHA-1 hash of name (no salt,
// no extra iterations) as the first label of zone.
std::string nsec3Owner(const std::string& name, const std::string& zone);

// What an authoritative server of one zone holds: its records (RRSIGs among them), and the
// zones it delegates with what a referral to each carries.
struct ZoneContent {
    struct Cut {
        std::string child;
        std::vector<std::string> authority;   // NS, DS and their RRSIGs, or the proof of no DS
        std::vector<std::string> additional;  // glue
    };
    std::string zone;
    std::vector<std::string> records;
    std::vector<Cut> cuts;
    // The NSEC or NSEC3 records and their RRSIGs that go with every NXDOMAIN and no-data reply.
    std::vector<std::string> denial = {};

    // The RRset and the key's signatures over it.
    void add(const TestZoneKey& key, const std::vector<std::string>& rrset);
};

// A server for the zone. A name at or below a cut gets the referral (the child's DS, asked of
// the parent, an authoritative answer with the DS or the proof of its absence); a name and
// type the zone holds the records and their RRSIGs; a name the zone holds without that type no
// data; any other name NXDOMAIN, the last two with the zone's denial records. Every answer of
// its own carries the AA bit.
DnsHandler serveZone(ZoneContent content);

}  // namespace tessaly::testing
