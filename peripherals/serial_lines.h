#pragma once

// Splits what a serial scanner sends into codes: one code a line, ended by CR, LF or CR LF.
// No Qt, so the splitting is tested without a device.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace peripherals {

class SerialLineSplitter {
public:
    // Longer lines are no code: they are dropped up to their end.
    static constexpr std::size_t kMaxLine = 4096;

    // The complete, non-empty lines in `bytes` and what came before them.
    std::vector<std::string> feed(std::string_view bytes);

private:
    std::string partial_;
    bool overlong_ = false;
};

} // namespace peripherals
