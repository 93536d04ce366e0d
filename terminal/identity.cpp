// The terminal identity: the hardware address of the configured interface, computed anew
// at each call.

#include "terminal/login_ViewController.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
void say(const char *message) {
    std::fputs(message, stdout);
    std::fflush(stdout);
}
// Names the interface asked for and those present, so that a wrong --interface is found
// from the console alone.
std::string missingInterfaceMessage(const std::string &asked,
                                    const std::vector<std::string> &present) {
    std::string message = "Error: if_nametoindex error: no interface \"" + asked + "\"; present: ";
    if (present.empty())
        message += "none";
    for (std::size_t i = 0; i < present.size(); ++i)
        message += (i ? ", " : "") + present[i];
    return message + "\n";
}

} // namespace

QString login_ViewController::macaddress() {
    InterfaceQuery &query = *config.interfaces;
    const unsigned index = query.indexOf(config.interfaceName);
    if (index == 0) {
        say(missingInterfaceMessage(config.interfaceName, query.names()).c_str());
        return {};
    }
    std::size_t length = 0;
    if (!query.interfaceList(index, nullptr, &length)) {
        say("Error: sysctl, take 1/n");
        return {};
    }
    auto *buffer = static_cast<unsigned char *>(std::malloc(length == 0 ? 1 : length));
    if (buffer == nullptr) {
        say("Could not allocate memory. error!/n");
        return {};
    }
    if (!query.interfaceList(index, buffer, &length)) {
        say("Error: sysctl, take 2");
        std::free(buffer);
        return {};
    }
    // A record too short to hold the name and six address bytes gives no identity rather
    // than a read past its end.
    if (length <= kNameLengthOffset || length < kNameOffset + buffer[kNameLengthOffset] + 6) {
        std::free(buffer);
        return {};
    }
    const unsigned char *address = buffer + kNameOffset + buffer[kNameLengthOffset];
    char text[13];
    for (int i = 0; i < 6; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", address[i]);
    std::free(buffer);
    return QString::fromLatin1(text, 12).toUpper();
}
