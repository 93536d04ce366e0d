/*
 * Turns a string into a QR code image on disk. libqrencode yields a square matrix of modules,
 * which is enlarged into a grey pixel buffer with a white margin, packed with zlib into a PNG held
 * in memory, and written in one go. The file is opened only once the whole PNG exists, so a failed
 * encoding or compression leaves an earlier file at that path untouched.
 */
#include "server/shop/qr_png.h"

#include <qrencode.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vserver {

namespace {

constexpr int kScale = 8;
constexpr int kQuietModules = 4;

void put32(std::string &out, std::uint32_t value) {
    // PNG integers are big-endian: 232 goes out as the bytes 00 00 00 e8.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

void putChunk(std::string &out, const char *type, const std::string &data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The length counts the data alone, but the checksum covers type and data, so the two are
    // joined first.
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef *>(body.data()), body.size())));
}

// An 8-bit grey PNG of a square picture given row by row.
std::optional<std::string> greyPng(int side, const std::vector<unsigned char> &pixels) {
    std::vector<unsigned char> raw;
    raw.reserve(pixels.size() + static_cast<std::size_t>(side));
    for (int y = 0; y < side; ++y) {
        // PNG wants a filter byte ahead of each row, which makes a row side + 1 bytes long.
        raw.push_back(0); // no filter
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * side;
        raw.insert(raw.end(), row, row + side);
    }
    // compressBound gives the worst case; compress2 then sets packedSize to the bytes really used,
    // and the buffer is cut to that.
    uLongf packedSize = compressBound(raw.size());
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize, raw.data(), raw.size(),
                  Z_BEST_COMPRESSION) != Z_OK)
        return std::nullopt;
    packed.resize(packedSize);

    std::string header;
    put32(header, static_cast<std::uint32_t>(side));
    put32(header, static_cast<std::uint32_t>(side));
    // The explicit length keeps the zero bytes: without it the string would end after \x08.
    header +=
        std::string("\x08\x00\x00\x00\x00", 5); // depth 8, grey, deflate, no filter, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", "");
    return png;
}

} // namespace

bool writeQrPng(const std::string &text, const std::string &path) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return false;
    const int width = code->width;
    // A symbol 21 modules wide gives (21 + 8) * 8 = 232 pixels a side.
    const int side = (width + 2 * kQuietModules) * kScale;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(side) * side, 255);
    for (int y = 0; y < side; ++y) {
        // Negative in the margin: pixel 31 gives 31 / 8 - 4 = -1, pixel 32 gives module 0.
        const int my = y / kScale - kQuietModules;
        for (int x = 0; x < side; ++x) {
            const int mx = x / kScale - kQuietModules;
            // Bit 0 of each module byte is set for a dark module.
            if (mx >= 0 && my >= 0 && mx < width && my < width && (code->data[my * width + mx] & 1))
                pixels[static_cast<std::size_t>(y) * side + x] = 0;
        }
    }
    const auto png = greyPng(side, pixels);
    if (!png)
        return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(png->data(), static_cast<std::streamsize>(png->size()));
    // Flushing brings out a late write error; a file that failed to open also ends up false here.
    return static_cast<bool>(file.flush());
}

} // namespace vserver
