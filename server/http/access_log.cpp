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

// A key is read once, percent escapes decoded, whatever bytes it then holds; it names a
// password when its letters alone, in lower case, hold "pass" or "pwd", so no byte slipped
// into the word (`pass\xFFword`, `pass%2577ord`, `pass_word`) hides it.
Key classify(std::string_view key) {
    std::string text(key);
    if (!decodeOnce(text))
        return Key::Unreadable;
    std::string letters;
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z')
            letters += static_cast<char>(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z')
            letters += c;
    }
    return letters.find("pass") != std::string::npos || letters.find("pwd") != std::string::npos
               ? Key::Password
               : Key::Plain;
}

constexpr const char *kHidden = "***";

// One parameter: its value hidden when the key names a password, all of it when the key cannot
// be read, and whatever follows a '?' inside it (a second query, which some readers take for
// more parameters).
std::string redactedPair(std::string_view pair) {
    const std::size_t eq = pair.find('=');
    switch (classify(pair.substr(0, eq))) {
    case Key::Password:
        return eq == std::string_view::npos ? kHidden
                                            : std::string(pair.substr(0, eq + 1)) + kHidden;
    case Key::Unreadable:
        return kHidden;
    case Key::Plain:
        break;
    }
    const std::size_t question = pair.find('?');
    if (question == std::string_view::npos)
        return std::string(pair);
    return std::string(pair.substr(0, question + 1)) + kHidden;
}

std::string redactedQuery(std::string_view query) {
    std::string out;
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find_first_of("&;", start), query.size());
        out += redactedPair(query.substr(start, end - start));
        if (end < query.size())
            out += query[end];
        start = end + 1;
    }
    return out;
}

// An absolute target's user information ("http://user:secret@host/...") is hidden whole; the
// authority is taken off the front of `path`.
std::string redactedAuthority(std::string_view &path) {
    std::size_t from = std::string_view::npos;
    const std::size_t scheme = path.find("://");
    if (scheme != std::string_view::npos &&
        path.substr(0, scheme).find('/') == std::string_view::npos)
        from = scheme + 3;
    else if (path.substr(0, 2) == "//")
        from = 2;
    if (from == std::string_view::npos)
        return {};
    const std::size_t to = std::min(path.find('/', from), path.size());
    std::string authority(path.substr(0, to));
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos && at >= from)
        authority = authority.substr(0, from) + kHidden + authority.substr(at);
    path.remove_prefix(to);
    return authority;
}

// One piece of a path segment ("name", "name=value", "name:value"), its value hidden when the
// name is a password's; `alone` tells that it is a password's name with no value of its own.
std::string redactedPiece(std::string_view piece, bool &alone) {
    const std::size_t separator = piece.find_first_of("=:,");
    alone = false;
    switch (classify(piece.substr(0, separator))) {
    case Key::Plain:
        return std::string(piece);
    case Key::Unreadable:
        return kHidden;
    case Key::Password:
        break;
    }
    if (separator == std::string_view::npos) {
        alone = true;
        return std::string(piece);
    }
    return std::string(piece.substr(0, separator + 1)) + kHidden;
}

// Path segments, each split at ';' into pieces: a piece named like a password hides the value
// it carries ("password=x", "x;password=x", "password:x"); a segment that is a password's name
// alone hides the segment after it. A piece that cannot be read is hidden whole.
std::string redactedPath(std::string_view path) {
    std::string out = redactedAuthority(path);
    bool hideNext = false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (hideNext && !segment.empty()) {
            out += kHidden;
            hideNext = false;
        } else {
            std::size_t from = 0;
            while (from <= segment.size()) {
                const std::size_t to = std::min(segment.find(';', from), segment.size());
                bool alone = false;
                out += redactedPiece(segment.substr(from, to - from), alone);
                hideNext = alone && from == 0 && to == segment.size();
                if (to < segment.size())
                    out += ';';
                from = to + 1;
            }
        }
        if (end < path.size())
            out += '/';
        start = end + 1;
    }
    return out;
}

} // namespace

std::string redactedTarget(std::string_view target) {
    const std::size_t question = target.find('?');
    std::string out = redactedPath(target.substr(0, question));
    if (question != std::string_view::npos)
        out += "?" + redactedQuery(target.substr(question + 1));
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
