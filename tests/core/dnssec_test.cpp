// The DNSSEC checks on ldns (net/dnssec.h, net/dnssec_denial.h) on records signed in the test:
// what a signature check says in each case, the algorithms refused though ldns verifies them,
// what NSEC and NSEC3 chains prove (names, types, wildcards), and the NSEC3 records that ldns
// must never be handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "net/dns_message.h"
#include "net/dnssec.h"
#include "net/dnssec_algorithms.h"
#include "net/dnssec_denial.h"
#include "support/signed_zone.h"

namespace tessaly {
namespace {

using testing::TestAlgorithm;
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
        {"no A: its own record without A", "example.test.", "TXT", "0", "example.test.", dnsType::a,
         DenialProof::nsec3},
        // The parent's record of a delegation speaks of the DS only; the child holds the rest.
        {"a delegation's record says nothing of its A", "example.test.", "NS", "0", "example.test.",
         dnsType::a, DenialProof::none},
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
        EXPECT_EQ(
            provesAbsence("test.", c.asked, c.type, false, chain(c.other, c.otherTypes, c.flags)),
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
        // The zone the record's owner names, so that the record is read.
        const std::string zone = denial.front().owner.substr(denial.front().owner.find('.') + 1);
        for (const bool nxDomain : {false, true}) {
            EXPECT_EQ(provesAbsence(zone, "www.example.test.", dnsType::a, nxDomain, denial),
                      DenialProof::none)
                << record;
        }
        EXPECT_EQ(provesAbsence(zone, "example.test.", dnsType::ds, false, denial),
                  DenialProof::none)
            << record;
    }
}

// RFC 8624's algorithms that validators must not use: ldns verifies their signatures (OpenSSL
// still has RSAMD5 and DSA), and the walk takes none of them; a DS that names one, or a digest
// the walk refuses or cannot compute, is left aside.
TEST(Dnssec, RefusedAlgorithmsProveNothingThoughLdnsVerifiesThem) {
    const std::string address = "www.example.test. 300 IN A 127.0.53.80";
    const std::time_t now = std::time(nullptr);
    struct Case {
        TestAlgorithm algorithm;
        SignatureResult result;
        bool dsUsable;
    };
    const Case cases[] = {
        {TestAlgorithm::rsaMd5, SignatureResult::unsupported, false},
        {TestAlgorithm::dsa, SignatureResult::unsupported, false},
        {TestAlgorithm::dsaNsec3Sha1, SignatureResult::unsupported, false},
        {TestAlgorithm::rsaSha256, SignatureResult::valid, true},
        {TestAlgorithm::ecdsaP256Sha256, SignatureResult::valid, true},
    };
    for (const Case& c : cases) {
        const int number = static_cast<int>(c.algorithm);
        const TestZoneKey key("example.test.", c.algorithm);
        const SignatureCheck check = checkSignature(
            records({address}), records(key.sign({address})).front(), records({key.dnskey()}), now);
        EXPECT_EQ(check.result, c.result) << number << ": " << check.detail;
        const DnsRecord ds = records({key.ds()}).front();
        EXPECT_EQ(dsIsCheckable(*dsFields(ds)), c.dsUsable) << number;
        EXPECT_EQ(dsMatchesDnskey(ds, records({key.dnskey()}).front()), c.dsUsable) << number;
        // A key of a refused algorithm given as trust anchor stands for nothing either.
        EXPECT_EQ(dsMatchesDnskey(records({key.dnskey()}).front(), records({key.dnskey()}).front()),
                  c.dsUsable)
            << number;
    }
    struct DigestCase {
        std::uint8_t algorithm;
        std::uint8_t digestType;
        std::string unusable;
    };
    const DigestCase digests[] = {
        {13, 1, ""},
        {13, 2, ""},
        {13, 4, ""},
        {13, 3, "digest type 3 (GOST R 34.11-94)"},
        {13, 200, "digest type 200"},
        {12, 2, "algorithm 12 (ECC-GOST)"},
        {1, 2, "algorithm 1 (RSAMD5)"},
        {200, 2, "algorithm 200"},
    };
    for (const DigestCase& d : digests) {
        EXPECT_EQ(dsUnusable({1, d.algorithm, d.digestType}), d.unusable)
            << int{d.algorithm} << "/" << int{d.digestType};
    }
    // The table names each number once.
    for (const RefusedAlgorithm& row : refusedAlgorithms) {
        EXPECT_EQ(std::count_if(std::begin(refusedAlgorithms), std::end(refusedAlgorithms),
                                [&](const RefusedAlgorithm& other) {
                                    return other.kind == row.kind && other.number == row.number;
                                }),
                  1)
            << row.mnemonic;
    }
    // A DS of a digest the walk refuses stands for no key, even with the right digest bytes.
    const TestZoneKey key("example.test.");
    EXPECT_FALSE(dsMatchesDnskey(records({key.ds(3)}).front(), records({key.dnskey()}).front()));
    EXPECT_TRUE(dsMatchesDnskey(records({key.ds(4)}).front(), records({key.dnskey()}).front()));
}

// example.test.'s names in the canonical order, as the NSEC and NSEC3 cases below hold them:
// the apex, a wildcard with TXT only, a.b (under the empty non-terminal b), a delegation to
// sub, and www.
struct ChainName {
    std::string name;
    std::string types;  // empty: an empty non-terminal's record (NSEC3 only)
};
const std::vector<ChainName> exampleNames = {
    {"example.test.", "NS SOA RRSIG NSEC DNSKEY"}, {"*.example.test.", "TXT RRSIG NSEC"},
    {"a.b.example.test.", "A RRSIG NSEC"},         {"sub.example.test.", "NS RRSIG NSEC"},
    {"www.example.test.", "A RRSIG NSEC"},
};

// The NSEC chain of the names, each record pointing at the next, the last at the first.
std::vector<DnsRecord> nsecChain(const std::vector<ChainName>& names) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        lines.push_back(names[i].name + " 300 IN NSEC " + names[(i + 1) % names.size()].name + " " +
                        names[i].types);
    }
    return records(lines);
}

// The NSEC3 chain of the names (no salt, iterations as given, each with the flags given),
// ordered by hash.
std::vector<DnsRecord> nsec3Chain(const std::vector<ChainName>& names, const char* flags,
                                  std::uint16_t iterations = 0) {
    std::vector<std::pair<std::string, std::string>> hashed;  // owner, types
    for (const ChainName& n : names) {
        std::string types = n.types;
        if (const auto nsec = types.find(" NSEC"); nsec != std::string::npos) {
            types.erase(nsec, 5);
        }
        hashed.emplace_back(testing::nsec3Owner(n.name, "example.test.", iterations), types);
    }
    std::sort(hashed.begin(), hashed.end());
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < hashed.size(); ++i) {
        const std::string& next = hashed[(i + 1) % hashed.size()].first;
        lines.push_back(hashed[i].first + " 300 IN NSEC3 1 " + flags + " " +
                        std::to_string(iterations) + " - " + next.substr(0, next.find('.')) + " " +
                        hashed[i].second);
    }
    return records(lines);
}

// What the chains of example.test. prove, by NSEC and by NSEC3: the same cases read either way
// (the empty non-terminal b has a record of its own only in NSEC3).
TEST(Dnssec, ChainsProveNamesTypesAndWildcardsAbsent) {
    enum class Asked { noName, noData, wildcardAnswer };
    struct Case {
        const char* name;
        Asked asked;
        std::string qname;
        std::uint16_t type;
        bool proved;  // by NSEC and by NSEC3 (without opt-out) alike
    };
    constexpr std::uint16_t txt = 16;
    const Case cases[] = {
        // x.example.test. would be answered by the wildcard: no NXDOMAIN, whichever record is
        // shown (ldns's own proofs took the wildcard's record for one that covers it).
        {"a name the wildcard answers for does not exist", Asked::noName, "x.example.test.",
         dnsType::a, false},
        {"a name below a.b, where no wildcard is", Asked::noName, "x.a.b.example.test.", dnsType::a,
         true},
        {"a name below the empty non-terminal b, whose wildcard is not", Asked::noName,
         "c.b.example.test.", dnsType::a, true},
        {"a name that exists does not", Asked::noName, "www.example.test.", dnsType::a, false},
        {"a name below a delegation does not", Asked::noName, "q.sub.example.test.", dnsType::a,
         false},
        {"no AAAA at www", Asked::noData, "www.example.test.", dnsType::aaaa, true},
        {"no A at www", Asked::noData, "www.example.test.", dnsType::a, false},
        {"no A at the empty non-terminal b", Asked::noData, "b.example.test.", dnsType::a, true},
        {"no A at x, by the wildcard without A", Asked::noData, "x.example.test.", dnsType::a,
         true},
        {"no TXT at x, though the wildcard has TXT", Asked::noData, "x.example.test.", txt, false},
        {"no A at the delegation sub, from its parent", Asked::noData, "sub.example.test.",
         dnsType::a, false},
        {"no DS at the delegation sub", Asked::noData, "sub.example.test.", dnsType::ds, true},
        {"no DS at the apex, from its own record", Asked::noData, "example.test.", dnsType::ds,
         false},
        {"the wildcard rightly answers x", Asked::wildcardAnswer, "x.example.test.", dnsType::a,
         true},
        {"the wildcard rightly answers x.y, two labels below", Asked::wildcardAnswer,
         "x.y.example.test.", dnsType::a, true},
        {"the wildcard may not answer www, which exists", Asked::wildcardAnswer,
         "www.example.test.", dnsType::a, false},
        {"the wildcard may not answer c.b: b is closer", Asked::wildcardAnswer, "c.b.example.test.",
         dnsType::a, false},
    };
    std::vector<ChainName> withEmpty = exampleNames;
    withEmpty.push_back({"b.example.test.", ""});
    const std::vector<DnsRecord> nsec = nsecChain(exampleNames);
    const std::vector<DnsRecord> nsec3 = nsec3Chain(withEmpty, "0");
    const std::vector<DnsRecord> optOut = nsec3Chain(withEmpty, "1");
    const auto proof = [](const Case& c, const std::vector<DnsRecord>& chain) {
        switch (c.asked) {
            case Asked::noName:
                return provesAbsence("example.test.", c.qname, c.type, true, chain);
            case Asked::noData:
                return provesAbsence("example.test.", c.qname, c.type, false, chain);
            case Asked::wildcardAnswer:
                break;
        }
        return provesWildcardAnswer("example.test.", c.qname, "*.example.test.", chain);
    };
    for (const Case& c : cases) {
        EXPECT_EQ(proof(c, nsec), c.proved ? DenialProof::nsec : DenialProof::none)
            << "NSEC: " << c.name;
        EXPECT_EQ(proof(c, nsec3), c.proved ? DenialProof::nsec3 : DenialProof::none)
            << "NSEC3: " << c.name;
        // A range with opt-out may hold an unsigned delegation of the name: a name's absence
        // and a wildcard's answer rest on it only as far as it goes.
        const bool throughRange =
            c.proved && (c.asked == Asked::noName || c.asked == Asked::wildcardAnswer);
        EXPECT_EQ(proof(c, optOut), throughRange ? DenialProof::nsec3OptOut : proof(c, nsec3))
            << "NSEC3 with opt-out: " << c.name;
    }
    // The records of another zone, or too costly to hash, prove nothing.
    EXPECT_EQ(provesAbsence("other.test.", "x.a.b.example.test.", dnsType::a, true, nsec3),
              DenialProof::none);
    EXPECT_EQ(provesAbsence("example.test.", "x.a.b.example.test.", dnsType::a, true,
                            nsec3Chain(withEmpty, "0", maxNsec3Iterations + 1)),
              DenialProof::nsec3TooCostly);
    EXPECT_EQ(provesAbsence("example.test.", "x.a.b.example.test.", dnsType::a, true,
                            nsec3Chain(withEmpty, "0", maxNsec3Iterations)),
              DenialProof::nsec3);
    // A zone of one name: its one record covers every other name.
    for (const auto& one :
         {nsecChain({exampleNames.front()}), nsec3Chain({exampleNames.front()}, "0")}) {
        EXPECT_NE(provesAbsence("example.test.", "www.example.test.", dnsType::a, true, one),
                  DenialProof::none)
            << one.front().presentation;
    }
}

TEST(Dnssec, AnRrsigWithFewerLabelsThanItsOwnerWasMadeOverAWildcard) {
    struct Case {
        std::string owner;
        std::uint8_t labels;
        std::optional<std::string> wildcard;
    };
    const Case cases[] = {
        {"x.example.test.", 2, "*.example.test."},   {"a.b.example.test.", 2, "*.example.test."},
        {"a.b.example.test.", 1, "*.test."},         {"example.test.", 2, std::nullopt},
        {"*.example.test.", 2, std::nullopt},  // the wildcard's own name, asked as it is
        {"*.x.example.test.", 2, "*.example.test."}, {"x.example.test.", 3, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcardSignedAs(c.owner, c.labels), c.wildcard)
            << c.owner << " " << int{c.labels};
    }
    EXPECT_EQ(signatureLabelsOf("*.example.test."), 2);
    EXPECT_EQ(signatureLabelsOf("."), 0);
}

}  // namespace
}  // namespace tessaly
