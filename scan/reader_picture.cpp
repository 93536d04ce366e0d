#include "scan/reader_picture.h"

#include "scan/camera_frame.h"

#include <QImageReader>
#include <QPainter>

#include <zbar.h>

namespace {

// A transparent background counts as white paper, not as black.
QImage onWhite(const QImage &picture) {
    if (!picture.hasAlphaChannel())
        return picture;
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, picture);
    return flat;
}

} // namespace

PictureRead readCodesFromPicture(const QImage &picture, const std::vector<ScanSetting> &further) {
    PictureRead read;
    read.picture = picture;
    const GreyFrame grey = GreyFrame::fromImage(onWhite(picture));
    if (grey.isNull())
        return read;

    BarcodeDecoder decoder(BarcodeDecoder::Mode::Still, further);
    read.symbols = decoder.decode(grey.view());
    if (read.symbols.empty()) {
        // A photo has no frame rate to keep up with but only one chance: look at every
        // row and column as well before giving up.
        decoder.setConfig(zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY, 1);
        decoder.setConfig(zbar::ZBAR_NONE, zbar::ZBAR_CFG_Y_DENSITY, 1);
        read.symbols = decoder.decode(grey.view());
    }
    read.outcome =
        read.symbols.empty() ? PictureRead::Outcome::NoCode : PictureRead::Outcome::Found;
    return read;
}

PictureRead readCodesFromPicture(const QString &path, const std::vector<ScanSetting> &further) {
    QImageReader reader(path);
    reader.setAutoTransform(true); // a phone photo's EXIF orientation
    const QByteArray format = reader.format().toLower();
    if (format != "png" && format != "jpeg" && format != "jpg")
        return PictureRead();
    const QImage picture = reader.read();
    if (picture.isNull())
        return PictureRead();
    return readCodesFromPicture(picture, further);
}
