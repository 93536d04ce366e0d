#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The system query behind the terminal identity. The record it fills has the layout of a
// routing interface-list message: a 112-byte header, then a link-level address record whose
// byte 117 is the name length n, the name at 120, and the hardware address at 120 + n.
class InterfaceQuery {
public:
    virtual ~InterfaceQuery() = default;
    // The interface's index, or 0 when there is no such interface.
    virtual unsigned indexOf(const std::string &name) = 0;
    // With `buffer` null, stores the size needed in `size`; otherwise fills at most `size`
    // bytes of `buffer`. False when the query fails.
    virtual bool interfaceList(unsigned index, unsigned char *buffer, std::size_t *size) = 0;
    // The names of the interfaces present, for the message when the one asked for is not.
    virtual std::vector<std::string> names() { return {}; }
};

// The real query on Linux (getifaddrs and the packet-socket address of the interface).
std::unique_ptr<InterfaceQuery> makeSystemInterfaceQuery();

inline constexpr std::size_t kNameLengthOffset = 117;
inline constexpr std::size_t kNameOffset = 120;
