#pragma once

#include "scan/barcode_decoder.h"

#include <QImage>
#include <QString>

#include <vector>

// Reading codes from a picture file, for a terminal without a usable camera.
struct PictureRead {
    enum class Outcome { Found, NoCode, Unreadable };
    Outcome outcome = Outcome::Unreadable;
    std::vector<DecodedSymbol> symbols;
    QImage picture;
};

// Decodes a PNG or JPEG file with a still-picture scanner (result cache off) that repeats
// the live scanner's further settings, so a symbology switched off there stays off.
PictureRead readCodesFromPicture(const QString &path, const std::vector<ScanSetting> &further);
// The same for a picture already in memory.
PictureRead readCodesFromPicture(const QImage &picture, const std::vector<ScanSetting> &further);
