#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>

#include <utility>
#include <vector>

// Barcodes drawn at test time, black on white, for the decoder and the reader.
namespace fixture {

// libzint; scale 1 is two pixels a module. Options as zint's symbol fields.
struct ZintOptions {
    int inputMode = 0; // zint's DATA_MODE: the bytes as they are
    float scale = 1.0f;
    int eci = 0;
};
QImage zint(int symbology, const QByteArray &data, const ZintOptions &options = {});

// libqrencode, 8-bit mode, with a four-module quiet zone.
QImage qr(const QByteArray &data, int moduleSize = 4);

// Pictures pasted onto a canvas of one grey level (white unless told).
QImage canvas(QSize size, const std::vector<std::pair<QImage, QPoint>> &parts, int grey = 255);

// A picture with a white margin, as a code printed on paper.
QImage withMargin(const QImage &picture, int margin = 20);

} // namespace fixture
