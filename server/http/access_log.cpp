#include "server/http/access_log.h"

#include <cstdio>

namespace vserver {

namespace {

std::string printable(std::string_view text, bool keepBlanks) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x21 && !(keepBlanks && c == ' ')) || byte > 0x7e || c == '\\') {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes the escapes it can; false when one is malformed.
bool decodeOnce(std::string &text) {
    std::string out;
    bool wellFormed = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            wellFormed = wellFormed && text[i] != '%';
            out += text[i];
        }
    }
    text = std::move(out);
    return wellFormed;
}

enum class Key { Plain, Password, Unreadable };

Key classify(std::string_view key) {
    std::string text(key);
    // A few rounds undo escapes of escapes; what still holds a '%' then is left as it is.
    for (int round = 0; round < 4; ++round) {
        const std::string before = text;
        if (!decodeOnce(text) && round == 0)
            return Key::Unreadable;
        if (text == before)
            break;
    }
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text.find("password") != std::string::npos ? Key::Password : Key::Plain;
}

} // namespace

std::string redactedTarget(std::string_view target) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos)
        return std::string(target);
    std::string out(target.substr(0, question + 1));
    const std::string_view query = target.substr(question + 1);
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find_first_of("&;", start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        switch (classify(pair.substr(0, eq))) {
        case Key::Plain:
            out += pair;
            break;
        case Key::Password:
            out += eq == std::string_view::npos ? std::string("***")
                                                : std::string(pair.substr(0, eq + 1)) + "***";
            break;
        case Key::Unreadable:
            out += "***";
            break;
        }
        if (end < query.size())
            out += query[end];
        start = end + 1;
    }
    return out;
}

std::string accessLine(std::time_t at, std::string_view peer, std::string_view method,
                       std::string_view target, int status, std::size_t bodyBytes,
                       std::string_view note) {
    std::tm local{};
    localtime_r(&at, &local);
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string line = std::string(time) + " " + printable(peer, false) + " " +
                       printable(method, false) + " " + printable(redactedTarget(target), false) +
                       " " + std::to_string(status) + " " + std::to_string(bodyBytes);
    if (!note.empty())
        line += " (" + printable(note, true) + ")";
    return line;
}

} // namespace vserver
