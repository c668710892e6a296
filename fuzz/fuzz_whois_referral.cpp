// The readers of WHOIS answers on any bytes: IANA's referral, a refusal, a registrar line,
// ARIN's referral and the text a fetched answer shows. No crash; a server named only when it
// is a plausible host name in lower case, with neither blanks, control bytes nor a final dot,
// that stands in the answer (in any letter case); no refusal of an answer with registration
// data; a shown answer without a zero byte or a line feed that no CR comes before.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/show_bytes.h"
#include "text/ascii.h"
#include "whois/host_names.h"
#include "whois/whois_answer.h"
#include "whois/whois_protocol.h"

using namespace tessaly;
using tessaly::testing::showBytes;

namespace {

// A host a reader names: plausible, lower case, no final dot, and in the answer.
void checkHost(std::string_view what, const std::string& host, std::string_view answer) {
    const bool shapeOk = isPlausibleHostName(host) && host.back() != '.' &&
                         asciiLowered(host) == host &&
                         host.find_first_of(std::string(" \t\r\n\0", 5)) == std::string::npos;
    if (!shapeOk || asciiLowered(answer).find(host) == std::string::npos) {
        std::fprintf(stderr, "%.*s %s\nanswer %s\n", static_cast<int>(what.size()), what.data(),
                     showBytes(host).c_str(), showBytes(answer).c_str());
        std::abort();
    }
}

void fail(const char* what, std::string_view answer) {
    std::fprintf(stderr, "%s\nanswer %s\n", what, showBytes(answer).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    if (const auto server = ianaNamedServer(answer)) {
        checkHost("referred server", *server, answer);
    }
    const RegistrarServerLine registrar = registrarServerIn(answer);
    if (!registrar.host.empty()) {
        checkHost("registrar server", registrar.host, answer);
    }
    if (registrar.present && registrar.host.empty() == registrar.whyNot.empty()) {
        fail("a registrar line with both a host and a reason, or neither", answer);
    }
    if (const auto referral = arinReferralIn(answer)) {
        checkHost("referral server", referral->host, answer);
        if (referral->port < 0 || referral->port > 65535) {
            fail("referral port out of range", answer);
        }
    }
    if (holdsRegistrationData(answer) && refusalIn(answer)) {
        fail("registration data taken as a refusal", answer);
    }
    const Text shown = fetchedAnswerText(answer);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\0' || (shown[i] == '\n' && (i == 0 || shown[i - 1] != '\r'))) {
            fail("a shown answer with a zero byte or a bare line feed", answer);
        }
    }
    return 0;
}
