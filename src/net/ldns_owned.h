// Owners for what ldns hands out, so that every path frees it; for the DNS messages and the
// DNSSEC checks. Included only by net/ sources, after <ldns/ldns.h>.
#pragma once

#include <ldns/ldns.h>

#include <memory>

namespace tessaly::ldnsOwned {

struct PacketFree {
    void operator()(ldns_pkt* p) const { ldns_pkt_free(p); }
};
struct RrFree {
    void operator()(ldns_rr* r) const { ldns_rr_free(r); }
};
struct RrListFree {
    void operator()(ldns_rr_list* l) const { ldns_rr_list_deep_free(l); }
};
struct RdfFree {
    void operator()(ldns_rdf* r) const { ldns_rdf_deep_free(r); }
};
using Packet = std::unique_ptr<ldns_pkt, PacketFree>;
using Rr = std::unique_ptr<ldns_rr, RrFree>;
using RrList = std::unique_ptr<ldns_rr_list, RrListFree>;
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;

}  // namespace tessaly::ldnsOwned
