/*
 * Turns the text of a printer setting into a PrinterTarget or a message for the user. parseTarget
 * picks the kind by prefix and leaves the rest of a tcp target to splitHostPort. Each refusal goes
 * through refuse, which stores its message in the string owned by parsePrinterTarget, and that
 * string becomes the result when no target comes back. Only the form is checked: no host is looked
 * up and no device opened.
 */
#include "peripherals/receipt_printer.h"

#include <algorithm>

namespace peripherals {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Returns false so that a failing check can store its message and leave in one statement.
bool refuse(std::string *why, std::string text) {
    if (why)
        *why = std::move(text);
    return false;
}

// Writes host and port into `target` only after both have passed.
bool splitHostPort(std::string_view rest, PrinterTarget &target, std::string *why) {
    std::string_view host = rest, port = "9100";
    if (!rest.empty() && rest.front() == '[') { // [IPv6]:port
        const size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return refuse(why, "an IPv6 address needs its closing ]");
        host = rest.substr(1, close - 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return refuse(why, "expected :PORT after the address");
            port = after.substr(1);
        }
    } else if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        // The last colon separates the port, which is why an IPv6 address must stand in brackets.
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty())
        return refuse(why, "no host");
    // The length and digit checks come before std::stoi, which throws on text without a number or
    // out of range. Five digits give at most 99999, which fits an int and is then refused as above
    // 65535.
    const bool digits =
        !port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoi(std::string(port)) == 0 || std::stoi(std::string(port)) > 65535)
        return refuse(why, "the port must be a number from 1 to 65535");
    target.host = std::string(host);
    target.port = std::string(port);
    return true;
}

std::optional<PrinterTarget> parseTarget(std::string_view text, std::string *why) {
    PrinterTarget target;
    if (startsWith(text, "tcp://")) {
        target.kind = PrinterTarget::Kind::Tcp;
        std::string_view rest = text.substr(6);
        if (!rest.empty() && rest.back() == '/')
            rest.remove_suffix(1);
        if (!splitHostPort(rest, target, why))
            return std::nullopt;
        return target;
    }
    if (startsWith(text, "file:") || startsWith(text, "cups:")) {
        target.kind =
            startsWith(text, "file:") ? PrinterTarget::Kind::File : PrinterTarget::Kind::Cups;
        std::string_view rest = text.substr(5);
        if (target.kind == PrinterTarget::Kind::File && startsWith(rest, "//"))
            rest.remove_prefix(2); // file:///dev/usb/lp0 as well as file:/dev/usb/lp0
        if (rest.empty()) {
            refuse(why,
                   target.kind == PrinterTarget::Kind::File ? "no device path" : "no queue name");
            return std::nullopt;
        }
        target.location = std::string(rest);
        return target;
    }
    refuse(why, "expected tcp://HOST:PORT, file:PATH or cups:QUEUE");
    return std::nullopt;
}

} // namespace

std::variant<PrinterTarget, std::string> parsePrinterTarget(std::string_view text) {
    std::string why;
    if (auto target = parseTarget(text, &why))
        return *target;
    return why;
}

} // namespace peripherals
