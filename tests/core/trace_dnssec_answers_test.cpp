// The native walk's DNSSEC checks of the final reply, against example.test. signed with ldns
// below a signed root and test.: an answer made from a wildcard and the proof it needs, a
// wildcard's no data, forged denials, and every RRset along an answer's aliases. Each case
// gives example.test.'s server the reply the walk gets for the name it asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/dnssec_denial.h"
#include "support/native_walk.h"
#include "support/signed_zone.h"

namespace tessaly {
namespace {

using namespace testing;

using Lines = std::vector<std::string>;

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Records and the key's signatures over them, as a reply carries them.
Lines signedSet(const TestZoneKey& key, const Lines& rrset) {
    return rrset + key.sign(rrset);
}

// Each record of the lines signed on its own, as NSEC and NSEC3 records are.
Lines eachSigned(const TestZoneKey& key, const Lines& records) {
    Lines out;
    for (const std::string& record : records) {
        out = out + signedSet(key, {record});
    }
    return out;
}

// example.test.'s names as its NSEC3 chain holds them (no salt), ordered by hash, each record
// pointing at the next.
Lines nsec3Chain(const std::vector<std::pair<std::string, std::string>>& namesAndTypes, bool optOut,
                 std::uint16_t iterations = 0) {
    std::vector<std::pair<std::string, std::string>> hashed;
    for (const auto& [name, types] : namesAndTypes) {
        hashed.emplace_back(nsec3Owner(name, "example.test.", iterations), types);
    }
    std::sort(hashed.begin(), hashed.end());
    Lines records;
    for (std::size_t i = 0; i < hashed.size(); ++i) {
        const std::string& next = hashed[(i + 1) % hashed.size()].first;
        records.push_back(hashed[i].first + " 300 IN NSEC3 1 " + (optOut ? "1 " : "0 ") +
                          std::to_string(iterations) + " - " + next.substr(0, next.find('.')) +
                          " " + hashed[i].second);
    }
    return records;
}

const std::string wildcardA = "*.example.test. 300 IN A 127.0.53.80";

// The root, test. and example.test., each signed with a fresh key; test. refers to
// example.test. with its signed DS, and the walk takes the root's key as its trust anchor.
struct SignedDomain {
    TestZoneKey root{"."};
    TestZoneKey tld{"test."};
    TestZoneKey domain{"example.test."};
    ZoneContent content{"example.test.", {}, {}};
    NativeWalk walk;
    std::string anchor = root.ds() + "\n";

    SignedDomain() { content.add(domain, {domain.dnskey()}); }

    // The DNSSEC lines under example.test.'s reply for name (the root's, test.'s and
    // example.test.'s keys come first, each signed).
    Lines checkedAnswer(const std::string& name) {
        walk.net.add(resolverAddress, resolverNaming());
        ZoneContent rootZone{".", {}, {}};
        rootZone.add(root, {root.dnskey()});
        rootZone.cuts.push_back(
            {"test.",
             Lines{"test. 172800 IN NS ns1.nic.test."} + signedSet(root, {tld.ds()}),
             {"ns1.nic.test. 172800 IN A " + tldAddress}});
        walk.net.add(rootAddress, serveZone(rootZone));
        ZoneContent tldZone{"test.", {}, {}};
        tldZone.add(tld, {tld.dnskey()});
        tldZone.cuts.push_back(
            {"example.test.",
             Lines{"example.test. 172800 IN NS ns1.example.test."} + signedSet(tld, {domain.ds()}),
             {"ns1.example.test. 172800 IN A " + domainAddress}});
        walk.net.add(tldAddress, serveZone(tldZone));
        walk.net.add(domainAddress, serveZone(content));
        walk.settings.builtInTrustAnchor = anchor;
        walk.run(name);
        Lines found = dnssecLines(walk.shown());
        EXPECT_GE(found.size(), 3u) << walk.shown();
        found.erase(found.begin(), found.begin() + std::min<std::size_t>(3, found.size()));
        return found;
    }

    std::string signedLine(const std::string& what) const {
        return ";; DNSSEC: " + what + " is signed by DNSKEY " + std::to_string(domain.tag()) +
               " of example.test., whose signature holds until D";
    }
};

const std::string secureTo =
    ";; DNSSEC: secure: every link from the trust anchor (the built-in copy) to ";

Lines brokenAt(const std::string& why) {
    return {";; DNSSEC: example.test. is broken: " + why,
            ";; DNSSEC: bogus at example.test.: " + why};
}

Lines unprovedAt(const std::string& why) {
    return {";; DNSSEC: example.test. is signed, but " + why,
            ";; DNSSEC: insecure: example.test. is signed, but " + why};
}

struct Case {
    const char* name;
    std::string asked;
    // example.test.'s reply for the name asked, and its NSEC or NSEC3 records
    std::function<ZoneContent::Fixed(const TestZoneKey& domain)> reply;
    std::function<Lines(const SignedDomain&)> expected;
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SignedDomain signedDomain;
        signedDomain.content.fixed[c.asked] = c.reply(signedDomain.domain);
        const Lines found = signedDomain.checkedAnswer(c.asked.substr(0, c.asked.size() - 1));
        EXPECT_EQ(found, c.expected(signedDomain)) << c.name << "\n" << signedDomain.walk.shown();
    }
}

// example.test. by NSEC: the apex, the wildcard (A), web (A) and www (an alias of web).
const Lines nsecChain = {
    "example.test. 300 IN NSEC *.example.test. NS SOA RRSIG NSEC DNSKEY",
    "*.example.test. 300 IN NSEC web.example.test. A RRSIG NSEC",
    "web.example.test. 300 IN NSEC www.example.test. A RRSIG NSEC",
    "www.example.test. 300 IN NSEC example.test. CNAME RRSIG NSEC",
};
// The same names by NSEC3.
const std::vector<std::pair<std::string, std::string>> nsec3Names = {
    {"example.test.", "NS SOA RRSIG DNSKEY NSEC3PARAM"},
    {"*.example.test.", "A RRSIG"},
    {"web.example.test.", "A RRSIG"},
    {"www.example.test.", "CNAME RRSIG"},
};

TEST(NativeTraceDnssecAnswers, AWildcardsAnswerHoldsOnlyWithTheProofThatNoCloserNameExists) {
    const std::string wildcardOf = " is an answer of the wildcard *.example.test.";
    const std::vector<Case> cases = {
        {"proved by NSEC", "x.example.test.",
         [](const TestZoneKey& k) {
             // www's record runs round to the apex past x.
             return ZoneContent::Fixed{0, wildcardAnswer(k, {wildcardA}, "x.example.test."),
                                       eachSigned(k, {nsecChain[3]})};
         },
         [&](const SignedDomain& d) {
             return Lines{d.signedLine("x.example.test. A"),
                          ";; DNSSEC: x.example.test. A" + wildcardOf +
                              ": NSEC of example.test. proves that no closer name exists",
                          secureTo + "x.example.test. A holds"};
         }},
        {"without the proof", "x.example.test.",
         [](const TestZoneKey& k) {
             return ZoneContent::Fixed{0, wildcardAnswer(k, {wildcardA}, "x.example.test."), {}};
         },
         [&](const SignedDomain& d) {
             return Lines{d.signedLine("x.example.test. A")} +
                    brokenAt("x.example.test. A" + wildcardOf +
                             ", and no NSEC or NSEC3 record proves that no closer name exists");
         }},
        // A forged answer for web, which exists: the record shown runs from the wildcard to
        // web and covers nothing between them.
        {"for a name that exists", "web.example.test.",
         [](const TestZoneKey& k) {
             return ZoneContent::Fixed{0, wildcardAnswer(k, {wildcardA}, "web.example.test."),
                                       eachSigned(k, {nsecChain[1]})};
         },
         [&](const SignedDomain& d) {
             return Lines{d.signedLine("web.example.test. A")} +
                    brokenAt("web.example.test. A" + wildcardOf +
                             ", and the NSEC or NSEC3 records of example.test. do not prove that "
                             "no closer name exists");
         }},
        {"two labels below, proved by NSEC3", "x.y.example.test.",
         [](const TestZoneKey& k) {
             return ZoneContent::Fixed{0, wildcardAnswer(k, {wildcardA}, "x.y.example.test."),
                                       eachSigned(k, nsec3Chain(nsec3Names, false))};
         },
         [&](const SignedDomain& d) {
             return Lines{d.signedLine("x.y.example.test. A"),
                          ";; DNSSEC: x.y.example.test. A" + wildcardOf +
                              ": NSEC3 of example.test. proves that no closer name exists",
                          secureTo + "x.y.example.test. A holds"};
         }},
        {"an NSEC3 range with opt-out", "x.y.example.test.",
         [](const TestZoneKey& k) {
             return ZoneContent::Fixed{0, wildcardAnswer(k, {wildcardA}, "x.y.example.test."),
                                       eachSigned(k, nsec3Chain(nsec3Names, true))};
         },
         [&](const SignedDomain& d) {
             return Lines{d.signedLine("x.y.example.test. A")} +
                    unprovedAt(
                        "x.y.example.test. A, an answer of the wildcard *.example.test., "
                        "rests on an NSEC3 range with opt-out, which may hold unsigned "
                        "names");
         }},
    };
    runCases(cases);
}

TEST(NativeTraceDnssecAnswers, NoDataAndNxdomainAreProvedAgainstTheWildcard) {
    // The wildcard holds only TXT here.
    const Lines txtChain = {
        "example.test. 300 IN NSEC *.example.test. NS SOA RRSIG NSEC DNSKEY",
        "*.example.test. 300 IN NSEC www.example.test. TXT RRSIG NSEC",
        "www.example.test. 300 IN NSEC example.test. A RRSIG NSEC",
    };
    const std::string noA = "x.example.test. has no A record";
    const std::string noX = "x.example.test. does not exist";
    const auto proved = [](const std::string& claim, const std::string& by) {
        return [=](const SignedDomain&) {
            return Lines{";; DNSSEC: " + claim + ": proved by " + by + " of example.test.",
                         secureTo + "the proof that " + claim + " holds"};
        };
    };
    const std::vector<Case> cases = {
        {"a wildcard's no data by NSEC", "x.example.test.",
         [&](const TestZoneKey& k) {
             return ZoneContent::Fixed{0, {}, eachSigned(k, {txtChain[1], txtChain[2]})};
         },
         proved(noA, "NSEC")},
        // Without the record that runs past x, x may exist with an A record of its own.
        {"a wildcard's no data without the proof that the name does not exist", "x.example.test.",
         [&](const TestZoneKey& k) {
             return ZoneContent::Fixed{0, {}, eachSigned(k, {txtChain[1]})};
         },
         [&](const SignedDomain&) {
             return brokenAt("the NSEC or NSEC3 records of example.test. do not prove that " + noA);
         }},
        {"a wildcard's no data by NSEC3", "x.example.test.",
         [&](const TestZoneKey& k) {
             return ZoneContent::Fixed{
                 0,
                 {},
                 eachSigned(k,
                            nsec3Chain({nsec3Names[0], {"*.example.test.", "TXT RRSIG"}}, false))};
         },
         proved(noA, "NSEC3")},
        // The wildcard answers x: a denial of x, whatever its records, is forged (ldns's own
        // proof took the wildcard's record for one that covers the wildcard).
        {"NXDOMAIN where the wildcard answers, by NSEC3", "x.example.test.",
         [&](const TestZoneKey& k) {
             return ZoneContent::Fixed{
                 dnsRcode::nxDomain, {}, eachSigned(k, nsec3Chain(nsec3Names, false))};
         },
         [&](const SignedDomain&) {
             return brokenAt("the NSEC or NSEC3 records of example.test. do not prove that " + noX);
         }},
        {"NXDOMAIN where the wildcard answers, by NSEC", "x.example.test.",
         [&](const TestZoneKey& k) {
             return ZoneContent::Fixed{
                 dnsRcode::nxDomain, {}, eachSigned(k, {nsecChain[0], nsecChain[3]})};
         },
         [&](const SignedDomain&) {
             return brokenAt("the NSEC or NSEC3 records of example.test. do not prove that " + noX);
         }},
        // www has an A record; the wildcard's record, shown as www's own, would deny it.
        {"no data from the wildcard's record shown as the name's own", "www.example.test.",
         [&](const TestZoneKey& k) {
             return ZoneContent::Fixed{
                 0, {}, wildcardAnswer(k, {txtChain[1]}, "www.example.test.")};
         },
         [&](const SignedDomain&) {
             return brokenAt(
                 "the RRSIG of www.example.test. NSEC was made over a wildcard's record");
         }},
        {"NXDOMAIN by NSEC3 of more iterations than the walk computes", "x.example.test.",
         [&](const TestZoneKey& k) {
             return ZoneContent::Fixed{
                 dnsRcode::nxDomain,
                 {},
                 eachSigned(k, nsec3Chain({nsec3Names[0]}, false, maxNsec3Iterations + 1))};
         },
         [&](const SignedDomain&) {
             return unprovedAt("that " + noX +
                               " is left unproved: NSEC3 with more than 150 iterations");
         }},
    };
    runCases(cases);
}

TEST(NativeTraceDnssecAnswers, EachRrsetAlongTheAliasesIsCheckedByItsZone) {
    const std::string alias = "www.example.test. 300 IN CNAME web.example.test.";
    const std::string target = "web.example.test. 300 IN A 127.0.53.81";
    const std::vector<Case> cases = {
        {"an alias and its target in the zone", "www.example.test.",
         [&](const TestZoneKey& k) {
             return ZoneContent::Fixed{0, signedSet(k, {alias}) + signedSet(k, {target}), {}};
         },
         [&](const SignedDomain& d) {
             return Lines{d.signedLine("www.example.test. CNAME"),
                          d.signedLine("web.example.test. A"),
                          secureTo + "www.example.test. CNAME and web.example.test. A holds"};
         }},
        {"the target's record changed after it was signed", "www.example.test.",
         [&](const TestZoneKey& k) {
             Lines target99 = signedSet(k, {target});
             target99.front() = "web.example.test. 300 IN A 127.0.53.99";
             return ZoneContent::Fixed{0, signedSet(k, {alias}) + target99, {}};
         },
         [&](const SignedDomain& d) {
             return Lines{d.signedLine("www.example.test. CNAME")} +
                    brokenAt("the signature of web.example.test. A does not verify");
         }},
        {"the target without a signature", "www.example.test.",
         [&](const TestZoneKey& k) {
             return ZoneContent::Fixed{0, signedSet(k, {alias}) + Lines{target}, {}};
         },
         [&](const SignedDomain& d) {
             return Lines{d.signedLine("www.example.test. CNAME")} +
                    brokenAt("web.example.test. A comes without an RRSIG");
         }},
        // The target in another zone is that zone's to sign: it is named and not judged.
        {"a target outside the zone", "www.example.test.",
         [&](const TestZoneKey& k) {
             const TestZoneKey other("other.test.");
             return ZoneContent::Fixed{
                 0,
                 signedSet(k, {"www.example.test. 300 IN CNAME www.other.test."}) +
                     signedSet(other, {"www.other.test. 300 IN A 127.0.53.82"}),
                 {}};
         },
         [&](const SignedDomain& d) {
             const std::string outside =
                 "www.other.test. A lies outside example.test. and is not judged by its keys";
             return Lines{d.signedLine("www.example.test. CNAME"), ";; DNSSEC: " + outside,
                          secureTo + "www.example.test. CNAME holds; " + outside};
         }},
        {"an alias to a name the wildcard answers", "www.example.test.",
         [&](const TestZoneKey& k) {
             return ZoneContent::Fixed{
                 0,
                 signedSet(k, {"www.example.test. 300 IN CNAME x.example.test."}) +
                     wildcardAnswer(k, {wildcardA}, "x.example.test."),
                 eachSigned(k, {nsecChain[3]})};
         },
         [&](const SignedDomain& d) {
             return Lines{d.signedLine("www.example.test. CNAME"),
                          d.signedLine("x.example.test. A"),
                          ";; DNSSEC: x.example.test. A is an answer of the wildcard "
                          "*.example.test.: NSEC of example.test. proves that no closer name "
                          "exists",
                          secureTo + "www.example.test. CNAME and x.example.test. A holds"};
         }},
    };
    runCases(cases);
}

}  // namespace
}  // namespace tessaly
