#pragma once

#include "server/http/http_exchange.h"

namespace vserver {

class MessageHandler;

// The terminals' messages as an HTTP handler.
HttpHandler messageExchange(MessageHandler &handler);

} // namespace vserver
