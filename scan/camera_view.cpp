#include "scan/camera_view.h"

#include <QPainter>
#include <QTransform>

CameraView::CameraView(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraView::setFrame(const QVideoFrame &frame) {
    m_frame = frame;
    m_picture = QImage();
    update();
}

void CameraView::setPicture(const QImage &picture) {
    m_frame = QVideoFrame();
    m_picture = picture;
    update();
}

void CameraView::setOutlines(const std::vector<DecodedSymbol> &symbols, QSize frameSize) {
    m_outlines.clear();
    m_outlineFrame = frameSize;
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
        m_outlines.push_back(polygon);
    }
    update();
}

void CameraView::clear() {
    m_frame = QVideoFrame();
    m_picture = QImage();
    m_outlines.clear();
    update();
}

QImage CameraView::currentPicture() const {
    if (m_picture.isNull() && m_frame.isValid())
        m_picture = m_frame.toImage();
    return m_picture;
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
    if (m_outlines.empty())
        return;

    // Outlines were found in a frame that may differ in size from the picture shown.
    if (!m_outlineFrame.isEmpty())
        painter.scale(picture.width() / qreal(m_outlineFrame.width()),
                      picture.height() / qreal(m_outlineFrame.height()));
    QPen pen(QColor(0, 230, 0));
    pen.setCosmetic(true);
    pen.setWidth(3);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QPolygon &outline : m_outlines)
        painter.drawPolygon(outline);
}
