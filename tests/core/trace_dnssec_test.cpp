// The native walk's DNSSEC chain of trust, against signed zones made in the test with ldns:
// fresh keys for the root, "test." and "example.test." each run, the test's own trust anchor
// handed to the walk through the endpoints, the zones served by the loopback servers of
// support/native_walk.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "net/dnssec.h"
#include "support/native_walk.h"
#include "support/recording_log.h"
#include "support/signed_zone.h"
#include "trace/trace_dnssec.h"
#include "trace/trust_lines.h"

namespace tessaly {
namespace {

using namespace testing;

// How the signed chain of a case departs from a sound one.
struct ChainFault {
    // Besides dropping the root's DNSKEY, this flag leaves test.'s DS in the root's referral with
    // no RRSIG beside it, since addSignedServers signs that DS only when the root is signed.
    bool rootUnsigned = false;        // the root has no DNSKEY at all
    // The stranger root key both publishes the root's DNSKEY set and signs test.'s DS. The chain
    // is sound below the root, and the only mismatch is between that key and the anchor.
    bool rootKeyUnknown = false;      // the root signs with a key the anchor does not name
    // domainInsecure and optOutCleared share one branch in addSignedServers. When both are set,
    // the flag is cleared, because the proof is built with !optOutCleared.
    bool domainInsecure = false;      // test. proves by NSEC3 opt-out that example.test. has no DS
    bool optOutCleared = false;       // the same NSEC3 records without the opt-out flag
    // Read only when neither of the two flags above is set. The proof then holds example.test.'s
    // own NSEC3 record, whose types list NS without DS.
    bool domainNsec3 = false;         // test. proves it by the NSEC3 record of example.test. itself
    bool noDsNoProof = false;         // test. gives example.test. neither a DS nor a proof
    // The RRSIG is still made over the original line, so only the served record differs from what
    // was signed.
    bool addressChanged = false;      // the A record changed after it was signed
    // In the signing conditional this flag is tested before addressNotYetValid, so with both set
    // the signature is the expired one.
    bool addressExpired = false;      // the A record's RRSIG ran out on 2025-06-30
    bool addressNotYetValid = false;  // the A record's RRSIG is valid only from ten days ahead
    // Applies to every digest type in dsDigestTypes, so each DS line in the set names the stranger
    // key's tag.
    bool dsOfAnotherKey = false;      // test.'s DS for example.test. stands for no key of it
    // example.test.'s DS records at test.: of these digest types, for its key-signing key...
    std::vector<std::uint8_t> dsDigestTypes = {2};
    // Rewrites every DS line of the set through withAlgorithm and keeps each line's key tag and
    // digest.
    int dsAlgorithm = 0;  // ...naming this algorithm in place of the key's when not 0
    // example.test.'s key-signing key signs only its DNSKEY set; a zone-signing key the rest.
    bool domainZsk = false;
    // addSignedServers never reads this field. EachChainEndsWithItsVerdict hands it to the
    // SignedKeys constructor, and that is where it takes effect.
    TestAlgorithm domainAlgorithm = TestAlgorithm::ecdsaP256Sha256;  // example.test.'s key
};

// 2025-05-31 and 2025-06-30, 00:00 UTC.
constexpr std::time_t expiredInception = 1'748'649'600;
// Fixed instants, unlike the not-yet-valid window, which is computed from the clock at run time.
// Because of this the expected text of the expired case can be a constant string.
constexpr std::time_t expiredExpiration = 1'751'241'600;
// A signature valid only from this many days ahead.
constexpr int notYetDays = 10;

// Records and the key's signatures over them, as a reply carries them.
std::vector<std::string> signedSet(const TestZoneKey& key, const std::vector<std::string>& rrset) {
    // Records come first and their signatures after, the order a reply carries them in, which the
    // chain's parser receives as one RRset with its RRSIGs.
    std::vector<std::string> lines = rrset;
    for (const std::string& signature : key.sign(rrset)) {
        lines.push_back(signature);
    }
    return lines;
}

// A DS line naming another algorithm: "owner TTL IN DS tag ALGORITHM type digest".
std::string withAlgorithm(const std::string& ds, int algorithm) {
    // Splits the line on whitespace into its first six fields. Everything after the algorithm
    // stays in rest.
    std::istringstream fields(ds);
    std::string owner, ttl, klass, type, tag, oldAlgorithm, rest;
    fields >> owner >> ttl >> klass >> type >> tag >> oldAlgorithm;
    // getline keeps rest's leading space, which is why no separator is added before it. For
    // example, "example.test. 3600 IN DS 1 13 2 00" with algorithm 200 becomes "example.test. 3600
    // IN DS 1 200 2 00".
    std::getline(fields, rest);
    return owner + " " + ttl + " " + klass + " " + type + " " + tag + " " +
           std::to_string(algorithm) + rest;
}

// The three zones' keys, made afresh for each case; example.test.'s of the algorithm given.
struct SignedKeys {
    // Only domain takes the algorithm given. Every other key keeps its default from the member
    // initialisers below.
    explicit SignedKeys(TestAlgorithm domainAlgorithm = TestAlgorithm::ecdsaP256Sha256)
        : domain("example.test.", domainAlgorithm) {}
    TestZoneKey root{"."};
    TestZoneKey tld{"test."};
    TestZoneKey domain;
    // Made for every case, though its DNSKEY is published only under ChainFault::domainZsk. Its
    // algorithm and zone-signing role are fixed whatever domainAlgorithm is.
    TestZoneKey domainZsk{"example.test.", TestAlgorithm::ecdsaP256Sha256,
                          TestKeyRole::zoneSigning};
    // Feeds the DS when dsOfAnotherKey is set, so that DS names a tag with no published key behind
    // it.
    TestZoneKey stranger{"example.test."};  // a key that example.test. does not publish
    TestZoneKey strangerRoot{"."};          // a key of the root that no anchor names
    // The root's DS with a trailing newline: the zone-file text that settings.builtInTrustAnchor
    // takes.
    std::string anchor() const { return root.ds() + "\n"; }
};

// The first label of a name ("abc" of "abc.test.").
std::string firstLabel(const std::string& name) {
    // With no dot, find returns npos and substr returns the whole name. Here it cuts an NSEC3
    // owner down to the bare hash label that the next-owner field holds.
    return name.substr(0, name.find('.'));
}

// test.'s proof that example.test. has no DS: the NSEC3 records of test.'s apex and of one
// more name (a.test., whose record's range holds example.test.'s hash, or example.test.
// itself), chained to each other, each signed; with the opt-out flag or without.
std::vector<std::string> optOutProof(const TestZoneKey& key, bool optOut,
                                     const std::string& otherName = "a.test.") {
    // With no salt and zero iterations, matching the "0 -" fields of the records below.
    std::string apex = nsec3Owner("test.", "test.");
    std::string other = nsec3Owner(otherName, "test.");
    std::string apexTypes = "NS SOA RRSIG DNSKEY NSEC3PARAM";
    std::string otherTypes = "NS";
    std::vector<std::string> proof;
    // Ordering the two owners lets the first record point at the second and the second wrap round
    // to the first. Two records then cover the whole hash ring, so any hash that equals neither
    // owner falls in one of the two ranges.
    const std::string first = std::min(apex, other);
    const std::string second = std::max(apex, other);
    for (const auto& [owner, next] : {std::pair{first, second}, std::pair{second, first}}) {
        // Only the apex record lists NSEC3PARAM and DNSKEY. The other owner lists NS alone, so its
        // bitmap never shows a DS.
        const std::string types = owner == apex ? apexTypes : otherTypes;
        // Fields: hash algorithm 1, the flags (1 for opt-out, 0 without), zero iterations, no salt
        // ("-"), the next owner's hash label, then the type bitmap.
        const std::string record = owner + " 3600 IN NSEC3 1 " + (optOut ? "1" : "0") + " 0 - " +
                                   firstLabel(next) + " " + types;
        proof.push_back(record);
        // Each record gets its own signature set, as NSEC3 records are signed one by one.
        for (const std::string& signature : key.sign({record})) {
            proof.push_back(signature);
        }
    }
    return proof;
}

// The walk's servers for the root, test. and example.test., signed as the fault says.
void addSignedServers(NativeWalk& walk, const SignedKeys& keys, const ChainFault& fault) {
    // The resolver answers the walk's first question, which is asked before the root.
    walk.net.add(resolverAddress, resolverNaming());

    ZoneContent root{".", {}, {}};
    // The same key, real or stranger, both publishes the root's DNSKEY set and signs test.'s DS,
    // so a root-key fault stays a single mismatch with the anchor.
    const TestZoneKey& rootSigner = fault.rootKeyUnknown ? keys.strangerRoot : keys.root;
    if (!fault.rootUnsigned) {
        root.add(rootSigner, {rootSigner.dnskey()});
    }
    // test.'s DS is always in the referral. Only its RRSIG depends on the root being signed.
    std::vector<std::string> toTld{"test. 172800 IN NS ns1.nic.test.", keys.tld.ds()};
    if (!fault.rootUnsigned) {
        for (const std::string& s : rootSigner.sign({keys.tld.ds()})) {
            toTld.push_back(s);
        }
    }
    // The cut carries the NS and DS lines as the referral's authority and the name server's A
    // record as glue.
    root.cuts.push_back({"test.", toTld, {"ns1.nic.test. 172800 IN A " + tldAddress}});
    walk.net.add(rootAddress, serveZone(root));

    ZoneContent tld{"test.", {}, {}};
    tld.add(keys.tld, {keys.tld.dnskey()});
    std::vector<std::string> toDomain{"example.test. 172800 IN NS ns1.example.test."};
    // The proof branches are tried in order: opt-out proof, then the child's own NSEC3 record,
    // then a DS set, and the DS set is skipped under noDsNoProof.
    if (fault.domainInsecure || fault.optOutCleared) {
        for (const std::string& line : optOutProof(keys.tld, !fault.optOutCleared)) {
            toDomain.push_back(line);
        }
    } else if (fault.domainNsec3) {
        for (const std::string& line : optOutProof(keys.tld, false, "example.test.")) {
            toDomain.push_back(line);
        }
    } else if (!fault.noDsNoProof) {
        // One DS per digest type, in the order listed, all signed as a single RRset by test.'s
        // key. For example, {3, 2} gives a GOST line then a SHA-256 line under one signature set.
        std::vector<std::string> dsSet;
        for (const std::uint8_t digestType : fault.dsDigestTypes) {
            const std::string ds =
                (fault.dsOfAnotherKey ? keys.stranger : keys.domain).ds(digestType);
            // 0 means the DS keeps the algorithm of the key it was made from.
            dsSet.push_back(fault.dsAlgorithm != 0 ? withAlgorithm(ds, fault.dsAlgorithm) : ds);
        }
        for (const std::string& line : signedSet(keys.tld, dsSet)) {
            toDomain.push_back(line);
        }
    }
    tld.cuts.push_back(
        {"example.test.", toDomain, {"ns1.example.test. 172800 IN A " + domainAddress}});
    walk.net.add(tldAddress, serveZone(tld));

    ZoneContent domain{"example.test.", {}, {}};
    // With a zone-signing key, the DNSKEY set holds both keys but goes to add with the key-signing
    // key. The A record below is signed by dataSigner.
    if (fault.domainZsk) {
        domain.add(keys.domain, {keys.domain.dnskey(), keys.domainZsk.dnskey()});
    } else {
        domain.add(keys.domain, {keys.domain.dnskey()});
    }
    const TestZoneKey& dataSigner = fault.domainZsk ? keys.domainZsk : keys.domain;
    // Signatures are always made over this line, so under addressChanged the served record and the
    // signed one differ.
    const std::string address = "www.example.test. 300 IN A 127.0.53.80";
    domain.records.push_back(fault.addressChanged ? "www.example.test. 300 IN A 127.0.53.99"
                                                  : address);
    // Read once, so the window below opens notYetDays days after this instant: with 10 days it
    // opens at now + 864000 s and closes at now + 1728000 s.
    const std::time_t now = std::time(nullptr);
    for (const std::string& s :
         fault.addressExpired ? dataSigner.sign({address}, expiredInception, expiredExpiration)
         : fault.addressNotYetValid
             ? dataSigner.sign({address}, now + notYetDays * 86'400, now + 2 * notYetDays * 86'400)
             : dataSigner.sign({address})) {
        // The RRSIGs are appended to records directly, beside the A record, rather than through
        // add.
        domain.records.push_back(s);
    }
    walk.net.add(domainAddress, serveZone(domain));
}

// The key's numeric tag as text, the form the DNSSEC lines print it in.
std::string tag(const TestZoneKey& key) {
    return std::to_string(key.tag());
}

// The full box around the chain lines is checked, so the test verifies where each line falls, not
// only its wording.
TEST(NativeTraceDnssec, ASecureChainIsCheckedZoneByZoneUnderItsBlocks) {
    SignedKeys keys;
    NativeWalk walk;
    addSignedServers(walk, keys, {});
    const std::string anchor = keys.anchor();
    walk.settings.builtInTrustAnchor = anchor;
    walk.run("www.example.test");

    // Signing happens at run time, so each "holds until" date is replaced with D before comparing.
    // For example, "holds until" followed by a year-month-day becomes "holds until D".
    const std::string shown = std::regex_replace(
        walk.shown(), std::regex("holds until [0-9]{4}-[0-9]{2}-[0-9]{2}"), "holds until D");
    // The root's and test.'s lines come out under the root's reply block and before the referral's
    // NS record. The test checks that placement by finding this whole run of lines.
    const std::string expectedEnd = lines({
        ";; Received N bytes from 127.0.53.2#53(a.root.test) in T ms",
        "",
        ";; DNSSEC: . is signed: DS " + tag(keys.root) +
            " of the trust anchor (the built-in copy) matches DNSKEY " + tag(keys.root) +
            ", whose signature holds until D",
        ";; DNSSEC: test. is signed: DS " + tag(keys.tld) + " at . matches DNSKEY " +
            tag(keys.tld) + ", whose signature holds until D",
        "",
        "example.test.\t172800\tIN\tNS\tns1.example.test.",
    });
    EXPECT_NE(shown.find(expectedEnd), std::string::npos) << shown;
    const std::string tail = lines({
        ";; Received N bytes from 127.0.53.4#53(ns1.example.test) in T ms",
        "",
        ";; DNSSEC: www.example.test. A is signed by DNSKEY " + tag(keys.domain) +
            " of example.test., whose signature holds until D",
        ";; DNSSEC: secure: every link from the trust anchor (the built-in copy) to "
        "www.example.test. A holds",
    });
    // Guards the substr below, which would throw out_of_range if the box were shorter than the
    // tail.
    ASSERT_GE(shown.size(), tail.size());
    EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << shown;
    // The CR LF at the end makes the search match only a line that ends right there, not one with
    // more text after "D".
    EXPECT_NE(shown.find(";; DNSSEC: example.test. is signed: DS " + tag(keys.domain) +
                         " at test. matches DNSKEY " + tag(keys.domain) +
                         ", whose signature holds until D\r\n"),
              std::string::npos)
        << shown;

    // One DNSKEY query a zone, without recursion, with DO, counted with the walk's queries.
    EXPECT_EQ(walk.net.totalQueries(), 7u);
    // Only the verdict has secure, insecure or bogus right after "DNSSEC: ".
    const std::vector<std::string> found = dnssecLines(shown);
    // The last line is skipped because it is the verdict and may start with those words. With no
    // lines at all, i + 1 < 0 is false and the loop does not run.
    for (std::size_t i = 0; i + 1 < found.size(); ++i) {
        EXPECT_FALSE(std::regex_search(found[i], std::regex("^;; DNSSEC: (secure|insecure|bogus)")))
            << found[i];
    }
    // ASCII, CR LF.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The cast keeps bytes of 0x80 and up from reading as negative chars, which would pass a
        // signed comparison.
        ASSERT_LT(static_cast<unsigned char>(shown[i]), 0x80u);
        if (shown[i] == '\n') {
            // i > 0 keeps a newline at the very start from reading shown[-1].
            ASSERT_TRUE(i > 0 && shown[i - 1] == '\r');
        }
    }
}

TEST(NativeTraceDnssec, EachChainEndsWithItsVerdict) {
    struct Case {
        const char* name;
        ChainFault fault;
        // The program's anchor does not name the test's root key, so it is used only where the
        // root itself is meant to fail.
        bool realAnchor;  // the program's own anchor instead of the test's root key
        std::function<std::vector<std::string>(const SignedKeys&)> expected;
    };
    const auto rootSigned = [](const SignedKeys& k) {
        return ";; DNSSEC: . is signed: DS " + tag(k.root) +
               " of the trust anchor (the built-in copy) matches DNSKEY " + tag(k.root) +
               ", whose signature holds until D";
    };
    const auto tldSigned = [](const SignedKeys& k) {
        return ";; DNSSEC: test. is signed: DS " + tag(k.tld) + " at . matches DNSKEY " +
               tag(k.tld) + ", whose signature holds until D";
    };
    const auto domainSigned = [](const SignedKeys& k) {
        return ";; DNSSEC: example.test. is signed: DS " + tag(k.domain) +
               " at test. matches DNSKEY " + tag(k.domain) + ", whose signature holds until D";
    };
    const auto dataSigned = [](const TestZoneKey& key) {
        return ";; DNSSEC: www.example.test. A is signed by DNSKEY " + tag(key) +
               " of example.test., whose signature holds until D";
    };
    const std::string secure =
        ";; DNSSEC: secure: every link from the trust anchor (the "
        "built-in copy) to www.example.test. A holds";
    // The lines of a chain whose example.test. is signed with algorithms the walk refuses.
    const auto notAccepted = [&](const SignedKeys& k, const std::string& nameOnly) {
        const std::string why =
            "example.test. is signed with algorithms this walk does not "
            "accept: its DS records at test. (DS " +
            tag(k.domain) + ") name only " + nameOnly;
        return std::vector<std::string>{
            rootSigned(k), tldSigned(k), ";; DNSSEC: " + why,
            ";; DNSSEC: www.example.test. A is not checked: it lies below example.test., signed "
            "with algorithms this walk does not accept",
            ";; DNSSEC: insecure: " + why};
    };
    // Shared by the link line and the verdict of the opt-out case, which must read the same.
    const std::string insecure =
        "example.test. is not signed: test. proves it has no DS, by NSEC3 with opt-out";
    const std::string expired = "the RRSIG of www.example.test. A expired on 2025-06-30";
    const std::string changed = "the signature of www.example.test. A does not verify";
    const std::string noRootKeys = "the root's servers gave no DNSKEY set";
    // Designated initialisers leave every unnamed fault field at its default, so each case departs
    // from a sound chain in one way only, besides its algorithm.
    const Case cases[] = {
        {"insecure delegation, NSEC3 opt-out at the TLD",
         {.domainInsecure = true},
         false,
         [&](const SignedKeys& k) {
             return std::vector<std::string>{
                 rootSigned(k), tldSigned(k), ";; DNSSEC: " + insecure,
                 ";; DNSSEC: www.example.test. A is not checked: it lies below the unsigned "
                 "delegation to example.test.",
                 ";; DNSSEC: insecure: " + insecure};
         }},
        {"insecure delegation, the NSEC3 record of the child itself",
         {.domainNsec3 = true},
         false,
         [&](const SignedKeys& k) {
             // The same sentence without "with opt-out": a record that matches example.test.
             // itself and lists no DS proves the delegation unsigned outright.
             const std::string why =
                 "example.test. is not signed: test. proves it has no DS, by NSEC3";
             return std::vector<std::string>{
                 rootSigned(k), tldSigned(k), ";; DNSSEC: " + why,
                 ";; DNSSEC: www.example.test. A is not checked: it lies below the unsigned "
                 "delegation to example.test.",
                 ";; DNSSEC: insecure: " + why};
         }},
        {"NSEC3 without opt-out does not prove an unsigned delegation",
         {.optOutCleared = true},
         false,
         [&](const SignedKeys& k) {
             // With the flag cleared, a range that merely covers example.test.'s hash proves
             // nothing about its DS, so the chain breaks instead of ending insecure.
             const std::string why =
                 "the NSEC or NSEC3 records of test. do not prove that it has no DS";
             return std::vector<std::string>{
                 rootSigned(k), tldSigned(k), ";; DNSSEC: example.test. is broken: " + why,
                 ";; DNSSEC: www.example.test. A is not checked: the chain of trust broke at "
                 "example.test.",
                 ";; DNSSEC: bogus at example.test.: " + why};
         }},
        {"a delegation without DS and without proof",
         {.noDsNoProof = true},
         false,
         [&](const SignedKeys& k) {
             const std::string why =
                 "test. gives no DS for it and no signed proof that it has none";
             return std::vector<std::string>{
                 rootSigned(k), tldSigned(k), ";; DNSSEC: example.test. is broken: " + why,
                 ";; DNSSEC: www.example.test. A is not checked: the chain of trust broke at "
                 "example.test.",
                 ";; DNSSEC: bogus at example.test.: " + why};
         }},
        {"the A record changed",
         {.addressChanged = true},
         false,
         [&](const SignedKeys& k) {
             // No "not checked" line appears, because the failure is in the final A record, which
             // is the last thing the chain judges.
             return std::vector<std::string>{rootSigned(k), tldSigned(k), domainSigned(k),
                                             ";; DNSSEC: example.test. is broken: " + changed,
                                             ";; DNSSEC: bogus at example.test.: " + changed};
         }},
        {"the A record's signature expired",
         {.addressExpired = true},
         false,
         [&](const SignedKeys& k) {
             return std::vector<std::string>{rootSigned(k), tldSigned(k), domainSigned(k),
                                             ";; DNSSEC: example.test. is broken: " + expired,
                                             ";; DNSSEC: bogus at example.test.: " + expired};
         }},
        {"a DS that matches no key",
         {.dsOfAnotherKey = true},
         false,
         [&](const SignedKeys& k) {
             // The why names both the DS's tag (the stranger's) and the tag of the key
             // example.test. does publish.
             const std::string why = "no DNSKEY of example.test. matches the DS at test. (DS " +
                                     tag(k.stranger) + "; the keys: DNSKEY " + tag(k.domain) + ")";
             return std::vector<std::string>{
                 rootSigned(k), tldSigned(k), ";; DNSSEC: example.test. is broken: " + why,
                 ";; DNSSEC: www.example.test. A is not checked: the chain of trust broke at "
                 "example.test.",
                 ";; DNSSEC: bogus at example.test.: " + why};
         }},
        {"the A record's signature valid only from ten days ahead",
         {.addressNotYetValid = true},
         false,
         [&](const SignedKeys& k) {
             // Worked out from the clock as the signature was, so the expected date is the day the
             // window opens, formatted by signatureDate.
             const std::string why = "the RRSIG of www.example.test. A is valid only from " +
                                     signatureDate(static_cast<std::uint32_t>(std::time(nullptr) +
                                                                              notYetDays * 86'400));
             return std::vector<std::string>{rootSigned(k), tldSigned(k), domainSigned(k),
                                             ";; DNSSEC: example.test. is broken: " + why,
                                             ";; DNSSEC: bogus at example.test.: " + why};
         }},
        {"example.test. signed with RSA/SHA-256 below zones signed with ECDSA",
         {.domainAlgorithm = TestAlgorithm::rsaSha256},
         false,
         [&](const SignedKeys& k) {
             // Zones along a chain may use different algorithms: an RSA child below ECDSA parents
             // still ends secure.
             return std::vector<std::string>{rootSigned(k), tldSigned(k), domainSigned(k),
                                             dataSigned(k.domain), secure};
         }},
        {"a key-signing key for the DNSKEY set, a zone-signing key for the data",
         {.domainZsk = true},
         false,
         [&](const SignedKeys& k) {
             // The data line names the zone-signing key's tag, while the link line still names the
             // key-signing key that the DS matches.
             return std::vector<std::string>{rootSigned(k), tldSigned(k), domainSigned(k),
                                             dataSigned(k.domainZsk), secure};
         }},
        {"a DS of the GOST digest beside one of SHA-256",
         {.dsDigestTypes = {3, 2}},
         false,
         [&](const SignedKeys& k) {
             // Secure because the SHA-256 DS matches. The GOST DS beside it changes nothing in the
             // lines.
             return std::vector<std::string>{rootSigned(k), tldSigned(k), domainSigned(k),
                                             dataSigned(k.domain), secure};
         }},
        {"example.test. signed only with RSAMD5",
         {.domainAlgorithm = TestAlgorithm::rsaMd5},
         false,
         [&](const SignedKeys& k) { return notAccepted(k, "algorithm 1 (RSAMD5)"); }},
        {"a DS of the GOST digest only",
         {.dsDigestTypes = {3}},
         false,
         [&](const SignedKeys& k) { return notAccepted(k, "digest type 3 (GOST R 34.11-94)"); }},
        {"a DS of an unknown digest type",
         {.dsDigestTypes = {200}},
         false,
         [&](const SignedKeys& k) { return notAccepted(k, "digest type 200"); }},
        {"a DS of an unknown algorithm",
         {.dsAlgorithm = 200},
         false,
         [&](const SignedKeys& k) { return notAccepted(k, "algorithm 200"); }},
        {"an unsigned root with the real anchor",
         {.rootUnsigned = true},
         true,
         [&](const SignedKeys&) {
             // With the root broken, each lower zone and the A record get a "not checked" line
             // naming the root, and the verdict is bogus at the root.
             return std::vector<std::string>{
                 ";; DNSSEC: . is broken: " + noRootKeys,
                 ";; DNSSEC: test. is not checked: the chain of trust broke at .",
                 ";; DNSSEC: example.test. is not checked: the chain of trust broke at .",
                 ";; DNSSEC: www.example.test. A is not checked: the chain of trust broke at .",
                 ";; DNSSEC: bogus at .: " + noRootKeys};
         }},
        {"a root signed by a key the real anchor does not name",
         {.rootKeyUnknown = true},
         true,
         [&](const SignedKeys&) {
             // The why lists the anchor's DS tags and its source, so it reads from the program's
             // own anchor text.
             const std::string why =
                 "no DNSKEY of . matches the trust anchor (DS 20326, DS 38696, the built-in copy)";
             return std::vector<std::string>{
                 ";; DNSSEC: . is broken: " + why,
                 ";; DNSSEC: test. is not checked: the chain of trust broke at .",
                 ";; DNSSEC: example.test. is not checked: the chain of trust broke at .",
                 ";; DNSSEC: www.example.test. A is not checked: the chain of trust broke at .",
                 ";; DNSSEC: bogus at .: " + why};
         }},
    };
    for (const Case& c : cases) {
        // The fault's algorithm must be known before the keys exist, because example.test.'s key
        // is made in the constructor.
        SignedKeys keys(c.fault.domainAlgorithm);
        NativeWalk walk;
        addSignedServers(walk, keys, c.fault);
        const std::string anchor = keys.anchor();
        // The real anchor is used only where the root is meant to fail. Elsewhere the test's own
        // root DS is the anchor.
        walk.settings.builtInTrustAnchor =
            c.realAnchor ? fixedEndpoints().walk.builtInTrustAnchor : anchor;
        walk.run("www.example.test");
        const std::string shown = walk.shown();
        EXPECT_EQ(dnssecLines(shown), c.expected(keys)) << c.name << "\n" << shown;
        // The trace itself is shown whatever the verdict.
        EXPECT_NE(shown.find("www.example.test.\t300\tIN\tA\t127.0.53."), std::string::npos)
            << c.name;
    }
}

TEST(NativeTraceDnssec, AZoneCutWithoutAReferralIsCheckedOnTheWay) {
    // The servers of test. serve co.test. too (as uk.'s serve co.uk.): they refer
    // www.example.co.test. straight to example.co.test., whose DS co.test. signs.
    SignedKeys keys;
    // co.test. is its own signed zone, yet no referral ever names it. Its DS, DNSKEY and
    // signatures all come from test.'s servers.
    TestZoneKey co("co.test.");
    TestZoneKey domain("example.co.test.");
    NativeWalk walk;
    walk.net.add(resolverAddress, resolverNaming());
    ZoneContent root{".", {}, {}};
    root.add(keys.root, {keys.root.dnskey()});
    std::vector<std::string> toTld{"test. 172800 IN NS ns1.nic.test.", keys.tld.ds()};
    for (const std::string& sig : keys.root.sign({keys.tld.ds()})) {
        toTld.push_back(sig);
    }
    root.cuts.push_back({"test.", toTld, {"ns1.nic.test. 172800 IN A " + tldAddress}});
    walk.net.add(rootAddress, serveZone(root));

    ZoneContent tld{"test.", {}, {}};
    tld.add(keys.tld, {keys.tld.dnskey()});
    tld.add(keys.tld, {co.ds()});  // the parent's answer about co.test.'s DS
    // co.test.'s DNSKEY set is signed by co.test.'s own key, so the walk can check the DS that
    // co.test. signs further down.
    tld.add(co, {co.dnskey()});
    // This DS is signed by co.test., not test., so the walk must find and check the co.test. cut
    // between the two referrals it gets.
    std::vector<std::string> toDomain{"example.co.test. 172800 IN NS ns1.example.co.test.",
                                      domain.ds()};
    for (const std::string& sig : co.sign({domain.ds()})) {
        toDomain.push_back(sig);
    }
    tld.cuts.push_back(
        {"example.co.test.", toDomain, {"ns1.example.co.test. 172800 IN A " + domainAddress}});
    walk.net.add(tldAddress, serveZone(tld));

    ZoneContent leaf{"example.co.test.", {}, {}};
    leaf.add(domain, {domain.dnskey()});
    leaf.add(domain, {"www.example.co.test. 300 IN A 127.0.53.80"});
    walk.net.add(domainAddress, serveZone(leaf));

    const std::string anchor = keys.anchor();
    walk.settings.builtInTrustAnchor = anchor;
    walk.run("www.example.co.test");
    const std::vector<std::string> found = dnssecLines(walk.shown());
    // The expected lines include co.test.'s link between test.'s and example.co.test.'s, so the
    // cut is judged even without a referral of its own.
    const std::vector<std::string> expected{
        ";; DNSSEC: . is signed: DS " + tag(keys.root) +
            " of the trust anchor (the built-in copy) matches DNSKEY " + tag(keys.root) +
            ", whose signature holds until D",
        ";; DNSSEC: test. is signed: DS " + tag(keys.tld) + " at . matches DNSKEY " +
            tag(keys.tld) + ", whose signature holds until D",
        ";; DNSSEC: co.test. is signed: DS " + tag(co) + " at test. matches DNSKEY " + tag(co) +
            ", whose signature holds until D",
        ";; DNSSEC: example.co.test. is signed: DS " + tag(domain) +
            " at co.test. matches DNSKEY " + tag(domain) + ", whose signature holds until D",
        ";; DNSSEC: www.example.co.test. A is signed by DNSKEY " + tag(domain) +
            " of example.co.test., whose signature holds until D",
        ";; DNSSEC: secure: every link from the trust anchor (the built-in copy) to "
        "www.example.co.test. A holds",
    };
    EXPECT_EQ(found, expected) << walk.shown();
}

TEST(NativeTraceDnssec, ANameOrTypeThatDoesNotExistIsProvedByTheZone) {
    // example.test.'s NSEC chain: the apex (no A record) and www, nothing between them.
    struct Case {
        const char* name;
        std::string domain;
        bool signedProof;
        std::vector<std::string> expected;
    };
    // nx sorts between the apex and www, so the apex's NSEC covers it. So does *.example.test.,
    // since '*' sorts before letters, and that one record also rules out a wildcard answer.
    const std::string notThere = "nx.example.test. does not exist";
    // The apex's NSEC lists no A, and the zone's only A record is www's.
    const std::string noAddress = "example.test. has no A record";
    const Case cases[] = {
        {"NXDOMAIN",
         "nx.example.test",
         true,
         {";; DNSSEC: " + notThere + ": proved by NSEC of example.test.",
          ";; DNSSEC: secure: every link from the trust anchor (the built-in copy) to the proof "
          "that " +
              notThere + " holds"}},
        {"no data",
         "example.test",
         true,
         {";; DNSSEC: " + noAddress + ": proved by NSEC of example.test.",
          ";; DNSSEC: secure: every link from the trust anchor (the built-in copy) to the proof "
          "that " +
              noAddress + " holds"}},
        {"NXDOMAIN, the proof unsigned",
         "nx.example.test",
         false,
         {";; DNSSEC: example.test. is broken: example.test. gives no signed NSEC or NSEC3 proof "
          "that " +
              notThere,
          ";; DNSSEC: bogus at example.test.: example.test. gives no signed NSEC or NSEC3 proof "
          "that " +
              notThere}},
    };
    for (const Case& c : cases) {
        SignedKeys keys;
        NativeWalk walk;
        walk.net.add(resolverAddress, resolverNaming());
        ZoneContent root{".", {}, {}};
        root.add(keys.root, {keys.root.dnskey()});
        std::vector<std::string> toTld{"test. 172800 IN NS ns1.nic.test.", keys.tld.ds()};
        for (const std::string& sig : keys.root.sign({keys.tld.ds()})) {
            toTld.push_back(sig);
        }
        root.cuts.push_back({"test.", toTld, {"ns1.nic.test. 172800 IN A " + tldAddress}});
        walk.net.add(rootAddress, serveZone(root));
        ZoneContent tld{"test.", {}, {}};
        tld.add(keys.tld, {keys.tld.dnskey()});
        std::vector<std::string> toDomain{"example.test. 172800 IN NS ns1.example.test.",
                                          keys.domain.ds()};
        for (const std::string& sig : keys.tld.sign({keys.domain.ds()})) {
            toDomain.push_back(sig);
        }
        tld.cuts.push_back(
            {"example.test.", toDomain, {"ns1.example.test. 172800 IN A " + domainAddress}});
        walk.net.add(tldAddress, serveZone(tld));

        ZoneContent domain{"example.test.", {}, {}};
        domain.add(keys.domain, {keys.domain.dnskey()});
        // Only www gets an A record, so a question for the apex itself ends in no data.
        domain.add(keys.domain, {"www.example.test. 300 IN A 127.0.53.80"});
        for (const std::string& nsec :
             {std::string("example.test. 300 IN NSEC www.example.test. NS SOA RRSIG NSEC DNSKEY"),
              std::string("www.example.test. 300 IN NSEC example.test. A RRSIG NSEC")}) {
            // The NSEC lines always go into the denial, and their RRSIGs only for the signed
            // cases. The unsigned case serves the same records bare.
            domain.denial.push_back(nsec);
            if (c.signedProof) {
                for (const std::string& sig : keys.domain.sign({nsec})) {
                    domain.denial.push_back(sig);
                }
            }
        }
        walk.net.add(domainAddress, serveZone(domain));

        const std::string anchor = keys.anchor();
        walk.settings.builtInTrustAnchor = anchor;
        walk.run(c.domain);
        std::vector<std::string> found = dnssecLines(walk.shown());
        ASSERT_GE(found.size(), 3u) << c.name << "\n" << walk.shown();
        // Each case expects only the lines after the three zone links.
        found.erase(found.begin(), found.begin() + 3);  // the root, test. and example.test.
        EXPECT_EQ(found, c.expected) << c.name << "\n" << walk.shown();
    }
}

// The diagnostics name each DNSKEY set fetched and each signature checked, with ldns's word
// on it; what the box shows is the same with them on.
TEST(NativeTraceDnssec, TheDiagnosticsNameEachKeySetAndEachSignatureChecked) {
    SignedKeys keys;
    // This first walk runs without a RecordingLog, so its DNSSEC lines are the baseline for
    // showing that the log leaves the box unchanged.
    NativeWalk quiet;
    addSignedServers(quiet, keys, {.addressChanged = true});
    const std::string anchor = keys.anchor();
    quiet.settings.builtInTrustAnchor = anchor;
    quiet.run("www.example.test");

    NativeWalk walk;
    addSignedServers(walk, keys, {.addressChanged = true});
    walk.settings.builtInTrustAnchor = anchor;
    // Created before the run, so the trace topic collects this walk's diagnostics.
    RecordingLog log;
    walk.run("www.example.test");
    const std::vector<std::string> trace = log.lines(LogTopic::trace);
    std::string all;
    for (const std::string& line : trace) {
        all += line + "\n";
    }
    const auto has = [&](const std::string& part) { return all.find(part) != std::string::npos; };
    for (const char* zone : {".", "test.", "example.test."}) {
        EXPECT_TRUE(has(std::string("DNSKEY of ") + zone + " from ")) << zone << "\n" << all;
    }
    // example.test.'s keys come from its own server, the one the referral's glue named.
    EXPECT_TRUE(has("DNSKEY of example.test. from 127.0.53.4#"));
    EXPECT_TRUE(has("RRSIG of test. DS by DNSKEY " + tag(keys.root) + " of . (")) << all;
    // The DNSKEY set's signature verifies, while the changed A record's does not. The two phrases
    // check that the diagnostics give each outcome in ldns's wording.
    EXPECT_TRUE(has("RRSIG of example.test. DNSKEY by DNSKEY " + tag(keys.domain) +
                    " of example.test. (") &&
                has("): All OK"))
        << all;
    EXPECT_TRUE(
        has("RRSIG of www.example.test. A by DNSKEY " + tag(keys.domain) + " of example.test. (") &&
        has("): Bogus DNSSEC signature"))
        << all;
    // Both walks get the same keys and fault, so any difference here would come from logging
    // alone.
    EXPECT_EQ(dnssecLines(walk.shown()), dnssecLines(quiet.shown()));
}

// .secure is a TLD: its lines name it as a name, and only the verdict begins with its word.
TEST(NativeTraceDnssec, OnlyTheVerdictBeginsWithItsWord) {
    // Each TLD's label is a verdict word. The zones are unsigned while the anchor is the real one,
    // so the chain breaks at the root.
    for (const std::string tld : {"secure.", "insecure.", "bogus."}) {
        NativeWalk walk;
        walk.net.add(resolverAddress, resolverNaming());
        walk.net.add(rootAddress, referring(tld, {{"ns1.nic." + tld, tldAddress}}));
        walk.net.add(tldAddress,
                     referring("example." + tld, {{"ns1.example." + tld, domainAddress}}));
        walk.net.add(
            domainAddress,
            answering({.aa = true, .answer = {"www.example." + tld + " 300 IN A 127.0.53.80"}}));
        walk.settings.builtInTrustAnchor = fixedEndpoints().walk.builtInTrustAnchor;
        walk.run("www.example." + tld);
        const std::vector<std::string> found = dnssecLines(walk.shown());
        ASSERT_GE(found.size(), 2u) << tld;
        // found[1] is the TLD's line, introduced as "the name" so it does not begin with the
        // verdict word.
        EXPECT_EQ(found[1],
                  ";; DNSSEC: the name " + tld + " is not checked: the chain of trust broke at .");
        for (std::size_t i = 0; i < found.size(); ++i) {
            // The regex must match exactly the last line and no other.
            EXPECT_EQ(
                std::regex_search(found[i], std::regex("^;; DNSSEC: (secure|insecure|bogus)")),
                i + 1 == found.size())
                << found[i];
        }
    }
}

TEST(NativeTraceDnssec, TheTrustAnchorComesFromTheFileElseFromTheBuiltInCopy) {
    SignedKeys keys;
    const std::string anchor = keys.anchor();
    // Opens with a comment line, which the anchor parser must skip to reach the root's DS.
    TempFile anchorFile("; the test's root key\n" + anchor);
    // A DS of example.test. only, so the file is readable but holds none of the root's keys.
    TempFile otherFile("example.test. 3600 IN DS 1 13 2 00\n");
    struct Case {
        const char* name;
        std::string path;
        std::string_view builtIn;
        std::string source;
    };
    // In the first case the built-in copy would fail against the test's root, so a secure verdict
    // shows the file was used. In the other two the built-in copy is the test's anchor, so success
    // shows the fallback.
    const Case cases[] = {
        {"the file", anchorFile.path, fixedEndpoints().walk.builtInTrustAnchor, anchorFile.path},
        {"the file missing", "/nonexistent/root.key", anchor, "the built-in copy"},
        {"a file without the root's keys", otherFile.path, anchor, "the built-in copy"},
    };
    for (const Case& c : cases) {
        NativeWalk walk;
        addSignedServers(walk, keys, {});
        walk.settings.trustAnchorPath = c.path;
        walk.settings.builtInTrustAnchor = c.builtIn;
        walk.run("www.example.test");
        const std::vector<std::string> found = dnssecLines(walk.shown());
        ASSERT_FALSE(found.empty()) << c.name;
        EXPECT_EQ(found.back(), ";; DNSSEC: secure: every link from the trust anchor (" + c.source +
                                    ") to www.example.test. A holds")
            << c.name;
    }
}

TEST(NativeTraceDnssec, TheBuiltInAnchorNamesTheRootsTwoKeySigningKeys) {
    const std::vector<DnsRecord> records =
        parseZoneRecords(fixedEndpoints().walk.builtInTrustAnchor);
    // The built-in copy holds exactly two records, both DS records at the root.
    ASSERT_EQ(records.size(), 2u);
    std::vector<std::uint16_t> tags;
    for (const DnsRecord& r : records) {
        EXPECT_EQ(r.owner, ".");
        const std::optional<DsFields> ds = dsFields(r);
        ASSERT_TRUE(ds);
        EXPECT_EQ(ds->algorithm, 8);
        EXPECT_EQ(ds->digestType, 2);
        // Algorithm 8 with digest type 2 must be a pair the walk accepts, or the anchor could
        // never match.
        EXPECT_TRUE(dsIsCheckable(*ds));
        tags.push_back(ds->keyTag);
    }
    // Compared in the order the records were parsed.
    EXPECT_EQ(tags, (std::vector<std::uint16_t>{20326, 38696}));
    EXPECT_EQ(fixedEndpoints().walk.trustAnchorPath, "/usr/share/dns/root.key");
}

TEST(NativeTraceDnssec, TheKeyQueriesCountAgainstTheWalksBounds) {
    // The queries of a signed walk: the resolver, the root, its DNSKEY, test.'s DNSKEY, test.,
    // example.test.'s DNSKEY, example.test.. Five leave example.test.'s keys unasked; six,
    // the question to example.test..
    struct Case {
        int maxQueries;
        std::string end;
    };
    // With 5 queries the walk stops before example.test.'s DNSKEY, so the chain ends indeterminate
    // there. With 6 the keys arrive but the final question is never sent.
    const Case cases[] = {
        {5, lines({";; DNSSEC: example.test. is not checked: the trace's bounds ran out before "
                   "its DNSKEY",
                   "", ";; the trace stops: it has sent 5 queries, the most one trace sends",
                   ";; DNSSEC: indeterminate at example.test.: the trace's bounds ran out before "
                   "its DNSKEY"})},
        {6, lines({";; the trace stops: it has sent 6 queries, the most one trace sends",
                   ";; DNSSEC: indeterminate: the trace ended before an answer"})},
    };
    for (const Case& c : cases) {
        SignedKeys keys;
        NativeWalk walk;
        addSignedServers(walk, keys, {});
        const std::string anchor = keys.anchor();
        walk.settings.builtInTrustAnchor = anchor;
        walk.bounds.walk.maxQueries = c.maxQueries;
        walk.run("www.example.test");
        const std::string shown = walk.shown();
        ASSERT_GE(shown.size(), c.end.size()) << shown;
        EXPECT_EQ(shown.substr(shown.size() - c.end.size()), c.end) << shown;
        // Equal to the bound in both cases, so the DNSKEY queries are counted against maxQueries
        // like any other query.
        EXPECT_EQ(walk.net.totalQueries(), static_cast<std::size_t>(c.maxQueries));
    }
}

// ---- the pieces -----------------------------------------------------------------------

// Zone-file lines as records.
std::vector<DnsRecord> recordsOf(const std::vector<std::string>& lines) {
    // Joined one per line so parseZoneRecords reads each as a zone-file line. An empty vector
    // gives empty text.
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return parseZoneRecords(text);
}

// Marked authoritative, with answer and authority parsed from zone-file lines.
DnsReply replyWith(std::vector<std::string> answer, std::vector<std::string> authority = {}) {
    DnsReply reply;
    reply.authoritative = true;
    reply.answer = recordsOf(answer);
    reply.authority = recordsOf(authority);
    return reply;
}

// The server text is fixed, since the chain only prints it.
ZoneAnswer answerOf(DnsReply reply) {
    ZoneAnswer answer;
    answer.reply = std::move(reply);
    answer.server = "127.0.53.9#53(ns.test)";
    return answer;
}

// The chain of trust asks no server: each step names what it still needs, and goes on with the
// answer it is handed, its lines given once, when it needs nothing more.
TEST(ChainOfTrust, AStepAsksForWhatTheReplyLacksAndGoesOnWithTheAnswer) {
    SignedKeys keys;
    // The time passed in is the clock the chain checks signature windows against.
    ChainOfTrust chain(TrustAnchor{recordsOf({keys.root.ds()}), "the test's anchor"},
                       std::time(nullptr));
    const NativeZone root{".", {{"a.root.test.", {rootAddress}}}};
    const NativeZone tld{"test.", {{"ns1.nic.test.", {tldAddress}}}};
    const NativeZone domain{"example.test.", {{"ns1.example.test.", {domainAddress}}}};
    // A step that still needs something gives no lines yet. asks checks the zone to ask, the name,
    // the type, and that no line came out early.
    const auto asks = [](const TrustStep& step, const std::string& zone, const std::string& name,
                         std::uint16_t type) {
        return step.need && step.need->zone.name == zone && step.need->name == name &&
               step.need->type == type && step.lines.empty();
    };

    // A referral to test. with its signed DS: the root's keys, then test.'s.
    TrustStep step =
        chain.referral(root, replyWith({}, signedSet(keys.root, {keys.tld.ds()})), tld);
    ASSERT_TRUE(asks(step, ".", ".", dnsType::dnskey));
    step = chain.answer(answerOf(replyWith(signedSet(keys.root, {keys.root.dnskey()}))));
    ASSERT_TRUE(asks(step, "test.", "test.", dnsType::dnskey));
    step = chain.answer(answerOf(replyWith(signedSet(keys.tld, {keys.tld.dnskey()}))));
    // Once test.'s keys are checked, the root's line and test.'s line come out together, in chain
    // order.
    ASSERT_FALSE(step.need);
    ASSERT_EQ(step.lines.size(), 2u);
    // rfind at position 0 returns 0 only when the line starts with the text given.
    EXPECT_EQ(step.lines[0].rfind("DNSSEC: . is signed: DS " + tag(keys.root) +
                                      " of the trust anchor (the test's anchor) matches DNSKEY ",
                                  0),
              0u)
        << step.lines[0];
    EXPECT_EQ(step.lines[1].rfind("DNSSEC: test. is signed: DS " + tag(keys.tld) + " at . ", 0), 0u)
        << step.lines[1];

    // A referral to example.test. without its DS: the parent's servers are asked for it, then
    // the child's for its keys, which the walk's bounds no longer allow.
    step = chain.referral(tld, replyWith({}, {"example.test. 172800 IN NS ns1.example.test."}),
                          domain);
    ASSERT_TRUE(asks(step, "test.", "example.test.", dnsType::ds));
    step = chain.answer(answerOf(replyWith(signedSet(keys.tld, {keys.domain.ds()}))));
    ASSERT_TRUE(asks(step, "example.test.", "example.test.", dnsType::dnskey));
    ZoneAnswer outOfBounds;
    outOfBounds.outOfBounds = true;
    // An out-of-bounds answer in place of the DNSKEY ends the chain with a "not checked" line, and
    // the verdict becomes indeterminate.
    step = chain.answer(outOfBounds);
    EXPECT_FALSE(step.need);
    const std::string why = "the trace's bounds ran out before its DNSKEY";
    EXPECT_EQ(step.lines, std::vector<std::string>{"DNSSEC: example.test. is not checked: " + why});
    EXPECT_EQ(chain.verdict(), "DNSSEC: indeterminate at example.test.: " + why);

    // Past the stop, a step needs nothing and says so of what it was asked about.
    step = chain.finalReply(domain, replyWith({"www.example.test. 300 IN A 127.0.53.80"}),
                            "www.example.test.", dnsType::a, ReplyVerdict::Kind::answer);
    EXPECT_FALSE(step.need);
    EXPECT_EQ(step.lines, std::vector<std::string>{
                              "DNSSEC: www.example.test. A is not checked: the chain of trust "
                              "was left unchecked at example.test."});
    // An answer no step waits for changes nothing.
    EXPECT_FALSE(chain.answer(outOfBounds).need);
    EXPECT_EQ(chain.verdict(), "DNSSEC: indeterminate at example.test.: " + why);
}

// The table of sentences: each line has one row, each row names only facts there are, only a
// verdict begins with the word of a sign, and every way the chain can end has its verdict.
TEST(TrustLines, EachSentenceOfTheTableCanBeWritten) {
    // Every field is filled, so any row can write any sentence from these facts.
    const TrustFacts facts{.zone = "zone.",
                           .subject = "subject",
                           .why = "why",
                           .witness = "DS 1",
                           .source = "source",
                           .parent = "parent.",
                           .ds = "2",
                           .key = "3",
                           .until = "2030-01-01",
                           .proof = "NSEC",
                           .wildcard = "*.zone.",
                           .outside = "outside. A"};
    const auto startsWithASign = [](const std::string& line) {
        return std::regex_search(line,
                                 std::regex("^DNSSEC: (secure|insecure|bogus|indeterminate)"));
    };
    // Walks every TrustLine value from 0 through unfinished and expects exactly one table row for
    // each.
    for (int i = 0; i <= static_cast<int>(TrustLine::unfinished); ++i) {
        const auto line = static_cast<TrustLine>(i);
        const auto rows = std::count_if(std::begin(trustLineTable), std::end(trustLineTable),
                                        [line](const TrustLineWords& w) { return w.line == line; });
        EXPECT_EQ(rows, 1) << i;
    }
    for (const TrustLineWords& row : trustLineTable) {
        const int id = static_cast<int>(row.line);
        const bool endsTheChain = !row.verdict.empty();
        // Every row that is not secure, other than unfinished, stops the chain. Exactly those rows
        // must carry a "below" sentence for the names under the stop.
        const bool stops = row.sign != TrustSign::secure && row.line != TrustLine::unfinished;
        EXPECT_EQ(!row.below.empty(), stops) << id;
        // A row with no verdict must be a secure link, since every other way the chain can end
        // needs one.
        EXPECT_TRUE(endsTheChain || row.sign == TrustSign::secure) << id;
        std::vector<std::string> written;
        if (!row.link.empty()) {
            const std::string link = trustLinkLine(row.line, facts);
            EXPECT_FALSE(startsWithASign(link)) << link;
            written.push_back(link);
        }
        if (!row.below.empty()) {
            const std::string below = trustBelowLine(row.line, facts, "later.");
            EXPECT_EQ(below.rfind("DNSSEC: later. is not checked: ", 0), 0u) << below;
            written.push_back(below);
        }
        if (endsTheChain) {
            const std::string verdict = trustVerdict(row.line, facts);
            EXPECT_EQ(verdict.rfind("DNSSEC: " + std::string(trustSignWord(row.sign)), 0), 0u)
                << verdict;
            written.push_back(verdict);
        }
        for (const std::string& text : written) {
            // No brace may remain in any sentence the test writes.
            EXPECT_EQ(text.find_first_of("{}"), std::string::npos) << text;
        }
    }
    // A zone whose first label is the word of a sign is introduced as a name.
    EXPECT_EQ(trustLinkLine(TrustLine::broken, {.zone = "secure.", .why = "why"}),
              "DNSSEC: the name secure. is broken: why");
    // Both the link line and the below line introduce a zone with a sign word as its first label
    // as "the name".
    EXPECT_EQ(trustBelowLine(TrustLine::broken, {.zone = "."}, "bogus."),
              "DNSSEC: the name bogus. is not checked: the chain of trust broke at .");
}

}  // namespace
}  // namespace tessaly
