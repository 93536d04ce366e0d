#include "scan/camera_frame.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Where luma sits in one pixel of a packed format, and how to get it. Nothing here depends on
// the machine's byte order: byte-ordered formats are read by byte offset, word formats by
// value.
struct Packed {
    int step = 0; // bytes per pixel (2 for the 4:2:2 formats: one luma per 2 bytes)
    int r = -1;   // RGB byte offsets; r < 0 means the format carries luma itself
    int g = -1;
    int b = -1;
    int luma = 0;          // byte offset of luma when r < 0
    int shift = 0;         // 16-bit luma: right shift of the word, which is in the machine's order
    bool rgbWords = false; // one 32-bit 0xAARRGGBB word per pixel (QImage's RGB32 formats)
};

int weighted(int r, int g, int b) {
    return (77 * r + 150 * g + 29 * b + 128) >> 8;
}

QImage makeGrey(int width, int height) {
    return QImage(width, height, QImage::Format_Grayscale8);
}

// One pass over the source rows; BT.601 weights in integers.
void convertPacked(const uchar *src, int srcStride, QImage &dst, const Packed &p) {
    const int w = dst.width();
    const int h = dst.height();
    for (int y = 0; y < h; ++y) {
        const uchar *in = src + static_cast<qsizetype>(y) * srcStride;
        uchar *out = dst.scanLine(y);
        if (p.rgbWords) {
            // QImage keeps its rows 32-bit aligned.
            const auto *pixels = reinterpret_cast<const QRgb *>(in);
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<uchar>(
                    weighted(qRed(pixels[x]), qGreen(pixels[x]), qBlue(pixels[x])));
        } else if (p.r >= 0) {
            for (int x = 0; x < w; ++x, in += p.step)
                out[x] = static_cast<uchar>(weighted(in[p.r], in[p.g], in[p.b]));
        } else if (p.shift) {
            for (int x = 0; x < w; ++x, in += p.step) {
                quint16 word;
                std::memcpy(&word, in + p.luma, sizeof word);
                out[x] = static_cast<uchar>(std::min(word >> p.shift, 255));
            }
        } else {
            for (int x = 0; x < w; ++x, in += p.step)
                out[x] = in[p.luma];
        }
    }
}

bool packedForImage(QImage::Format format, Packed &p) {
    switch (format) {
    case QImage::Format_RGB32: // words, whose bytes lie in the machine's order
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        p = {4};
        p.rgbWords = true;
        return true;
    case QImage::Format_RGBX8888: // bytes in this order on every machine, as are the 24-bit ones
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        p = {4, 0, 1, 2};
        return true;
    case QImage::Format_RGB888:
        p = {3, 0, 1, 2};
        return true;
    case QImage::Format_BGR888:
        p = {3, 2, 1, 0};
        return true;
    default:
        return false;
    }
}

enum class Layout { LumaPlane, Packed, ViaImage };

// Video formats are named in memory byte order; their 16-bit words are in the machine's order,
// as Qt's own conversions read them.
Layout layoutForVideo(QVideoFrameFormat::PixelFormat format, Packed &p) {
    using F = QVideoFrameFormat;
    switch (format) {
    case F::Format_YUV420P:
    case F::Format_YUV422P:
    case F::Format_YV12:
    case F::Format_NV12:
    case F::Format_NV21:
    case F::Format_IMC1:
    case F::Format_IMC2:
    case F::Format_IMC3:
    case F::Format_IMC4:
    case F::Format_Y8:
        return Layout::LumaPlane;
    case F::Format_Y16:
    case F::Format_P010:
    case F::Format_P016:
        p = {2, -1, -1, -1, 0, 8};
        return Layout::Packed;
    case F::Format_YUV420P10: // 10 bits in the low bits of each word
        p = {2, -1, -1, -1, 0, 2};
        return Layout::Packed;
    case F::Format_YUYV:
        p = {2, -1, -1, -1, 0};
        return Layout::Packed;
    case F::Format_UYVY:
        p = {2, -1, -1, -1, 1};
        return Layout::Packed;
    case F::Format_AYUV:
    case F::Format_AYUV_Premultiplied:
        p = {4, -1, -1, -1, 1};
        return Layout::Packed;
    case F::Format_ARGB8888:
    case F::Format_ARGB8888_Premultiplied:
    case F::Format_XRGB8888:
        p = {4, 1, 2, 3};
        return Layout::Packed;
    case F::Format_BGRA8888:
    case F::Format_BGRA8888_Premultiplied:
    case F::Format_BGRX8888:
        p = {4, 2, 1, 0};
        return Layout::Packed;
    case F::Format_ABGR8888:
    case F::Format_XBGR8888:
        p = {4, 3, 2, 1};
        return Layout::Packed;
    case F::Format_RGBA8888:
    case F::Format_RGBX8888:
        p = {4, 0, 1, 2};
        return Layout::Packed;
    default: // JPEG, GPU textures, formats added later: Qt knows how to draw them
        return Layout::ViaImage;
    }
}

GreyView viewOf(const QImage &grey) {
    return {grey.width(), grey.height(), static_cast<int>(grey.bytesPerLine()), grey.constBits()};
}

} // namespace

GreyFrame::~GreyFrame() {
    if (mapped_.isMapped())
        mapped_.unmap();
}

GreyFrame::GreyFrame(GreyFrame &&other) noexcept {
    swap(other);
}

GreyFrame &GreyFrame::operator=(GreyFrame &&other) noexcept {
    GreyFrame gone(std::move(*this));
    swap(other);
    return *this;
}

void GreyFrame::swap(GreyFrame &other) noexcept {
    mapped_.swap(other.mapped_);
    image_.swap(other.image_);
    std::swap(view_, other.view_);
    std::swap(inPlace_, other.inPlace_);
}

GreyFrame GreyFrame::fromImage(const QImage &image) {
    GreyFrame out;
    if (image.isNull())
        return out;
    if (image.format() == QImage::Format_Grayscale8) {
        out.image_ = image; // shared, and never written: no copy
        out.inPlace_ = true;
    } else if (Packed p; packedForImage(image.format(), p)) {
        out.image_ = makeGrey(image.width(), image.height());
        if (out.image_.isNull())
            return GreyFrame();
        convertPacked(image.constBits(), static_cast<int>(image.bytesPerLine()), out.image_, p);
    } else {
        out.image_ = image.convertToFormat(QImage::Format_Grayscale8);
        if (out.image_.isNull())
            return GreyFrame();
    }
    out.view_ = viewOf(out.image_);
    return out;
}

GreyFrame GreyFrame::fromVideoFrame(const QVideoFrame &frame) {
    if (!frame.isValid() || frame.width() <= 0 || frame.height() <= 0)
        return GreyFrame();
    Packed p;
    const Layout layout = layoutForVideo(frame.pixelFormat(), p);
    QVideoFrame mapped = frame;
    if (layout == Layout::ViaImage || !mapped.map(QVideoFrame::ReadOnly))
        return fromImage(frame.toImage());

    const int stride = mapped.bytesPerLine(0);
    const uchar *plane = mapped.bits(0);
    const int minStride = layout == Layout::LumaPlane ? frame.width() : frame.width() * p.step;
    if (!plane || stride < minStride ||
        mapped.mappedBytes(0) < static_cast<qsizetype>(stride) * (frame.height() - 1) + minStride) {
        mapped.unmap();
        return GreyFrame();
    }

    GreyFrame out;
    if (layout == Layout::LumaPlane) {
        out.mapped_ = mapped;
        out.view_ = {frame.width(), frame.height(), stride, plane};
        out.inPlace_ = true;
        return out;
    }
    out.image_ = makeGrey(frame.width(), frame.height());
    if (!out.image_.isNull()) {
        convertPacked(plane, stride, out.image_, p);
        out.view_ = viewOf(out.image_);
    }
    mapped.unmap();
    return out;
}
