#include "trace/trust_lines.h"

#include <utility>

namespace tessaly {
namespace {

const TrustLineWords& wordsOf(TrustLine line) {
    for (const TrustLineWords& words : trustLineTable) {
        if (words.line == line) {
            return words;
        }
    }
    return trustLineTable[std::size(trustLineTable) - 1];
}

// The facts by the names the words give them.
constexpr std::pair<std::string_view, std::string TrustFacts::*> factNames[] = {
    {"zone", &TrustFacts::zone},
    {"subject", &TrustFacts::subject},
    {"why", &TrustFacts::why},
    {"witness", &TrustFacts::witness},
    {"source", &TrustFacts::source},
    {"parent", &TrustFacts::parent},
    {"ds", &TrustFacts::ds},
    {"key", &TrustFacts::key},
    {"until", &TrustFacts::until},
    {"proof", &TrustFacts::proof},
    {"wildcard", &TrustFacts::wildcard},
    {"outside", &TrustFacts::outside},
};

// The words with each {name} replaced by that fact; a name that is no fact stays as it is.
std::string filled(std::string_view words, const TrustFacts& facts) {
    std::string out;
    while (!words.empty()) {
        const std::size_t open = words.find('{');
        const std::size_t close = words.find('}', open);
        if (open == std::string_view::npos || close == std::string_view::npos) {
            out += words;
            break;
        }
        out += words.substr(0, open);
        const std::string_view name = words.substr(open + 1, close - open - 1);
        bool known = false;
        for (const auto& [factName, member] : factNames) {
            if (factName == name) {
                out += facts.*member;
                known = true;
            }
        }
        if (!known) {
            out += words.substr(open, close - open + 1);
        }
        words.remove_prefix(close + 1);
    }
    return out;
}

// A sentence that is no verdict. Only the verdict has the word of a sign right after
// "DNSSEC: ", so a name whose first label is such a word (.secure is a TLD) is introduced as a
// name.
std::string sentence(const std::string& text) {
    for (const TrustSign sign :
         {TrustSign::secure, TrustSign::insecure, TrustSign::bogus, TrustSign::indeterminate}) {
        const std::string word = std::string(trustSignWord(sign)) + ".";
        if (text.rfind(word, 0) == 0) {
            return "DNSSEC: the name " + text;
        }
    }
    return "DNSSEC: " + text;
}

}  // namespace

std::string_view trustSignWord(TrustSign sign) {
    switch (sign) {
        case TrustSign::secure:
            return "secure";
        case TrustSign::insecure:
            return "insecure";
        case TrustSign::bogus:
            return "bogus";
        case TrustSign::indeterminate:
            break;
    }
    return "indeterminate";
}

TrustSign trustSign(TrustLine line) {
    return wordsOf(line).sign;
}

std::string trustLinkLine(TrustLine line, const TrustFacts& facts) {
    return sentence(filled(wordsOf(line).link, facts));
}

std::string trustBelowLine(TrustLine end, const TrustFacts& facts, const std::string& subject) {
    TrustFacts below = facts;
    below.subject = subject;
    return sentence(filled(wordsOf(end).below, below));
}

std::string trustVerdict(TrustLine end, const TrustFacts& facts) {
    return "DNSSEC: " + filled(wordsOf(end).verdict, facts);
}

}  // namespace tessaly
