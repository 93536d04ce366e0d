/*
 * Derives a terminal number from this machine's network hardware. primaryInterface() picks an
 * interface, preferring one that carries the default route, and interfaceIdentity() turns an
 * interface name into its address digits. Both read the kernel's current state on each call and
 * give nothing when it has no match.
 */
#include "server/commands/interface_identity.h"

#include <fstream>
#include <sstream>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

namespace vserver {

namespace {

std::string hex(const unsigned char *bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0f];
    }
    return out;
}

} // namespace

std::optional<std::string> interfaceIdentity(const std::string &interfaceName) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> identity;
    for (ifaddrs *entry = list; entry && !identity; entry = entry->ifa_next) {
        // An interface is listed once per address family, and ifa_addr may be null; only the
        // AF_PACKET entry carries the hardware address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET ||
            interfaceName != entry->ifa_name)
            continue;
        const auto *link = reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr);
        // Six bytes give the twelve digits: 02 FC 00 00 00 01 becomes 02FC00000001. Other lengths
        // are passed over.
        if (link->sll_halen == 6)
            identity = hex(link->sll_addr, 6);
    }
    freeifaddrs(list);
    return identity;
}

std::optional<std::string> primaryInterface() {
    // The default route is the line whose destination is 00000000.
    std::ifstream routes("/proc/net/route");
    std::string line;
    // The first line holds column titles.
    std::getline(routes, line);
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination;
        // A default route over a tunnel without a six-byte address is skipped, as it could not
        // yield an identity.
        if (fields >> name >> destination && destination == "00000000" && interfaceIdentity(name))
            return name;
    }
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs *entry = list; entry && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_PACKET &&
            !(entry->ifa_flags & IFF_LOOPBACK))
            found = entry->ifa_name;
    }
    // The name was copied into a string, so it outlives the list.
    freeifaddrs(list);
    return found;
}

} // namespace vserver
