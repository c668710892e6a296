// How the work of every routine that reads a response body grows with the body, on inputs
// built to be costly for it: 64 KiB to 16 MiB in steps of four (1 KiB to 64 KiB for DNS
// replies, which cannot be larger). Each input is built once, before its timing starts.
//
//   build-bench/bench/tessaly_bench --benchmark_filter=growth
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/dns_message.h"
#include "support/costly_pages.h"
#include "text/codepage.h"
#include "text/extract.h"
#include "text/strip_tags.h"
#include "text/text.h"
#include "trace/trace_services.h"
#include "whois/rdap_answer.h"
#include "whois/rdap_bootstrap.h"
#include "whois/web_whois.h"
#include "whois/whois_answer.h"
#include "whois/whois_protocol.h"

namespace tessaly {
namespace {

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

using Builder = std::function<std::string(std::size_t)>;

// Each builder's input of each size, built on first use.
const std::string& inputOf(const char* name, const Builder& build, std::int64_t size) {
    static std::map<std::pair<std::string, std::int64_t>, std::string> inputs;
    auto key = std::make_pair(std::string(name), size);
    auto it = inputs.find(key);
    if (it == inputs.end()) {
        it = inputs.emplace(key, build(static_cast<std::size_t>(size))).first;
    }
    return it->second;
}

// piece repeated up to about size bytes.
std::string repeated(std::string_view piece, std::size_t size) {
    std::string out;
    out.reserve(size + piece.size());
    while (out.size() < size) {
        out += piece;
    }
    return out;
}

// ---- the inputs ----------------------------------------------------------------------

// An ordinary page of tags and GBK text, a tag every 52 bytes or so.
std::string tagSoup(std::size_t size) {
    static const char* const tags[] = {
        "<td>", "</td>", "<br />", "<b>", "</b>", "<B>", "<a href=\"http://example.com/\">",
        "</a>"};
    std::string page;
    std::uint64_t x = 88172645463325252ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    while (page.size() < size) {
        page += tags[next() % 8];
        for (std::size_t i = 0, n = 24 + next() % 41; i < n; i += 2) {
            page += next() % 3 == 0 ? "\xB2\xE9" : "ab";
        }
    }
    return page;
}

std::string nestedSoup(std::size_t size) {
    return "<a<b>" + tagSoup(size);
}

std::string openRunPage(std::size_t size) {
    return testing::openRun(size);
}

std::string retaggedRunsPage(std::size_t size) {
    return testing::retaggedRuns(size);
}

// Many start markers before one end marker: every start marker opens a piece that runs to
// the same end marker.
std::string startMarkersThenEnd(std::size_t size) {
    return repeated("hostnames.focus", size) + "</pre>";
}

// Start markers and never an end marker.
std::string startMarkersOnly(std::size_t size) {
    return repeated("<pre>", size);
}

// Empty pre blocks: one piece each.
std::string emptyBlocks(std::size_t size) {
    return repeated("<pre></pre>", size);
}

// A marker that almost matches everywhere.
std::string nearMisses(std::size_t size) {
    return repeated("Trace DNS Delegatio", size);
}

// Lead bytes only: every byte might begin a character, half of them do.
std::string leadBytes(std::size_t size) {
    return std::string(size, '\xB0');
}

std::string lineFeeds(std::size_t size) {
    return std::string(size, '\n');
}

// Overlapping pre blocks whose pieces add up to far more than the body.
std::string overlappingBlocks(std::size_t size) {
    return repeated("<pre>", size) + "x</pre>";
}

std::string chineseUtf8(std::size_t size) {
    return repeated("\xE6\x9F\xA5\xE8\xAF\xA2 whois ", size);  // 查询
}

// Characters GBK lacks (an emoji).
std::string emojiUtf8(std::size_t size) {
    return repeated("\xF0\x9F\x98\x80", size);
}

std::string malformedUtf8(std::size_t size) {
    return std::string(size, '\xFF');
}

// A letter and a run of combining acute accents.
std::string combiningRun(std::size_t size) {
    std::string text = "e";
    text += repeated("\xCC\x81", size);
    return text;
}

std::string gbkText(std::size_t size) {
    return repeated("\xB2\xE9\xD1\xAF whois ", size);
}

std::string invalidGbk(std::size_t size) {
    return std::string(size, '\xFF');
}

// An RDAP domain answer with n name servers.
std::string rdapNameServers(std::size_t size) {
    std::string json = R"({"objectClassName":"domain","ldhName":"example.dev","nameservers":[)";
    for (std::size_t i = 0; json.size() < size; ++i) {
        json += (i == 0 ? "" : ",") +
                std::string(R"({"objectClassName":"nameserver","ldhName":"ns)") +
                std::to_string(i) + R"(.example.dev"})";
    }
    return json + "]}";
}

// An RDAP answer nested far deeper than any answer is.
std::string rdapDeep(std::size_t size) {
    const std::size_t depth = (size - 60) / 2;
    return R"({"objectClassName":"domain","x":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
}

// An RDAP answer of many entities, each with a vCard.
std::string rdapEntities(std::size_t size) {
    std::string json = R"({"objectClassName":"domain","ldhName":"example.dev","entities":[)";
    for (std::size_t i = 0; json.size() < size; ++i) {
        json += (i == 0 ? "" : ",") +
                std::string(R"({"roles":["technical","administrative"],"vcardArray":["vcard",[)"
                            R"(["fn",{},"text","Name )") +
                std::to_string(i) +
                R"("],["org",{},"text","Org"],["email",{},"text","a@example.dev"],)"
                R"(["adr",{"cc":"DE"},"text",["","","","","","",""]]]]})";
    }
    return json + "]}";
}

// A bootstrap registry of one service: half the body names, half the body base URLs. Every
// name maps to every base.
std::string rdapBootstrapSquare(std::size_t size) {
    std::string names, bases;
    for (std::size_t i = 0; names.size() < size / 2; ++i) {
        names += (i == 0 ? "\"n" : ",\"n") + std::to_string(i) + "\"";
    }
    for (std::size_t i = 0; bases.size() < size / 2; ++i) {
        bases += (i == 0 ? "\"https://r" : ",\"https://r") + std::to_string(i) + "/\"";
    }
    return R"({"services":[[[)" + names + "],[" + bases + "]]]}";
}

// An answer of IANA's without "refer:" or "whois:": read to its end twice.
std::string ianaWithoutServer(std::size_t size) {
    return repeated("remarks:        Registration information: http://www.example.org\n", size);
}

// One line, all blanks but for a colon at its end.
std::string ianaBlankLine(std::size_t size) {
    return std::string(size, ' ') + ":";
}

// A DNS reply whose question name has 120 labels and whose records each name it by a
// compression pointer: every record's owner is read label by label.
std::string dnsPointerChains(std::size_t size) {
    std::string wire = {0x12, 0x34, static_cast<char>(0x84), 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 120; ++i) {
        wire +=
            "\x01"
            "a";
    }
    wire += std::string("\0\0\x01\0\x01", 5);
    std::uint16_t count = 0;
    const std::string record =
        std::string("\xC0\x0C\0\x01\0\x01\0\0\x0E\x10\0\x04\x7F\0\0\x01", 16);
    while (wire.size() + record.size() <= size && count < 0xFFFF) {
        wire += record;
        ++count;
    }
    wire[6] = static_cast<char>(count >> 8);
    wire[7] = static_cast<char>(count & 0xFF);
    return wire;
}

// ---- the routines ----------------------------------------------------------------------

struct Routine {
    const char* name;
    Builder build;
    std::function<void(const std::string&)> run;
};

void sink(std::size_t n) {
    benchmark::DoNotOptimize(n);
}

// A WHOIS answer of one long line that nearly holds a refusal phrase again and again.
std::string nearRefusalLine(std::size_t size) {
    return repeated("No matc NOT FOUN TLD is not supporte ", size);
}

// Many lines whose keys nearly name a part of a registration or the registrar's server.
std::string nearRegistrationKeys(std::size_t size) {
    return repeated("Registrar WHOIS Serve: whois.example.net\nDomain Nam:\n  indented\n", size);
}

// Chinese in UTF-8 with a bare LF every few characters, as a fetched answer.
std::string chineseLines(std::size_t size) {
    return repeated("\xE4\xB8\xAD\xE6\x96\x87: \xE6\xB3\xA8\xE5\x86\x8C\n", size);
}

const std::vector<Routine>& routines() {
    static const std::vector<Routine> all = {
        {"stripTags/flat soup", tagSoup, [](const std::string& s) { sink(stripTags(s)->size()); }},
        {"stripTags/nested soup", nestedSoup,
         [](const std::string& s) { sink(stripTags(s)->size()); }},
        {"stripTags/open run", openRunPage,
         [](const std::string& s) { sink(stripTags(s).value_or("").size()); }},
        {"stripTags/retagged runs", retaggedRunsPage,
         [](const std::string& s) { sink(stripTags(s).value_or("").size()); }},
        {"extractFirstBetween/start markers then end", startMarkersThenEnd,
         [](const std::string& s) {
             sink(extractFirstBetween(s, "hostnames.focus", "</pre>").size());
         }},
        {"extractBetween/start markers only", startMarkersOnly,
         [](const std::string& s) {
             TextList pieces;
             sink(extractBetween(s, "<pre>", "</pre>", pieces).size());
         }},
        {"extractBetween/empty blocks", emptyBlocks,
         [](const std::string& s) {
             TextList pieces;
             extractBetween(s, "<pre>", "</pre>", pieces);
             sink(pieces.size());
         }},
        {"findText ignoring case/near misses", nearMisses,
         [](const std::string& s) {
             sink(static_cast<std::size_t>(findText(s, "Trace DNS Delegation", 1, true)));
         }},
        {"findText ignoring case/lead bytes", leadBytes,
         [](const std::string& s) {
             sink(static_cast<std::size_t>(findText(s, "\xB0\xB0x", 1, true)));
         }},
        {"replaceText/LF to CR LF, all LF", lineFeeds,
         [](const std::string& s) { sink(replaceText(s, "\n", "\r\n", true).size()); }},
        {"replaceText/near misses", nearMisses,
         [](const std::string& s) {
             sink(replaceText(s, "Trace DNS Delegation", "", true).size());
         }},
        {"webWhoisServiceA/overlapping pre blocks", overlappingBlocks,
         [](const std::string& s) { sink(webWhoisServiceAResult(s).size()); }},
        {"webWhoisServiceA/empty pre blocks", emptyBlocks,
         [](const std::string& s) { sink(webWhoisServiceAResult(s).size()); }},
        {"utf8ToLocalText/Chinese", chineseUtf8,
         [](const std::string& s) { sink(utf8ToLocalText(s).size()); }},
        {"utf8ToLocalText/characters GBK lacks", emojiUtf8,
         [](const std::string& s) { sink(utf8ToLocalText(s).size()); }},
        {"utf8ToLocalText/malformed", malformedUtf8,
         [](const std::string& s) { sink(utf8ToLocalText(s).size()); }},
        {"utf8ToLocalText/combining run", combiningRun,
         [](const std::string& s) { sink(utf8ToLocalText(s).size()); }},
        {"boxTextToUtf8/GBK text", gbkText,
         [](const std::string& s) { sink(boxTextToUtf8(s).size()); }},
        {"boxTextToUtf8/invalid GBK", invalidGbk,
         [](const std::string& s) { sink(boxTextToUtf8(s).size()); }},
        {"utf8ToBoxText/characters GBK lacks", emojiUtf8,
         [](const std::string& s) { sink(utf8ToBoxText(s).size()); }},
        {"utf8ToBoxText/malformed", malformedUtf8,
         [](const std::string& s) { sink(utf8ToBoxText(s).size()); }},
        {"readRdapAnswer/name servers", rdapNameServers,
         [](const std::string& s) {
             sink(readRdapAnswer(s, 200, "https://r/domain/example.dev", "example.dev",
                                 "example.dev")
                      .text.size());
         }},
        {"readRdapAnswer/entities", rdapEntities,
         [](const std::string& s) {
             sink(readRdapAnswer(s, 200, "https://r/domain/example.dev", "example.dev",
                                 "example.dev")
                      .text.size());
         }},
        {"readRdapAnswer/nested too deep", rdapDeep,
         [](const std::string& s) {
             sink(readRdapAnswer(s, 200, "https://r/domain/example.dev", "example.dev",
                                 "example.dev")
                      .why.size());
         }},
        {"parseRdapBootstrap/every name to every base", rdapBootstrapSquare,
         [](const std::string& s) { sink(parseRdapBootstrap(s).has_value()); }},
        {"ianaNamedServer/no server line", ianaWithoutServer,
         [](const std::string& s) { sink(ianaNamedServer(s).has_value()); }},
        {"ianaNamedServer/one blank line", ianaBlankLine,
         [](const std::string& s) { sink(ianaNamedServer(s).has_value()); }},
        {"refusalIn/one long line of near misses", nearRefusalLine,
         [](const std::string& s) { sink(refusalIn(s).has_value()); }},
        {"refusalIn/near registration keys", nearRegistrationKeys,
         [](const std::string& s) { sink(refusalIn(s).has_value()); }},
        {"registrarServerIn/near registration keys", nearRegistrationKeys,
         [](const std::string& s) { sink(registrarServerIn(s).present); }},
        {"arinReferralIn/near registration keys", nearRegistrationKeys,
         [](const std::string& s) { sink(arinReferralIn(s).has_value()); }},
        {"fetchedAnswerText/Chinese lines", chineseLines,
         [](const std::string& s) { sink(fetchedAnswerText(s).size()); }},
        {"fetchedAnswerText/bare line feeds", lineFeeds,
         [](const std::string& s) { sink(fetchedAnswerText(s).size()); }},
        {"traceServiceBResult/open run", openRunPage,
         [](const std::string& s) {
             sink(traceServiceBResult("hostnames.focus" + s + "</pre>").has_value());
         }},
    };
    return all;
}

void runRoutine(benchmark::State& state, const Routine& routine) {
    const std::string& input = inputOf(routine.name, routine.build, state.range(0));
    for (auto _ : state) {
        routine.run(input);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void dnsPointerChainsBench(benchmark::State& state) {
    const std::string& wire = inputOf("dns", dnsPointerChains, state.range(0));
    std::size_t records = 0;
    for (auto _ : state) {
        const auto reply =
            parseDnsReply(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size());
        records = reply ? reply->answer.size() : 0;
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

const bool registered = [] {
    for (const Routine& routine : routines()) {
        auto* b = benchmark::RegisterBenchmark((std::string("growth/") + routine.name).c_str(),
                                               runRoutine, routine);
        b->Unit(benchmark::kMillisecond)->MinTime(0.2);
        for (std::int64_t size = 64 * KiB; size <= 16 * MiB; size *= 4) {
            b->Arg(size);
        }
    }
    auto* dns =
        benchmark::RegisterBenchmark("growth/parseDnsReply/pointer chains", dnsPointerChainsBench);
    dns->Unit(benchmark::kMicrosecond)->MinTime(0.2);
    for (std::int64_t size = KiB; size <= 64 * KiB; size *= 4) {
        dns->Arg(std::min<std::int64_t>(size, 65535));
    }
    return true;
}();

}  // namespace
}  // namespace tessaly
