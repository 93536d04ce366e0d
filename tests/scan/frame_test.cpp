/*
 * Checks that GreyFrame turns a QImage or a QVideoFrame into the eight-bit grey picture that
 * BarcodeDecoder reads. The conversion tests build input whose grey values can be worked out
 * independently, convert it and compare pixels through the frame's view; some then decode a Code
 * 128 symbol from the result. For the luma formats, a Writer fills the planes of a mapped frame,
 * which is unmapped again before it is converted. Where the source already holds plain grey bytes
 * the frame must use them in place, and input it cannot read must give a null frame.
 */
#include "scan/barcode_decoder.h"
#include "scan/camera_frame.h"
#include "tests/scan/fixtures.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <gtest/gtest.h>
#include <zint.h>

#include <cstring>
#include <functional>

namespace {

// The weights add up to 256, so the shift by 8 divides by their sum, and the 128 rounds to the
// nearest value. White gives (256 * 255 + 128) >> 8 = 255 and black gives 0, so no clamping is
// needed. The conversion must round the same way, since the tests compare for equality.
int luma(QRgb c) {
    return (77 * qRed(c) + 150 * qGreen(c) + 29 * qBlue(c) + 128) >> 8;
}

// Steps by the stride, not the width, because rows may carry padding. There is no bounds check: x
// and y must lie inside the view.
int greyAt(const GreyFrame &frame, int x, int y) {
    return frame.view().bytes[static_cast<size_t>(y) * frame.view().stride + x];
}

// Every pixel a different colour, so a channel read from the wrong byte shows.
QImage colourful(QSize size) {
    // 7 and 13 are odd, so multiplying by them modulo 256 gives no repeats within 256 columns or
    // rows: red alone tells the column and green the row. Pixel (1, 0) is (7, 0, 5).
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, ((x + y) * 5) % 256));
    }
    return image;
}

// Makes a new decoder for each call, so nothing seen in one picture can help the next. No symbol
// gives an empty string, which fails the comparison with the expected text.
std::string decodeText(const GreyFrame &grey) {
    BarcodeDecoder decoder(BarcodeDecoder::Mode::Still);
    const auto symbols = decoder.decode(grey.view());
    return symbols.empty() ? std::string() : symbols.front().text;
}

struct ImageRow {
    QImage::Format format;
    bool ownLoop; // converted here with BT.601 weights; otherwise by Qt
};

// The pixel comparison finds swapped channels and wrong row steps; the decode at the end of each
// round shows that the result is also good enough to read a code from.
TEST(GreyFrame, ConvertsEveryImageFormatOnce) {
    const ImageRow rows[] = {
        {QImage::Format_RGB32, true},
        {QImage::Format_ARGB32, true},
        {QImage::Format_ARGB32_Premultiplied, true},
        {QImage::Format_RGBX8888, true},
        {QImage::Format_RGBA8888, true},
        {QImage::Format_RGBA8888_Premultiplied, true},
        {QImage::Format_RGB888, true},
        {QImage::Format_BGR888, true},
        {QImage::Format_Indexed8, false},
        {QImage::Format_RGB16, false},
        {QImage::Format_Grayscale16, false},
        {QImage::Format_RGBA64, false},
        {QImage::Format_Mono, false},
    };
    // At three bytes a pixel a row takes 291 bytes, which QImage pads to 292. A converter that
    // ignored the padding would drift by one byte a row.
    const QImage colours = colourful({97, 31}); // odd width: rows are padded
    const QImage code = fixture::zint(BARCODE_CODE128, "FMT");
    for (const ImageRow &row : rows) {
        // The expected values come from this converted image, not from the original, so colour
        // lost in the conversion, as in RGB16, does not count as an error. The source is opaque,
        // so premultiplying leaves its colours alone.
        const QImage image = colours.convertToFormat(row.format);
        const GreyFrame grey = GreyFrame::fromImage(image);
        ASSERT_FALSE(grey.isNull()) << row.format;
        EXPECT_FALSE(grey.readsInPlace()) << row.format;
        ASSERT_EQ(grey.view().width, 97);
        ASSERT_EQ(grey.view().height, 31);
        const QImage byQt = image.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < 31; ++y) {
            for (int x = 0; x < 97; ++x) {
                // In the second case the pixel is already grey, and qGray of three equal channels
                // gives that same value back.
                const int expected =
                    row.ownLoop ? luma(image.pixel(x, y)) : qGray(byQt.pixel(x, y));
                // ASSERT leaves the test at the first wrong pixel, instead of reporting up to 3007
                // of them for one format.
                ASSERT_EQ(greyAt(grey, x, y), expected) << row.format << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(decodeText(GreyFrame::fromImage(code.convertToFormat(row.format))), "FMT")
            << row.format;
    }
}

TEST(GreyFrame, ReadsAGreyImageInPlace) {
    const QImage code = fixture::zint(BARCODE_CODE128, "GREY");
    const GreyFrame grey = GreyFrame::fromImage(code);
    EXPECT_TRUE(grey.readsInPlace());
    // Equal addresses prove that nothing was copied. constBits() matters here: bits() could detach
    // a shared image and return another address.
    EXPECT_EQ(grey.view().bytes, code.constBits());
    EXPECT_EQ(decodeText(grey), "GREY");
}

TEST(GreyFrame, NullInputGivesANullFrame) {
    EXPECT_TRUE(GreyFrame::fromImage(QImage()).isNull());
    EXPECT_TRUE(GreyFrame::fromVideoFrame(QVideoFrame()).isNull());
}

// A video frame whose bytes are written here, plane by plane, from a grey picture.
using Writer = std::function<void(QVideoFrame &, const QImage &)>;

// The frame must be mapped for writing. The count is the plane's whole mapped size, so row padding
// is filled too.
void fillPlane(QVideoFrame &frame, int plane, uchar value) {
    std::fill_n(frame.bits(plane), frame.mappedBytes(plane), value);
}

// For formats whose first plane is plain luma, one byte a pixel. The remaining planes get 128, the
// neutral chroma value; Y8 has only one plane, so that loop does nothing.
Writer lumaPlane() {
    return [](QVideoFrame &f, const QImage &g) {
        for (int p = 1; p < f.planeCount(); ++p)
            fillPlane(f, p, 128);
        // Copies row by row because the picture and the frame may pad their rows differently.
        for (int y = 0; y < g.height(); ++y)
            std::copy_n(g.constScanLine(y), g.width(), f.bits(0) + y * f.bytesPerLine(0));
    };
}

// Luma at `offset` in every `step` bytes; the other bytes hold noise.
Writer packedLuma(int step, int offset) {
    // Captures by value, since the returned function outlives this call's parameters.
    return [=](QVideoFrame &f, const QImage &g) {
        for (int y = 0; y < g.height(); ++y) {
            uchar *row = f.bits(0) + y * f.bytesPerLine(0);
            for (int x = 0; x < g.width(); ++x) {
                // The noise goes in first and the luma over it. With step 2 and offset 1, pixel 3
                // gets 93 and 110 in bytes 6 and 7, then byte 7 takes the grey value; reading the
                // wrong byte gives 93.
                for (int b = 0; b < step; ++b)
                    row[x * step + b] = static_cast<uchar>(x * 31 + b * 17);
                row[x * step + offset] = g.constScanLine(y)[x];
            }
        }
    };
}

// 16-bit luma words, in the machine's byte order, holding the grey value shifted left.
Writer wordLuma(int shift) {
    return [=](QVideoFrame &f, const QImage &g) {
        for (int p = 1; p < f.planeCount(); ++p)
            fillPlane(f, p, 0);
        for (int y = 0; y < g.height(); ++y) {
            uchar *row = f.bits(0) + y * f.bytesPerLine(0);
            for (int x = 0; x < g.width(); ++x) {
                // With a shift of 8 the low byte holds the column, so grey 200 at x = 5 becomes
                // 51205. Only a reader that takes the high byte gets 200 back.
                const auto word = static_cast<quint16>((g.constScanLine(y)[x] << shift) |
                                                       (shift == 8 ? x % 256 : 0));
                // Copied as bytes, because row is a byte pointer and need not be treated as an
                // array of words.
                std::memcpy(row + 2 * x, &word, sizeof word);
            }
        }
    };
}

TEST(GreyFrame, TakesLumaFromEveryVideoFormat) {
    using F = QVideoFrameFormat;
    // inPlace is expected where luma has a plane of single bytes to itself; packed and 16-bit luma
    // must be copied out.
    struct Row {
        F::PixelFormat format;
        Writer write;
        bool inPlace;
        bool readable = true;
    };
    const Row rows[] = {
        {F::Format_NV12, lumaPlane(), true},
        {F::Format_NV21, lumaPlane(), true},
        {F::Format_YUV420P, lumaPlane(), true},
        {F::Format_YV12, lumaPlane(), true},
        {F::Format_YUV422P, lumaPlane(), true},
        {F::Format_IMC1, lumaPlane(), true},
        {F::Format_IMC3, lumaPlane(), true},
        {F::Format_Y8, lumaPlane(), true},
        {F::Format_YUYV, packedLuma(2, 0), false},
        {F::Format_UYVY, packedLuma(2, 1), false},
        {F::Format_AYUV, packedLuma(4, 1), false},
        {F::Format_Y16, wordLuma(8), false},
        {F::Format_P010, wordLuma(8), false},
        // Qt 6.4 gives this frame a byte a pixel, half what 16-bit words need: it must be
        // turned away, not read past its end.
        {F::Format_YUV420P10, wordLuma(2), false, false},
    };
    // The width is even, which suits formats with halved chroma, but not a multiple of four, so
    // the picture's own rows are padded from 322 to 324 bytes.
    const QImage code =
        fixture::canvas({322, 120}, {{fixture::zint(BARCODE_CODE128, "VIDEO"), {0, 0}}});
    for (const Row &row : rows) {
        QVideoFrame frame(QVideoFrameFormat(code.size(), row.format));
        ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
        // The writer for an unreadable row is not run: its two bytes a pixel would themselves go
        // past the end of the frame.
        if (row.readable)
            row.write(frame, code);
        frame.unmap();
        const GreyFrame grey = GreyFrame::fromVideoFrame(frame);
        if (!row.readable) {
            EXPECT_TRUE(grey.isNull()) << row.format;
            continue;
        }
        ASSERT_FALSE(grey.isNull()) << row.format;
        EXPECT_EQ(grey.readsInPlace(), row.inPlace) << row.format;
        // Every seventh row keeps the test short and still takes in both the first row and the
        // last, 119 = 17 * 7.
        for (int y = 0; y < code.height(); y += 7) {
            for (int x = 0; x < code.width(); ++x)
                ASSERT_EQ(greyAt(grey, x, y), code.constScanLine(y)[x]) << row.format << " " << x;
        }
        EXPECT_EQ(decodeText(grey), "VIDEO") << row.format;
    }
}

// Qt's own drawing of the frame gives the expected colours, so the test does not have to state the
// byte order of each format.
TEST(GreyFrame, ReadsRgbVideoFormatsTheWayQtDrawsThem) {
    using F = QVideoFrameFormat;
    const F::PixelFormat formats[] = {F::Format_XRGB8888, F::Format_BGRX8888, F::Format_XBGR8888,
                                      F::Format_RGBX8888};
    const QSize size(37, 11);
    for (F::PixelFormat format : formats) {
        QVideoFrame frame(QVideoFrameFormat(size, format));
        ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
        // Fills the fourth, unused byte of each pixel as well, so mistaking it for a colour
        // changes the result. The i / 5 term breaks up the regular steps.
        for (int i = 0; i < frame.mappedBytes(0); ++i)
            frame.bits(0)[i] = static_cast<uchar>((i * 37 + i / 5) % 256);
        frame.unmap();
        const QImage drawn = frame.toImage();
        ASSERT_FALSE(drawn.isNull()) << format;
        const GreyFrame grey = GreyFrame::fromVideoFrame(frame);
        ASSERT_FALSE(grey.isNull()) << format;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                ASSERT_EQ(greyAt(grey, x, y), luma(drawn.pixel(x, y)))
                    << format << " " << x << "," << y;
        }
    }
}

TEST(GreyFrame, AFrameItCannotReadIsSkipped) {
    using F = QVideoFrameFormat;
    for (F::PixelFormat format :
         {F::Format_Jpeg, F::Format_SamplerExternalOES, F::Format_SamplerRect, F::Format_Invalid}) {
        QVideoFrame frame(QVideoFrameFormat(QSize(64, 48), format));
        // Some of these formats may not map at all. The frame is then passed on unwritten, and
        // must still give a null result.
        if (frame.map(QVideoFrame::WriteOnly)) {
            for (int p = 0; p < frame.planeCount(); ++p)
                fillPlane(frame, p, 0x5a); // not a JPEG stream
            frame.unmap();
        }
        EXPECT_TRUE(GreyFrame::fromVideoFrame(frame).isNull()) << format;
    }
}

} // namespace
