// The answers a follow-up adds to the box, and the WHOIS servers it asks for them, each on the
// worker's own connection: at most bounds.whois.furtherServers in one lookup, none asked
// twice, nothing asked or written once the claim on the box is lost. Each answer is shown
// below an empty line and its source line, "% WHOIS <host>" or "% RDAP <url>"; where nothing
// was found, one line that says why, from the reasons gathered on the way.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/box_claim.h"
#include "lookup/step.h"

namespace tessaly {

class FurtherAnswers {
public:
    // replaceFirst: the box holds nothing of this lookup's yet (the previous lookup's text, or
    // the busy text), so the first answer replaces it; otherwise each is appended below an
    // empty line. heading: a line put above the first write (the "% " line that names the
    // name the user meant, where that is looked up instead of the text typed), or empty.
    FurtherAnswers(LookupContext& context, BoxClaim& claim, bool replaceFirst, Text heading = {})
        : context_(context),
          claim_(claim),
          replaceNext_(replaceFirst),
          heading_(std::move(heading)) {}

    // The server asked already in this lookup (the first answer's too), which is not asked
    // again.
    void noteAsked(std::string_view host);
    bool asked(std::string_view host) const;

    // Asks host on port with the query line and shows "% WHOIS host" with its answer. The
    // answer's bytes, or nullopt when none came: the lookup's servers are used up, the claim is
    // lost, no connection could be made, or the server closed without a byte.
    std::optional<std::string> ask(const std::string& host, int port, const std::string& query);

    // Adds block (lines ending CR LF) to the box; false once the claim is lost.
    bool show(const Text& block);

    // RDAP's registration of the domain, or of the address block that holds the address,
    // shown when it has one.
    bool showRdap(const NameForms& domain);
    bool showRdapForAddress(const std::string& address);

    // One line that says why nothing (more) was found, where nothing of this lookup's was
    // written after all.
    void sayWhyNot(const std::string& line);

    // The reasons gathered, joined for one line.
    std::string reasons() const;
    void addReason(std::string reason) { reasons_.push_back(std::move(reason)); }

    bool wrote() const { return wrote_; }
    bool lost() const { return claim_.lost(); }

private:
    bool showRdapText(const std::optional<Text>& text, const std::string& asked);

    LookupContext& context_;
    BoxClaim& claim_;
    bool replaceNext_;
    Text heading_;  // put above the next write, then emptied
    bool wrote_ = false;
    int servers_ = 0;
    std::set<std::string> asked_;
    std::vector<std::string> reasons_;
};

}  // namespace tessaly
