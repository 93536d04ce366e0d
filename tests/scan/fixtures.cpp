/*
 * Draws barcodes and composes them into greyscale pictures for the decoder tests. Two encoders
 * feed it: zint for many symbologies, qrencode for QR codes from raw bytes. Either one throws
 * std::runtime_error when encoding fails, so a test never goes on with an empty picture. Both
 * results have a light border, which can be placed on a larger canvas with others.
 */
#include "tests/scan/fixtures.h"

#include <QPainter>

#include <qrencode.h>
#include <zint.h>

#include <stdexcept>
#include <string>

namespace fixture {

QImage zint(int symbology, const QByteArray &data, const ZintOptions &options) {
    zint_symbol *symbol = ZBarcode_Create();
    symbol->symbology = symbology;
    symbol->input_mode = options.inputMode;
    symbol->scale = options.scale;
    symbol->eci = options.eci;
    // Leaves out the readable text under the bars.
    symbol->show_hrt = 0;
    const int error = ZBarcode_Encode_and_Buffer(
        symbol, reinterpret_cast<const unsigned char *>(data.constData()),
        static_cast<int>(data.size()), 0);
    // Lower non-zero codes are warnings, and the symbol is still drawn.
    if (error >= ZINT_ERROR) {
        // The message lives inside the symbol, so it is copied before the delete.
        const std::string why = symbol->errtxt;
        ZBarcode_Delete(symbol);
        throw std::runtime_error("zint: " + why);
    }
    QImage image(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_Grayscale8);
    for (int y = 0; y < symbol->bitmap_height; ++y) {
        // The bitmap has three bytes per pixel and no row padding, whereas QImage may pad its
        // rows; hence the copy row by row.
        const unsigned char *rgb = symbol->bitmap + 3 * y * symbol->bitmap_width;
        uchar *out = image.scanLine(y);
        for (int x = 0; x < symbol->bitmap_width; ++x)
            out[x] = rgb[3 * x];
    }
    ZBarcode_Delete(symbol);
    return withMargin(image);
}

QImage qr(const QByteArray &data, int moduleSize) {
    // Version 0 lets the library choose the smallest symbol that fits.
    QRcode *code = QRcode_encodeData(static_cast<int>(data.size()),
                                     reinterpret_cast<const unsigned char *>(data.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code)
        throw std::runtime_error("qrencode failed");
    const int quiet = 4;
    // A 21-module code at module size 4 gives (21 + 8) * 4 = 116 pixels.
    const int side = (code->width + 2 * quiet) * moduleSize;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit marks a dark module; the other bits are flags.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < moduleSize; ++dy) {
                uchar *row = image.scanLine((y + quiet) * moduleSize + dy);
                for (int dx = 0; dx < moduleSize; ++dx)
                    row[(x + quiet) * moduleSize + dx] = 0;
            }
        }
    }
    QRcode_free(code);
    return image;
}

QImage canvas(QSize size, const std::vector<std::pair<QImage, QPoint>> &parts, int grey) {
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(grey);
    QPainter painter(&image);
    // Later parts cover earlier ones where they overlap.
    for (const auto &[picture, at] : parts)
        painter.drawImage(at, picture);
    return image;
}

QImage withMargin(const QImage &picture, int margin) {
    return canvas(picture.size() + QSize(2 * margin, 2 * margin),
                  {{picture, QPoint(margin, margin)}});
}

} // namespace fixture
