// The DNSSEC checks on ldns (net/dnssec.h) on records signed in the test: what a signature
// check says in each case, and the NSEC3 records that ldns's proofs must never be handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "net/dns_message.h"
#include "net/dnssec.h"
#include "support/signed_zone.h"

namespace tessaly {
namespace {

using testing::TestZoneKey;

std::vector<DnsRecord> records(const std::vector<std::string>& lines) {
    std::vector<DnsRecord> out;
    for (const std::string& line : lines) {
        const std::vector<DnsRecord> parsed = parseZoneRecords(line);
        EXPECT_EQ(parsed.size(), 1u) << line;
        out.insert(out.end(), parsed.begin(), parsed.end());
    }
    return out;
}

TEST(Dnssec, ASignatureCheckSaysWhatIsWrong) {
    TestZoneKey key("example.test.");
    TestZoneKey other("example.test.");
    const std::string address = "www.example.test. 300 IN A 127.0.53.80";
    const std::time_t now = std::time(nullptr);
    const DnsRecord signature = records(key.sign({address})).front();
    struct Case {
        const char* name;
        std::vector<std::string> rrset;
        DnsRecord signature;
        const TestZoneKey& keys;
        SignatureResult result;
    };
    const Case cases[] = {
        {"valid", {address}, signature, key, SignatureResult::valid},
        {"expired",
         {address},
         records(key.sign({address}, now - 20, now - 10)).front(),
         key,
         SignatureResult::expired},
        {"not yet valid",
         {address},
         records(key.sign({address}, now + 10, now + 20)).front(),
         key,
         SignatureResult::notYetValid},
        {"another record",
         {"www.example.test. 300 IN A 127.0.53.81"},
         signature,
         key,
         SignatureResult::doesNotVerify},
        {"another key", {address}, signature, other, SignatureResult::noKey},
    };
    for (const Case& c : cases) {
        const SignatureCheck check =
            checkSignature(records(c.rrset), c.signature, records({c.keys.dnskey()}), now);
        EXPECT_EQ(check.result, c.result) << c.name << ": " << check.detail;
    }
    const std::optional<RrsigFields> fields = rrsigFields(signature);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->keyTag, key.tag());
    EXPECT_EQ(fields->signer, "example.test.");
    EXPECT_EQ(fields->typeCovered, dnsType::a);
    EXPECT_TRUE(dsMatchesDnskey(records({key.ds()}).front(), records({key.dnskey()}).front()));
    EXPECT_FALSE(dsMatchesDnskey(records({key.ds()}).front(), records({other.dnskey()}).front()));
    EXPECT_EQ(signatureDate(1'751'241'600), "2025-06-30");
}

// test.'s NSEC3 chain of two: its apex and one more name, each record's types given. What
// they prove of names with a record of their own, in an opt-out range, or under a wildcard.
TEST(Dnssec, Nsec3ProofsOfNoDataAndOfNoDs) {
    const auto chain = [](const std::string& other, const std::string& otherTypes,
                          const char* flags) {
        const std::string apex = testing::nsec3Owner("test.", "test.");
        const std::string owner = testing::nsec3Owner(other, "test.");
        const std::string first = std::min(apex, owner);
        const std::string second = std::max(apex, owner);
        const auto label = [](const std::string& o) { return o.substr(0, o.find('.')); };
        const auto types = [&](const std::string& o) {
            return o == apex ? std::string("NS SOA RRSIG DNSKEY NSEC3PARAM") : otherTypes;
        };
        return records(
            {first + " 3600 IN NSEC3 1 " + flags + " 0 - " + label(second) + " " + types(first),
             second + " 3600 IN NSEC3 1 " + flags + " 0 - " + label(first) + " " + types(second)});
    };
    struct Case {
        const char* name;
        std::string other;
        std::string otherTypes;
        const char* flags;
        std::string asked;
        std::uint16_t type;
        DenialProof proof;
    };
    const Case cases[] = {
        {"no DS: its own record without DS", "example.test.", "NS", "0", "example.test.",
         dnsType::ds, DenialProof::nsec3},
        {"a DS after all", "example.test.", "NS DS", "0", "example.test.", dnsType::ds,
         DenialProof::none},
        {"no A: its own record without A", "example.test.", "NS", "0", "example.test.", dnsType::a,
         DenialProof::nsec3},
        {"an alias", "example.test.", "CNAME", "0", "example.test.", dnsType::a, DenialProof::none},
        {"no DS below an opt-out range", "example.test.", "NS", "1", "other.test.", dnsType::ds,
         DenialProof::nsec3OptOut},
        {"a range without opt-out", "example.test.", "NS", "0", "other.test.", dnsType::ds,
         DenialProof::none},
        {"no A at the wildcard that answers for the name", "*.test.", "TXT", "0", "x.test.",
         dnsType::a, DenialProof::nsec3},
        {"the wildcard has the type", "*.test.", "TXT", "0", "x.test.", std::uint16_t{16} /* TXT */,
         DenialProof::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(provesAbsence(c.asked, c.type, false, chain(c.other, c.otherTypes, c.flags), {}),
                  c.proof)
            << c.name;
    }
}

// NSEC3 records ldns cannot take: it stops the whole program (an assertion) when its proofs
// meet a hash other than SHA-1 or a next owner it cannot read as a name, so such records
// prove nothing and are never handed on. Both found by fuzzing.
TEST(Dnssec, Nsec3ThatLdnsCannotTakeProvesNothing) {
    const std::string owner = "5u2i2h5co0ebb4r9hipbku7pea6ggpsv.test. 3600 IN NSEC3 ";
    const std::string next = "egsha6ge3ji35edojbk05a41a4e2jkr9";
    const std::string types = " NS SOA RRSIG DNSKEY NSEC3PARAM";
    // A reply whose NSEC3 record has an empty next owner, as the fuzz target made it.
    const std::vector<std::uint8_t> emptyNext{
        0x12, 0x34, 0x84, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x03, 0x77, 0x77,
        0x77, 0x07, 0x65, 0x78, 0x61, 0x6d, 0x70, 0x6c, 0x65, 0x03, 0x63, 0x6f, 0x6d, 0x00, 0x00,
        0x01, 0x00, 0x01, 0xc0, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x04,
        0xc0, 0x00, 0x02, 0x50, 0xc0, 0x0c, 0x00, 0x32, 0x76, 0x06, 0xeb, 0x00, 0x01, 0x2c, 0x00,
        0x22, 0x01, 0x00, 0x00, 0x0e, 0x00, 0x00, 0x00, 0x00, 0x2b, 0x0d, 0x2c, 0x03, 0x70, 0xdb,
        0xd8, 0x80, 0x5e, 0x0b, 0xe1, 0x00, 0x00, 0x01, 0x07, 0x65, 0x78, 0x61, 0x6d, 0x70, 0x6c,
        0x65, 0x01, 0x00, 0x00, 0x00, 0x03, 0x63, 0x6f, 0x6d, 0x00, 0x73, 0x69, 0x67, 0x00, 0x00,
        0x29, 0x04, 0xd0, 0x00, 0x00, 0x80, 0x00, 0x00};
    const std::optional<DnsReply> reply = parseDnsReply(emptyNext.data(), emptyNext.size());
    ASSERT_TRUE(reply);
    std::vector<DnsRecord> emptyNextRecords;
    for (const DnsRecord& r : reply->answer) {
        if (r.type == dnsType::nsec3) {
            emptyNextRecords.push_back(r);
        }
    }
    ASSERT_EQ(emptyNextRecords.size(), 1u);
    for (const std::vector<DnsRecord>& denial :
         {records({owner + "2 1 0 - " + next + types}),
          records({owner + "0 1 0 - " + next + types}),
          records({owner + "255 1 0 - " + next + types}), emptyNextRecords}) {
        const std::string record = denial.front().presentation;
        for (const bool nxDomain : {false, true}) {
            EXPECT_EQ(provesAbsence("www.example.test.", dnsType::a, nxDomain, denial, {}),
                      DenialProof::none)
                << record;
        }
        EXPECT_EQ(provesAbsence("example.test.", dnsType::ds, false, denial, {}), DenialProof::none)
            << record;
    }
}

}  // namespace
}  // namespace tessaly
