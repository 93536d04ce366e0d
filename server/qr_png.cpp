/*
 * Encodes text as a QR code and writes it as an 8-bit greyscale PNG, row by row from one reused
 * buffer. The code and the file are released by their owners on every return, the libpng structs
 * by hand on each path. After a false result a partly written file may remain.
 */
#include "qr_png.h"

#include <png.h>
#include <qrencode.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace vserver {

namespace {

// Pixels per module, and light modules on each side: a code 21 modules wide gives (21 + 2 * 4) * 8
// = 232 pixels.
constexpr int kScale = 8;
constexpr int kQuietModules = 4;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

bool writeQrPng(const std::string &text, const std::string &path) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const int modules = code->width + 2 * kQuietModules;
    const int side = modules * kScale;
    std::vector<png_byte> row(static_cast<std::size_t>(side));
    // An error in the libpng calls below jumps back here. `row` is built before this point, so the
    // jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < side; ++y) {
        // Pixel rows 0 to 31 give -4 to -1, the border; row 32 is the first of module 0.
        const int my = y / kScale - kQuietModules;
        for (int x = 0; x < side; ++x) {
            const int mx = x / kScale - kQuietModules;
            const bool inside = mx >= 0 && my >= 0 && mx < code->width && my < code->width;
            // Bit 0 of each module byte is set for a dark module.
            const bool dark = inside && (code->data[my * code->width + mx] & 1);
            row[static_cast<std::size_t>(x)] = dark ? 0 : 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(file.get()) == 0;
}

} // namespace vserver
