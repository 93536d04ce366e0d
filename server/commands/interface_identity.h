#pragma once

#include <optional>
#include <string>

namespace vserver {

// The terminal identity of a network interface: its hardware address as twelve uppercase
// hexadecimal digits, as a terminal on this machine would send it.
std::optional<std::string> interfaceIdentity(const std::string &interfaceName);

// The interface of the default route, or the first interface with a hardware address.
std::optional<std::string> primaryInterface();

} // namespace vserver
