#pragma once

#include "server/http/http_exchange.h"

namespace vserver {

// The headers every answer of the layer carries, its own refusals (400, 404, 405, 413, 503)
// included: no sniffing, no framing, no referrer, nothing kept by a cache, a policy that loads
// nothing, and under TLS Strict-Transport-Security. A header the answer already set (a page's
// own Content-Security-Policy or Cache-Control) is kept as it is.
void completeSecurityHeaders(HttpFields &headers, bool tls);

} // namespace vserver
