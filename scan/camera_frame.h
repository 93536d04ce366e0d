#pragma once

#include "scan/barcode_decoder.h"

#include <QImage>
#include <QVideoFrame>

// A camera frame or picture as 8-bit grey, made once for the decoder. A video frame whose
// first plane already is luma (NV12, YUV 4:2:0, Y8, ...) stays mapped and is read in place,
// and so is a grey image; anything else is converted once into a buffer of its own.
class GreyFrame final {
public:
    GreyFrame() = default;
    ~GreyFrame();
    GreyFrame(GreyFrame &&other) noexcept;
    GreyFrame &operator=(GreyFrame &&other) noexcept;
    GreyFrame(const GreyFrame &) = delete;
    GreyFrame &operator=(const GreyFrame &) = delete;

    // Null for a null image or a frame that cannot be read; never throws.
    static GreyFrame fromImage(const QImage &image);
    static GreyFrame fromVideoFrame(const QVideoFrame &frame);

    bool isNull() const { return !view_.isValid(); }
    const GreyView &view() const { return view_; }
    // True when the view points into the source's own memory.
    bool readsInPlace() const { return inPlace_; }

private:
    void swap(GreyFrame &other) noexcept;

    QVideoFrame mapped_; // kept mapped while the view points into it
    QImage image_;       // the grey picture the view points into otherwise
    GreyView view_;
    bool inPlace_ = false;
};
