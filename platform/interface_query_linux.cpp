/*
 * Turns what getifaddrs reports into a flat record with the byte layout described in
 * interface_query.h. A caller looks up the index by name, calls interfaceList with a null buffer
 * to learn the size, then calls again with a buffer of that size. Each call builds the record
 * afresh and nothing is kept between calls, so the second one can still fail if the interface has
 * gone meanwhile.
 */
#include "platform/interface_query.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <cstring>
#include <vector>

namespace {

class LinuxInterfaceQuery final : public InterfaceQuery {
public:
    unsigned indexOf(const std::string &name) override { return if_nametoindex(name.c_str()); }

    std::vector<std::string> names() override {
        std::vector<std::string> found;
        if (struct if_nameindex *list = if_nameindex()) {
            // The array ends with an entry whose index is 0, not with a null pointer.
            for (struct if_nameindex *it = list; it->if_index != 0; ++it)
                found.emplace_back(it->if_name);
            if_freenameindex(list);
        }
        return found;
    }

    bool interfaceList(unsigned index, unsigned char *buffer, std::size_t *size) override {
        std::vector<unsigned char> record;
        if (!buildRecord(index, record))
            return false;
        if (buffer == nullptr) {
            *size = record.size();
            return true;
        }
        if (*size < record.size())
            return false;
        std::memcpy(buffer, record.data(), record.size());
        *size = record.size();
        return true;
    }

private:
    static bool buildRecord(unsigned index, std::vector<unsigned char> &record) {
        ifaddrs *list = nullptr;
        if (getifaddrs(&list) != 0)
            return false;
        bool found = false;
        for (ifaddrs *it = list; it && !found; it = it->ifa_next) {
            // An interface appears once for each of its addresses, and an entry may have no
            // address at all; the AF_PACKET entry is the one that carries the hardware address.
            if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET)
                continue;
            const auto *ll = reinterpret_cast<const sockaddr_ll *>(it->ifa_addr);
            if (static_cast<unsigned>(ll->sll_ifindex) != index)
                continue;
            const std::size_t nameLength = std::strlen(it->ifa_name);
            // At least 6 address bytes are reserved, so a shorter address is followed by zeros.
            const std::size_t addressLength = ll->sll_halen < 6 ? 6 : ll->sll_halen;
            record.assign(kNameOffset + nameLength + addressLength, 0);
            // For "eth0" with a 6-byte address the record has 120 + 4 + 6 = 130 bytes, and this
            // byte holds 18.
            record[112] = static_cast<unsigned char>(record.size() - 112); // record length
            record[113] = 18;                                              // link-level family
            record[kNameLengthOffset] = static_cast<unsigned char>(nameLength);
            record[118] = ll->sll_halen;
            std::memcpy(record.data() + kNameOffset, it->ifa_name, nameLength);
            std::memcpy(record.data() + kNameOffset + nameLength, ll->sll_addr, ll->sll_halen);
            found = true;
        }
        freeifaddrs(list);
        return found;
    }
};

} // namespace

std::unique_ptr<InterfaceQuery> makeSystemInterfaceQuery() {
    return std::make_unique<LinuxInterfaceQuery>();
}
