// The four delegation trace services of the trace chain, asked in the order A, B, C, D.
// Each step only reads the domain and sets the whole output box once, at its end: the
// trace it cut out of the service's reply, or the failure text.
#pragma once

#include <optional>
#include <string_view>

#include "lookup/step.h"
#include "text/text.h"

namespace tessaly {

// A: a JSON dig trace over HTTPS (one POST).
void traceServiceA(Text& domain, LookupContext& context);
// B: a dig web interface answering with an HTML page (one GET).
void traceServiceB(Text& domain, LookupContext& context);
// C: a dig page answering with an HTML page (one POST).
void traceServiceC(Text& domain, LookupContext& context);
// D: an ASP.NET delegation-trace page, two postbacks per attempt, at most six attempts.
void traceServiceD(Text& domain, LookupContext& context);

// What each step makes of a reply body: the text it writes into the output box.
Text traceServiceAResult(const Bytes& body);
// nullopt when the trace's tags were too costly to strip (stripTags gave up): the step then
// fails as when its service fails, and writes "未知".
std::optional<Text> traceServiceBResult(const Bytes& body);
Text traceServiceCResult(const Bytes& body);

// Service D: the view state cut out of an attempt's first reply ("未知" when it has none).
Text traceServiceDViewState(const Bytes& firstReply);

// Service D: what an attempt makes of its second reply.
struct TraceServiceDAttempt {
    // Empty when the reply reports an error, lacks the trace or is too costly to strip and
    // mayRetry is set: the attempt then writes nothing and the next one starts. Otherwise
    // the text to write; after a reply too costly to strip, D's final failure (the prefix
    // followed by "未知").
    std::optional<Text> written;
    bool tooCostly = false;  // the reply's tags were too costly to strip
};
TraceServiceDAttempt traceServiceDResult(const Bytes& secondReply, bool mayRetry);

// The form values that service D's lookup page issues for its first postback: a view state
// of 80 base64 characters and an event validation of 56, sent as they stand.
inline constexpr std::string_view traceServiceDFormViewState =
    "/wEPDwUKMTM1NDYyODEwN2RkZytr5b0ZgMWv/JukOQpYxB17rh10OghJt2Bx2Sb3KIMTn77Cd8lafYAC";
inline constexpr std::string_view traceServiceDFormEventValidation =
    "/wEWAwKwyCo6AhJIt8OkrExCdA7DITDkXHvmx3uugfx3haNcYvuTYboM";

// The prefix service D writes before its trace; followed by "未知" it is D's final failure.
inline constexpr std::string_view traceServiceDPrefix = "Loading root server list (static data):";

// The retries service D makes after its first attempt, at most.
inline constexpr int traceServiceDMaxRetries = 5;

}  // namespace tessaly
