#pragma once

#include <QString>

#include <functional>

namespace toolkit {

// Hands an http or https address to the desktop as one address (no shell).
// Any other scheme, or an address that does not parse, opens nothing.
bool openAddress(const QString &address);
bool isOpenableAddress(const QString &address);

// Ends the process at once with status 0 (a test handler, when set, runs instead).
void exitProcess();

// Seams for tests: what "open" and "exit" do instead of the real thing.
void setAddressOpener(std::function<bool(const QString &)> opener);
void setExitHandler(std::function<void()> handler);

} // namespace toolkit
