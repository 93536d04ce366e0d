#pragma once

// A request from outside to end the program (SIGTERM, SIGINT, SIGHUP), delivered on the
// event loop's thread instead of inside the signal handler.

#include <QObject>

#include <functional>

namespace platform {

// Runs `handler` on `context`'s thread at each such signal, from now on (while `context`
// lives).
void onTerminationRequest(QObject *context, std::function<void()> handler);

} // namespace platform
