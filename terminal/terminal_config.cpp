#include "terminal/terminal_config.h"

#include "platform/system_actions.h"

void TerminalConfig::completeWithSystem() {
    if (!transport)
        transport = service::httpTransport(serviceBaseAddress, limits);
    if (!openAddress)
        openAddress = toolkit::openInDesktop;
    if (!exit)
        exit = toolkit::exitNow;
    if (!clock)
        clock = [] { return QDateTime::currentDateTimeUtc(); };
}
