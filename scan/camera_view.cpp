#include "scan/camera_view.h"

#include <QPainter>
#include <QTransform>

CameraView::CameraView(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraView::setFrame(const QVideoFrame &frame) {
    frame_ = frame;
    picture_ = QImage();
    update();
}

void CameraView::setPicture(const QImage &picture) {
    frame_ = QVideoFrame();
    picture_ = picture;
    update();
}

void CameraView::setOutlines(const std::vector<DecodedSymbol> &symbols, QSize frameSize) {
    outlines_.clear();
    outlineFrame_ = frameSize;
    for (const DecodedSymbol &symbol : symbols) {
        QPolygon polygon;
        for (const SymbolPoint &p : symbol.outline)
            polygon << QPoint(p.x, p.y);
        if (polygon.isEmpty())
            continue;
        // zbar gives a QR code's four corners, but for a 1-D code the ends of every scan
        // line that read it: those are drawn as their bounding box.
        if (symbol.type != 64)
            polygon = QPolygon(polygon.boundingRect().adjusted(-2, -2, 2, 2));
        outlines_.push_back(polygon);
    }
    update();
}

void CameraView::clear() {
    frame_ = QVideoFrame();
    picture_ = QImage();
    outlines_.clear();
    update();
}

QImage CameraView::currentPicture() const {
    if (picture_.isNull() && frame_.isValid())
        picture_ = frame_.toImage();
    return picture_;
}

void CameraView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage picture = currentPicture();
    if (picture.isNull())
        return;

    // Scale to cover the view, centred; the same mapping places the outlines.
    const qreal scale =
        std::max(width() / qreal(picture.width()), height() / qreal(picture.height()));
    const QSizeF shown = QSizeF(picture.size()) * scale;
    QTransform toView;
    toView.translate((width() - shown.width()) / 2, (height() - shown.height()) / 2);
    toView.scale(scale, scale);

    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(toView);
    painter.drawImage(QPointF(0, 0), picture);
    if (outlines_.empty())
        return;

    // Outlines were found in a frame that may differ in size from the picture shown.
    if (!outlineFrame_.isEmpty())
        painter.scale(picture.width() / qreal(outlineFrame_.width()),
                      picture.height() / qreal(outlineFrame_.height()));
    QPen pen(QColor(0, 230, 0));
    pen.setCosmetic(true);
    pen.setWidth(3);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QPolygon &outline : outlines_)
        painter.drawPolygon(outline);
}
