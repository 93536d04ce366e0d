#pragma once

#include "service/body.h"
#include "service/request.h"

#include <functional>

namespace service {

// Sends one message and gives its answer's body, or nothing when no answer arrived.
// Called on worker threads, several at once.
using Transport = std::function<Body(const Request &)>;

} // namespace service
