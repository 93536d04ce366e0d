/*
 * Gives each hook left empty its system default and keeps the others; address and limits come
 * first, as the transport is built from them.
 */
#include "terminal/terminal_config.h"

#include "platform/system_actions.h"

void TerminalConfig::completeWithSystem() {
    if (!transport)
        transport = service::httpTransport(serviceBaseAddress, limits);
    if (!openAddress)
        openAddress = platform::openInDesktop;
    if (!exit)
        exit = platform::exitNow;
    if (!clock)
        clock = [] { return QDateTime::currentDateTimeUtc(); };
}
