#include "peripherals/escpos_receipt.h"

#include <cerrno>
#include <iconv.h>

namespace peripherals {

namespace {

constexpr char ESC = 0x1b;
constexpr char FS = 0x1c;
constexpr char GS = 0x1d;
constexpr int kFeedBeforeCut = 4; // lines between the text and the cutter

// iconv_open's failure value is (iconv_t)-1, an integer made a pointer by its own API.
// NOLINTBEGIN(performance-no-int-to-ptr)
class Converter {
public:
    Converter() : handle_(iconv_open("GB18030", "UTF-8")) {}
    ~Converter() {
        if (handle_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(handle_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    std::string convert(std::string_view in) {
        std::string out;
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            // No GB18030 in this C library: ASCII still prints.
            for (unsigned char c : in)
                out += c < 0x80 ? static_cast<char>(c) : '?';
            return out;
        }
        char *src = const_cast<char *>(in.data());
        size_t left = in.size();
        char buffer[256];
        while (left > 0) {
            char *dst = buffer;
            size_t room = sizeof buffer;
            const size_t done = iconv(handle_, &src, &left, &dst, &room);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (done != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (cut short): one "?" for the byte, then go on after it.
            out += '?';
            ++src;
            --left;
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
        char *dst = buffer;
        size_t room = sizeof buffer;
        iconv(handle_, nullptr, nullptr, &dst, &room);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        return out;
    }

private:
    iconv_t handle_;
};
// NOLINTEND(performance-no-int-to-ptr)

} // namespace

std::string toGb18030(std::string_view utf8) {
    Converter converter; // iconv handles keep state: one per call, so threads never share
    return converter.convert(utf8);
}

std::string printableLines(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\r') {
            out += '\n';
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += '\n';
        } else if (c == '\t') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7f) {
            continue;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string escposReceipt(std::string_view utf8Text) {
    std::string job;
    job += {ESC, '@'}; // initialise
    job += {FS, '&'};  // Chinese character mode: two-byte characters print as hanzi
    job += toGb18030(printableLines(utf8Text));
    if (job.empty() || job.back() != '\n')
        job += '\n';
    job += {ESC, 'd', static_cast<char>(kFeedBeforeCut)};
    job += {GS, 'V', 1}; // partial cut
    return job;
}

} // namespace peripherals
