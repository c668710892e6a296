/*
 * Reads a parsed RDAP answer into a small DomainRecord or NetworkRecord, then writes that record
 * as WHOIS-style lines. readRdapAnswer checks the HTTP status, parses the body with
 * rdap::parseJson, and then tells an error object or "not found" apart from the expected object
 * class. It then calls readDomain with domainLines, or readNetwork with networkLines. The readers
 * throw WrongType, through the rdap helpers or directly, when a member has the wrong JSON type.
 * readRdapAnswer catches WrongType and nlohmann's exceptions and turns them into a notRdap answer
 * with a reason. All output goes through LineWriter, which ends each line in CR LF and blanks
 * control characters.
 */
#include "whois/rdap_answer.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

#include "text/ascii.h"

namespace tessaly {
namespace {

using rdap::arrayAt;
using rdap::Json;
using rdap::memberAt;
using rdap::objectIn;
using rdap::stringAt;
using rdap::stringIn;
using rdap::WrongType;

// ---- What an answer holds, read from its JSON ----

struct Contact {
    // Stored in lower case so that hasRole and roleLabel can compare them exactly.
    std::vector<std::string> roles;  // lower case
    std::string name, organisation, email, country;
    std::string ianaId;  // a registrar's IANA ID
    // Filled only for a top-level entity, so contacts are never nested more than one level deep.
    std::vector<Contact> entities;
};

// A remark or notice: its title, its lines.
struct Notice {
    std::optional<std::string> title;
    std::vector<std::string> lines;
};

struct DomainRecord {
    std::string name, handle;
    std::vector<Contact> contacts;
    // When an action repeats, the first date wins; a later event of the same kind is ignored.
    std::string updated, created, expires, databaseUpdated;  // the first event of each
    std::vector<std::string> statuses, nameServers;
    std::optional<bool> delegationSigned;
    std::vector<Notice> notices;  // its remarks, then its notices
    // Empty when no link qualifies.
    std::string registrarUrl;
};

struct NetworkRecord {
    std::string start, end, name, handle, parent, type, country;
    std::vector<std::string> statuses;
    // Every registration and last-changed event, in the answer's order; other actions are dropped.
    std::vector<std::pair<std::string, std::string>> events;  // ("RegDate" or "Updated", date)
    std::vector<Contact> contacts;
    std::vector<Notice> notices;
};

// A vCard text value: a string, or the non-empty strings of a structured value (whose
// components may be lists of strings themselves) joined by ", ".
std::string vcardText(const Json& value, const char* what, bool component = false) {
    // For example, ["Acme", ["Sales", "EU"]] gives "Acme, Sales, EU", and ["", "x"] gives "x".
    // Nesting stops at two levels: a list inside a component must hold only strings.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (!value.is_array()) {
        throw WrongType{what};
    }
    std::string joined;
    for (const Json& part : value) {
        if (component && !part.is_string()) {
            throw WrongType{what};
        }
        const std::string piece = vcardText(part, what, true);
        if (!piece.empty()) {
            joined += joined.empty() ? piece : ", " + piece;
        }
    }
    return joined;
}

void readVcard(const Json& vcard, Contact& contact) {
    // jCard form is ["vcard", [property, ...]], where each property is [name, parameters object,
    // type string, value, ...].
    if (!vcard.is_array() || vcard.size() < 2 || vcard[0] != "vcard" || !vcard[1].is_array()) {
        throw WrongType{"vcardArray"};
    }
    for (const Json& property : vcard[1]) {
        if (!property.is_array() || property.size() < 4 || !property[0].is_string() ||
            !property[1].is_object() || !property[2].is_string()) {
            throw WrongType{"vcardArray property"};
        }
        // Lowered so that "FN" and "fn" match alike.
        const std::string name = asciiLowered(property[0].get_ref<const std::string&>());
        const Json& value = property[3];
        // Only the first property of each kind fills the field. Once the field is set, later
        // values of that kind are not even converted, so their types go unchecked.
        auto first = [&](std::string& field) {
            if (field.empty()) {
                field = vcardText(value, name.c_str());
            }
        };
        if (name == "fn") {
            first(contact.name);
        } else if (name == "org") {
            first(contact.organisation);
        } else if (name == "email") {
            first(contact.email);
        } else if (name == "adr" && contact.country.empty()) {
            // The country code parameter (RFC 8605), else the address's country name.
            if (const auto cc = stringAt(property[1], "cc")) {
                contact.country = *cc;
            } else if (value.is_array() && value.size() >= 7) {
                contact.country = vcardText(value[6], "adr");
            } else if (!value.is_array() && !value.is_string()) {
                throw WrongType{"adr"};
            }
        }
    }
}

Contact readEntity(const Json& json, int level) {
    // Throws WrongType when the entity is not an object.
    const Json& entity = objectIn(json, "entities");
    Contact contact;
    for (const Json& role : arrayAt(entity, "roles")) {
        contact.roles.push_back(asciiLowered(stringIn(role, "roles")));
    }
    if (const Json* vcard = memberAt(entity, "vcardArray")) {
        readVcard(*vcard, contact);
    }
    for (const Json& id : arrayAt(entity, "publicIds")) {
        const Json& publicId = objectIn(id, "publicIds");
        const auto type = stringAt(publicId, "type");
        const auto identifier = stringAt(publicId, "identifier");
        // Entries lacking a type or an identifier are skipped. The type is compared without regard
        // to case, and the first matching identifier is kept.
        if (type && identifier && asciiLowered(*type) == "iana registrar id" &&
            contact.ianaId.empty()) {
            contact.ianaId = *identifier;
        }
    }
    // Recursion stops at level 1, which bounds the depth regardless of how deeply the answer nests
    // its entities.
    if (level == 0) {  // one level of nested entities: the registrar's abuse contact
        for (const Json& nested : arrayAt(entity, "entities")) {
            contact.entities.push_back(readEntity(nested, level + 1));
        }
    }
    return contact;
}

std::vector<Contact> readEntities(const Json& object) {
    std::vector<Contact> contacts;
    for (const Json& entity : arrayAt(object, "entities")) {
        contacts.push_back(readEntity(entity, 0));
    }
    return contacts;
}

std::vector<std::string> readStatuses(const Json& object) {
    std::vector<std::string> statuses;
    for (const Json& status : arrayAt(object, "status")) {
        statuses.push_back(stringIn(status, "status"));
    }
    return statuses;
}

// Each event as (its action in lower case, its date).
std::vector<std::pair<std::string, std::string>> readEvents(const Json& object) {
    std::vector<std::pair<std::string, std::string>> events;
    for (const Json& json : arrayAt(object, "events")) {
        const Json& event = objectIn(json, "events");
        // A missing action or date becomes an empty string rather than an error; a non-string
        // value still throws through stringAt.
        std::string action = asciiLowered(stringAt(event, "eventAction").value_or(""));
        events.emplace_back(std::move(action), stringAt(event, "eventDate").value_or(""));
    }
    return events;
}

std::vector<Notice> readNotices(const Json& object) {
    std::vector<Notice> notices;
    // Remarks come before notices, so they are written first.
    for (const char* key : {"remarks", "notices"}) {
        for (const Json& json : arrayAt(object, key)) {
            const Json& notice = objectIn(json, key);
            Notice& read = notices.emplace_back();
            read.title = stringAt(notice, "title");
            for (const Json& line : arrayAt(notice, "description")) {
                read.lines.push_back(stringIn(line, "description"));
            }
        }
    }
    return notices;
}

bool linksTheSameDomain(std::string_view href, std::string_view aLabelName) {
    const std::string tail = "/domain/" + std::string(aLabelName);
    std::string lower = asciiLowered(href);
    if (!lower.empty() && lower.back() == '/') {
        lower.pop_back();
    }
    // isHttpsUrl checks the unlowered href. The strict ">" requires something before the tail, so
    // a bare "/domain/<name>" does not count.
    return isHttpsUrl(href) && lower.size() > tail.size() &&
           lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
}

// The registrar's record of the same domain, where a link names one: the first "related"
// link of type application/rdap+json to another HTTPS URL of the domain.
std::string readRegistrarUrl(const Json& answer, std::string_view url,
                             std::string_view aLabelName) {
    std::string registrarUrl;
    for (const Json& json : arrayAt(answer, "links")) {
        const Json& link = objectIn(json, "links");
        const std::string rel = asciiLowered(stringAt(link, "rel").value_or(""));
        const std::string type = asciiLowered(stringAt(link, "type").value_or(""));
        const std::string href = stringAt(link, "href").value_or("");
        // The loop still reads every link after a match, so a non-string member of any link
        // throws. The href != url test skips a link that points back to the answer itself.
        if (registrarUrl.empty() && rel == "related" && type == "application/rdap+json" &&
            href != url && linksTheSameDomain(href, aLabelName)) {
            registrarUrl = href;
        }
    }
    return registrarUrl;
}

// A domain object, read in the order its lines are written.
DomainRecord readDomain(const Json& answer, std::string_view url, std::string_view aLabelName) {
    DomainRecord domain;
    domain.name = stringAt(answer, "ldhName").value_or("");
    domain.handle = stringAt(answer, "handle").value_or("");
    domain.contacts = readEntities(answer);
    for (const auto& [action, date] : readEvents(answer)) {
        // Unknown actions map to nullptr and are dropped; known ones keep only their first date.
        std::string* field = action == "last changed"                   ? &domain.updated
                             : action == "registration"                 ? &domain.created
                             : action == "expiration"                   ? &domain.expires
                             : action == "last update of rdap database" ? &domain.databaseUpdated
                                                                        : nullptr;
        if (field != nullptr && field->empty()) {
            *field = date;
        }
    }
    domain.statuses = readStatuses(answer);
    for (const Json& json : arrayAt(answer, "nameservers")) {
        // A name server without ldhName is stored as empty, and field() writes no line for it.
        domain.nameServers.push_back(
            stringAt(objectIn(json, "nameservers"), "ldhName").value_or(""));
    }
    if (const Json* secure = memberAt(answer, "secureDNS")) {
        if (const Json* signedDelegation =
                memberAt(objectIn(*secure, "secureDNS"), "delegationSigned")) {
            // memberAt treats null as absent, so a null delegationSigned leaves the optional empty
            // and no DNSSEC line is written.
            if (!signedDelegation->is_boolean()) {
                throw WrongType{"delegationSigned"};
            }
            domain.delegationSigned = signedDelegation->get<bool>();
        }
    }
    domain.notices = readNotices(answer);
    domain.registrarUrl = readRegistrarUrl(answer, url, aLabelName);
    return domain;
}

// An "ip network" object, read in the order its lines are written.
NetworkRecord readNetwork(const Json& answer) {
    NetworkRecord network;
    network.start = stringAt(answer, "startAddress").value_or("");
    network.end = stringAt(answer, "endAddress").value_or("");
    network.name = stringAt(answer, "name").value_or("");
    network.handle = stringAt(answer, "handle").value_or("");
    network.parent = stringAt(answer, "parentHandle").value_or("");
    network.type = stringAt(answer, "type").value_or("");
    network.country = stringAt(answer, "country").value_or("");
    network.statuses = readStatuses(answer);
    for (auto& [action, date] : readEvents(answer)) {
        if (action == "registration") {
            // Unlike the domain events, every occurrence is kept, renamed to the labels regional
            // registries use.
            network.events.emplace_back("RegDate", std::move(date));
        } else if (action == "last changed") {
            network.events.emplace_back("Updated", std::move(date));
        }
    }
    network.contacts = readEntities(answer);
    network.notices = readNotices(answer);
    return network;
}

// ---- The lines written from a record ----

// How WHOIS answers name a contact of that role.
std::string roleLabel(const std::string& role) {
    // For example, "administrative" gives "Admin", and "registrant" gives "Registrant" through the
    // byte-wise first-letter rule below.
    if (role == "administrative") {
        return "Admin";
    }
    if (role == "technical") {
        return "Tech";
    }
    std::string label = role;
    if (!label.empty()) {
        label[0] = asciiUpper(label[0]);
    }
    return label;
}

bool hasRole(const Contact& contact, std::string_view role) {
    for (const std::string& r : contact.roles) {
        if (r == role) {
            return true;
        }
    }
    return false;
}

// Lines ending CR LF; a control character inside a value (a line end among them) becomes a
// space, so that no value can make lines of its own.
class LineWriter {
public:
    void line(std::string_view text) {
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            // Bytes from 0x80 up pass unchanged, so UTF-8 survives; CR, LF, tab and DEL become
            // spaces.
            text_ += u < 0x20 || u == 0x7F ? ' ' : c;
        }
        text_ += "\r\n";
    }
    void field(std::string_view label, std::string_view value) {
        // An empty value writes nothing, so absent members produce no lines.
        if (!value.empty()) {
            line(std::string(label) + ": " + std::string(value));
        }
    }
    // Moves the text out; the writer is meant to be used once.
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

void contactLines(LineWriter& out, const std::string& label, const Contact& contact) {
    out.field(label + " Name", contact.name);
    out.field(label + " Organization", contact.organisation);
    out.field(label + " Email", contact.email);
    out.field(label + " Country", contact.country);
}

// Writes one block per role. A contact with roles ["administrative", "technical"] therefore writes
// its four fields twice, under "Admin" and under "Tech".
void contactsOf(LineWriter& out, const Contact& contact, const std::string& within) {
    for (const std::string& role : contact.roles) {
        // The registrar role is skipped here because domainLines writes the registrar in its own
        // lines.
        if (role == "registrar") {
            continue;
        }
        const std::string label = within == "registrar" && role == "abuse"
                                      ? std::string("Registrar Abuse Contact")
                                      : roleLabel(role);
        contactLines(out, label, contact);
    }
}

// The remarks and notices, each below an empty line: its title, its lines.
void noticeLines(LineWriter& out, const std::vector<Notice>& notices) {
    for (const Notice& notice : notices) {
        out.line("");
        if (notice.title) {
            out.line(*notice.title);
        }
        for (const std::string& line : notice.lines) {
            out.line(line);
        }
    }
}

std::string domainLines(const DomainRecord& domain, std::string_view url) {
    LineWriter out;
    out.line("% RDAP " + std::string(url));
    out.field("Domain Name", domain.name);
    out.field("Registry Domain ID", domain.handle);
    // Only the first contact with the registrar role is named.
    for (const Contact& contact : domain.contacts) {
        if (hasRole(contact, "registrar")) {
            out.field("Registrar", contact.name);
            out.field("Registrar IANA ID", contact.ianaId);
            break;
        }
    }
    out.field("Updated Date", domain.updated);
    out.field("Creation Date", domain.created);
    out.field("Registry Expiry Date", domain.expires);
    for (const std::string& status : domain.statuses) {
        out.field("Domain Status", status);
    }
    for (const std::string& server : domain.nameServers) {
        out.field("Name Server", server);
    }
    if (domain.delegationSigned) {
        out.field("DNSSEC", *domain.delegationSigned ? "signedDelegation" : "unsigned");
    }
    for (const Contact& contact : domain.contacts) {
        contactsOf(out, contact, "");
        // Nested entities of a registrar are written with "within" set, so their abuse role
        // becomes "Registrar Abuse Contact".
        const std::string within = hasRole(contact, "registrar") ? "registrar" : "";
        for (const Contact& nested : contact.entities) {
            contactsOf(out, nested, within);
        }
    }
    noticeLines(out, domain.notices);
    // The database date is written last, after the notices, set apart by an empty line.
    if (!domain.databaseUpdated.empty()) {
        out.line("");
        out.line(">>> Last update of RDAP database: " + domain.databaseUpdated + " <<<");
    }
    return out.take();
}

// In the words regional registries use in their WHOIS answers.
std::string networkLines(const NetworkRecord& network, std::string_view url) {
    LineWriter out;
    out.line("% RDAP " + std::string(url));
    if (!network.start.empty() || !network.end.empty()) {
        out.line("NetRange: " + network.start + " - " + network.end);
    }
    out.field("NetName", network.name);
    out.field("NetHandle", network.handle);
    out.field("Parent", network.parent);
    out.field("NetType", network.type);
    out.field("Country", network.country);
    for (const std::string& status : network.statuses) {
        out.field("Status", status);
    }
    for (const auto& [label, date] : network.events) {
        out.field(label, date);
    }
    for (const Contact& contact : network.contacts) {
        contactsOf(out, contact, "");
        // Nested contacts here never get the registrar labelling that domainLines applies.
        for (const Contact& nested : contact.entities) {
            contactsOf(out, nested, "");
        }
    }
    noticeLines(out, network.notices);
    return out.take();
}

std::string notFoundLines(std::string_view url, std::string_view shownName) {
    LineWriter out;
    out.line("% RDAP " + std::string(url));
    // For example, a shownName of "exämple.com" becomes "No match for "EXäMPLE.COM".", since only
    // ASCII letters are raised.
    out.line("No match for \"" + asciiUppered(shownName) + "\".");
    return out.take();
}

RdapAnswer answerOf(RdapAnswerKind kind, std::string text, std::string registrarUrl = {}) {
    RdapAnswer answer;
    answer.kind = kind;
    answer.text = std::move(text);
    answer.registrarUrl = std::move(registrarUrl);
    return answer;
}

// kind keeps its default, notRdap; only why is set.
RdapAnswer notRdap(std::string why) {
    RdapAnswer answer;
    answer.why = std::move(why);
    return answer;
}

// Whether the parsed body is RDAP's error object for "not found"; nullopt (with why) for
// another error.
std::optional<bool> isNotFound(const Json& parsed, long status, std::string& why) {
    // A 404 status means "not found" even without an errorCode. An errorCode of 404 also means
    // "not found" under status 200.
    bool notFound = status == 404;
    if (const Json* code = memberAt(parsed, "errorCode")) {
        if (!code->is_number_integer()) {
            throw WrongType{"errorCode"};
        }
        // Any other code refuses the answer, for example errorCode 500 under status 200 gives
        // nullopt with why "error object 500".
        if (code->get<long long>() != 404) {
            why = "error object " + std::to_string(code->get<long long>());
            return std::nullopt;
        }
        notFound = true;
    }
    return notFound;
}

}  // namespace

RdapAnswer readRdapAnswer(std::string_view body, long status, std::string_view url,
                          std::string_view aLabelName, std::string_view shownName, bool asAddress) {
    // No other status is parsed at all, so a 500 answer never reaches the JSON reader.
    if (status != 200 && status != 404) {
        return notRdap("status " + std::to_string(status));
    }
    std::string why;
    const std::optional<Json> parsed = rdap::parseJson(body, why);
    if (!parsed) {
        // A 404 whose body is not JSON is treated as notRdap rather than notFound.
        return notRdap(status == 404 ? "status 404 without an RDAP error body (" + why + ")" : why);
    }
    if (!parsed->is_object()) {
        return notRdap("the JSON is no object");
    }
    // The try block covers the error-object check, the readers and the writers alike, so a type
    // error anywhere gives a notRdap answer instead of escaping.
    try {
        const std::optional<bool> notFound = isNotFound(*parsed, status, why);
        if (!notFound) {
            return notRdap(why);
        }
        if (*notFound) {
            return answerOf(RdapAnswerKind::notFound, notFoundLines(url, shownName));
        }
        const std::string objectClass = stringAt(*parsed, "objectClassName").value_or("");
        // asAddress decides which object class is acceptable; a domain object in answer to an
        // address lookup is refused.
        if (asAddress) {
            if (objectClass != "ip network") {
                return notRdap("no ip network object");
            }
            return answerOf(RdapAnswerKind::ipNetwork, networkLines(readNetwork(*parsed), url));
        }
        if (objectClass != "domain") {
            return notRdap("no domain object");
        }
        const DomainRecord domain = readDomain(*parsed, url, aLabelName);
        return answerOf(RdapAnswerKind::domain, domainLines(domain, url), domain.registrarUrl);
    } catch (const WrongType& wrong) {
        return notRdap("\"" + wrong.member + "\" has the wrong type");
    } catch (const Json::exception& failure) {
        return notRdap(std::string("unexpected JSON: ") + failure.what());
    }
}

}  // namespace tessaly
