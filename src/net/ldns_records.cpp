/*
 * Turns the wire form each record keeps back into an ldns record, alone or gathered into one list;
 * null stands for a record without wire form or one ldns cannot read.
 */
#include "net/ldns_records.h"

namespace tessaly {

ldnsOwned::Rr ldnsRecordOf(const DnsRecord& record) {
    if (record.wire.empty()) {
        return nullptr;
    }
    ldns_rr* raw = nullptr;
    std::size_t position = 0;
    if (ldns_wire2rr(&raw, record.wire.data(), record.wire.size(), &position,
                     LDNS_SECTION_ANSWER) != LDNS_STATUS_OK) {
        if (raw != nullptr) {
            ldns_rr_free(raw);
        }
        return nullptr;
    }
    return ldnsOwned::Rr(raw);
}

ldnsOwned::RrList ldnsListOf(const std::vector<DnsRecord>& records) {
    ldnsOwned::RrList list(ldns_rr_list_new());
    if (!list) {
        return nullptr;
    }
    for (const DnsRecord& record : records) {
        ldnsOwned::Rr rr = ldnsRecordOf(record);
        // When the push fails, rr still owns the record and frees it, and the list built so far is
        // freed on return; release follows only once the list has taken it.
        if (!rr || !ldns_rr_list_push_rr(list.get(), rr.get())) {
            return nullptr;
        }
        rr.release();
    }
    return list;
}

}  // namespace tessaly
