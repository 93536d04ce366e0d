#pragma once

#include "scan/barcode_decoder.h"

#include <QImage>
#include <QVideoFrame>
#include <QWidget>

#include <vector>

// The live picture under the reader: the newest camera frame, filling the view (cropped at
// the edges rather than letterboxed), with the outlines of the symbols just decoded.
class CameraView final : public QWidget {
    Q_OBJECT
public:
    explicit CameraView(QWidget *parent = nullptr);

    // A video frame is turned into a picture only when it is painted.
    void setFrame(const QVideoFrame &frame);
    void setPicture(const QImage &picture);
    // Outline points are in pixels of a frame of frameSize.
    void setOutlines(const std::vector<DecodedSymbol> &symbols, QSize frameSize);
    void clear();

    QImage currentPicture() const;
    int outlineCount() const { return static_cast<int>(outlines_.size()); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVideoFrame frame_;
    mutable QImage picture_;
    QSize outlineFrame_;
    std::vector<QPolygon> outlines_; // corners of a 2-D code, or a 1-D code's bounding box
};
