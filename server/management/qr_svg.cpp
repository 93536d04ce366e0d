/*
 * Encodes text with libqrencode at error correction level M and draws the dark modules as unit
 * squares of a single SVG path over a white square.
 */
#include "server/management/qr_svg.h"

#include <qrencode.h>

#include <memory>

namespace vserver::management {

std::string qrSvg(const std::string &text) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return {};
    constexpr int kQuiet = 4;
    const int width = code->width;
    // The quiet zone counts on both sides: a code 21 modules wide gives a side of 29.
    const int side = width + 2 * kQuiet;
    std::string path;
    // Bit 0 of a module's byte is its colour; the other bits must be masked off.
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1)
                path += "M" + std::to_string(x + kQuiet) + " " + std::to_string(y + kQuiet) +
                        "h1v1h-1z";
    const std::string s = std::to_string(side);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + s + " " + s +
           "\" role=\"img\" aria-label=\"QR\" shape-rendering=\"crispEdges\"><rect width=\"" + s +
           "\" height=\"" + s + "\" fill=\"#fff\"/><path d=\"" + path + "\" fill=\"#000\"/></svg>";
}

} // namespace vserver::management
