#include "peripherals/serial_lines.h"

namespace peripherals {

std::vector<std::string> SerialLineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            // CR LF gives an empty second line, which is skipped like any empty line.
            if (!overlong_ && !partial_.empty())
                lines.push_back(std::move(partial_));
            partial_.clear();
            overlong_ = false;
            continue;
        }
        if (overlong_)
            continue;
        if (partial_.size() == kMaxLine) {
            partial_.clear();
            overlong_ = true;
            continue;
        }
        partial_ += c;
    }
    return lines;
}

} // namespace peripherals
