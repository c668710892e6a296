// Every sentence the chain of trust writes after ";; DNSSEC: ", in one table. As drill marks
// each link of a chain of trust with one of a few fixed signs, each sentence here carries one
// of four: secure, insecure, bogus, indeterminate. A sentence that ends the chain also says
// what is written of each later zone (past a stop) and the walk's verdict.
#pragma once

#include <string>
#include <string_view>

namespace tessaly {

enum class TrustSign { secure, insecure, bogus, indeterminate };

// The word of a sign, as the verdict begins with it: "secure", "insecure", "bogus",
// "indeterminate".
std::string_view trustSignWord(TrustSign sign);

enum class TrustLine {
    anchorMatches,   // the root's keys, matched by the trust anchor
    dsMatches,       // a zone's keys, matched by its parent's DS
    rrsetSigned,     // an RRset of the answer, signed by the keys of its zone; the last one ends
                     // the chain secure
    wildcardProved,  // an RRset answered by a wildcard, and the proof that no closer name exists
    answerInPart,    // the answer's RRsets of the zone hold, one outside it is not judged: the
                     // chain ends secure for those it names
    absenceProved,   // a name or type that does not exist, proved: the chain ends secure
    notSigned,       // the chain ends at a zone proved unsigned
    notAccepted,     // the chain ends at a zone signed only with algorithms the walk refuses
    leftUnproved,    // the chain ends at a signed zone whose proof the walk does not take
    broken,          // the chain ends at a zone where a check failed
    notChecked,      // the chain ends at a zone the walk could not check
    unfinished,      // the walk ended before the chain did (a verdict only)
};

// What a sentence names; each uses some of these, as {zone}, {subject}, ... in its words.
struct TrustFacts {
    std::string zone{};      // the zone the link is about, or whose keys signed
    std::string subject{};   // what was checked: "www.example.com. A", "x.example. does not exist"
    std::string why{};       // why the chain ended there
    std::string witness{};   // the record of the trust anchor that matched: "DS 20326"
    std::string source{};    // where the trust anchor comes from: a path, or "the built-in copy"
    std::string parent{};    // the zone whose DS matched
    std::string ds{};        // that DS's key tag
    std::string key{};       // the key tag of the DNSKEY whose signature holds
    std::string until{};     // the date that signature holds until
    std::string proof{};     // how an absence was proved: "NSEC", "NSEC3 with opt-out", ...
    std::string wildcard{};  // the wildcard that answered: "*.example.com."
    std::string outside{};   // the RRsets of the answer outside the zone: "www.example.net. A"
};

struct TrustLineWords {
    TrustLine line;
    TrustSign sign;
    std::string_view link;     // the sentence under the link's block
    std::string_view below;    // past a stop here: each later zone's and the data's sentence
    std::string_view verdict;  // the walk's verdict when the chain ends here
};

// clang-format off
inline constexpr TrustLineWords trustLineTable[] = {
    {TrustLine::anchorMatches, TrustSign::secure,
     "{zone} is signed: {witness} of the trust anchor ({source}) matches DNSKEY {key}, whose "
     "signature holds until {until}",
     "", ""},
    {TrustLine::dsMatches, TrustSign::secure,
     "{zone} is signed: DS {ds} at {parent} matches DNSKEY {key}, whose signature holds until "
     "{until}",
     "", ""},
    {TrustLine::rrsetSigned, TrustSign::secure,
     "{subject} is signed by DNSKEY {key} of {zone}, whose signature holds until {until}",
     "",
     "secure: every link from the trust anchor ({source}) to {subject} holds"},
    {TrustLine::wildcardProved, TrustSign::secure,
     "{subject} is an answer of the wildcard {wildcard}: {proof} of {zone} proves that no closer "
     "name exists",
     "", ""},
    {TrustLine::answerInPart, TrustSign::secure,
     "{outside} lies outside {zone} and is not judged by its keys",
     "",
     "secure: every link from the trust anchor ({source}) to {subject} holds; {outside} lies "
     "outside {zone} and is not judged by its keys"},
    {TrustLine::absenceProved, TrustSign::secure,
     "{subject}: proved by {proof} of {zone}",
     "",
     "secure: every link from the trust anchor ({source}) to the proof that {subject} holds"},
    {TrustLine::notSigned, TrustSign::insecure,
     "{zone} is not signed: {why}",
     "{subject} is not checked: it lies below the unsigned delegation to {zone}",
     "insecure: {zone} is not signed: {why}"},
    {TrustLine::notAccepted, TrustSign::insecure,
     "{zone} is signed with algorithms this walk does not accept: {why}",
     "{subject} is not checked: it lies below {zone}, signed with algorithms this walk does not "
     "accept",
     "insecure: {zone} is signed with algorithms this walk does not accept: {why}"},
    {TrustLine::leftUnproved, TrustSign::insecure,
     "{zone} is signed, but {why}",
     "{subject} is not checked: what {zone} says of it is left unproved",
     "insecure: {zone} is signed, but {why}"},
    {TrustLine::broken, TrustSign::bogus,
     "{zone} is broken: {why}",
     "{subject} is not checked: the chain of trust broke at {zone}",
     "bogus at {zone}: {why}"},
    {TrustLine::notChecked, TrustSign::indeterminate,
     "{zone} is not checked: {why}",
     "{subject} is not checked: the chain of trust was left unchecked at {zone}",
     "indeterminate at {zone}: {why}"},
    {TrustLine::unfinished, TrustSign::indeterminate,
     "", "",
     "indeterminate: the trace ended before an answer"},
};
// clang-format on

TrustSign trustSign(TrustLine line);

// The sentence of a link, "DNSSEC: ..." ("the name ..." when the facts would begin it with the
// word of a sign: only the verdict begins so).
std::string trustLinkLine(TrustLine line, const TrustFacts& facts);

// The sentence of subject, a zone or the data past the stop where the chain ended.
std::string trustBelowLine(TrustLine end, const TrustFacts& facts, const std::string& subject);

// The verdict of a walk whose chain ended at that sentence, "DNSSEC: <sign> ...".
std::string trustVerdict(TrustLine end, const TrustFacts& facts);

}  // namespace tessaly
