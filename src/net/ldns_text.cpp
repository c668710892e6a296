/*
 * Hands ldns's heap strings and names on as std::string: a name is cloned and lowered to canonical
 * form before it is written, and every written text passes through printableAscii.
 */
#include "net/ldns_text.h"

#include <cstdio>
#include <cstdlib>

#include "net/ldns_owned.h"

namespace tessaly {

std::string takeLdnsString(char* s) {
    if (s == nullptr) {
        return std::string();
    }
    std::string out(s);
    std::free(s);
    return out;
}

std::string printableAscii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
            out += c;
        } else {
            char escaped[5];
            // Three decimal digits: byte 0x07 becomes \007 and 0xFF becomes \255; five bytes hold
            // the backslash, the digits and the terminator.
            std::snprintf(escaped, sizeof escaped, "\\%03u", byte);
            out += escaped;
        }
    }
    return out;
}

std::string canonicalNameOf(const ldns_rdf* name) {
    if (name == nullptr || ldns_rdf_get_type(name) != LDNS_RDF_TYPE_DNAME) {
        return std::string();
    }
    const ldnsOwned::Rdf copy(ldns_rdf_clone(name));
    if (!copy) {
        return std::string();
    }
    // Only the clone is lowered, so the caller's name keeps its case.
    ldns_dname2canonical(copy.get());
    return printableAscii(takeLdnsString(ldns_rdf2str(copy.get())));
}

}  // namespace tessaly
