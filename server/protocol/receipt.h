#pragma once

#include "server/store/terminal_store.h"

#include <string>

namespace vserver {

// The print text of a consumption, several lines for the terminal's success alert.
std::string receiptText(const std::string &deviceName, const Consumption &consumption);

} // namespace vserver
