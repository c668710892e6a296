// Signed zones for the tests, made with ldns: a fresh key for each zone each run, its DNSKEY
// and DS records, RRSIGs over any RRset (a wildcard's answered for a name), NSEC3 owner names;
// and a loopback DNS server that answers for a zone from its records, as an authoritative
// server of a signed zone does.
//
//   TestZoneKey key("example.test.");
//   ZoneContent zone{"example.test.", {key.dnskey()}, {}};
//   zone.add(key, {"www.example.test. 300 IN A 127.0.53.80"});
//   net.add("127.0.53.4", serveZone(zone));
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/dns_server.h"

namespace tessaly::testing {

// The DNSKEY algorithms the tests sign with, by their numbers.
enum class TestAlgorithm : std::uint8_t {
    rsaMd5 = 1,
    dsa = 3,
    dsaNsec3Sha1 = 6,
    rsaSha256 = 8,
    ecdsaP256Sha256 = 13,
};

// A key-signing key (flags 257) or a zone-signing key (256).
enum class TestKeyRole { keySigning, zoneSigning };

class TestZoneKey {
public:
    // A new key pair of the zone: by default ECDSA P-256 with SHA-256 with the flags of a
    // key-signing key, which signs the whole zone.
    explicit TestZoneKey(const std::string& zone,
                         TestAlgorithm algorithm = TestAlgorithm::ecdsaP256Sha256,
                         TestKeyRole role = TestKeyRole::keySigning);
    ~TestZoneKey();
    TestZoneKey(const TestZoneKey&) = delete;
    TestZoneKey& operator=(const TestZoneKey&) = delete;

    const std::string& zone() const { return zone_; }
    std::uint16_t tag() const { return tag_; }
    // Zone-file lines: the key's DNSKEY record, and the DS record that stands for it, of digest
    // type 1, 2 (SHA-256, the default) or 4 as ldns makes it; of any other type, the SHA-256
    // digest under that type's number (a DS no validator can check).
    const std::string& dnskey() const { return dnskey_; }
    std::string ds(std::uint8_t digestType = 2) const;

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
// that many extra iterations) as the first label of zone.
std::string nsec3Owner(const std::string& name, const std::string& zone,
                       std::uint16_t iterations = 0);

// The RRset given as zone-file lines of a wildcard ("*.example.test. 300 IN A ..."), signed by
// the key, as a server answers it for name: the records and their RRSIGs owned by name.
std::vector<std::string> wildcardAnswer(const TestZoneKey& key,
                                        const std::vector<std::string>& wildcardRrset,
                                        const std::string& name);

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
    // What the server says of a name, whatever type is asked, in place of what its records
    // would give: a wildcard's answer and its proof, a name that exists only by a wildcard, a
    // forged denial.
    struct Fixed {
        int rcode = 0;
        std::vector<std::string> answer;
        std::vector<std::string> authority;
    };
    std::map<std::string, Fixed> fixed = {};

    // The RRset and the key's signatures over it.
    void add(const TestZoneKey& key, const std::vector<std::string>& rrset);
};

// A server for the zone. A name of the fixed replies gets its reply; a name at or below a cut
// the referral (the child's DS, asked of the parent, an authoritative answer with the DS or the
// proof of its absence); a name and type the zone holds the records and their RRSIGs; a name
// the zone holds without that type no data; any other name NXDOMAIN, the last two with the
// zone's denial records. Every answer of its own carries the AA bit.
DnsHandler serveZone(ZoneContent content);

}  // namespace tessaly::testing
