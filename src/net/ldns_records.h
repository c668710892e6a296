// The records of the DNS messages back in ldns's form, from the wire form each keeps, for the
// DNSSEC checks (dnssec.h, dnssec_denial.h). Included only by net/ sources.
#pragma once

#include <vector>

#include "net/dns_message.h"
#include "net/ldns_owned.h"

namespace tessaly {

// The record as ldns reads it; null when it has no wire form or ldns cannot read it.
ldnsOwned::Rr ldnsRecordOf(const DnsRecord& record);

// The records as one ldns list that owns copies of them; null when one cannot be read.
ldnsOwned::RrList ldnsListOf(const std::vector<DnsRecord>& records);

}  // namespace tessaly
