/*
 * Runs the barcode decoder on pictures drawn in memory and compares type, text and outline of what
 * it reports. A picture becomes a grey frame, and a view of that frame goes to a decoder in still
 * or video mode. A table drives one parameterised test for the symbologies that are read or must
 * be ignored. The remaining tests cover what a table row cannot: several codes in one frame, scan
 * density, repeated video frames, changed settings, padded rows and unusable views. Tests about
 * state keep one decoder across calls, while the others take a fresh one for each picture.
 */
#include "scan/barcode_decoder.h"
#include "scan/camera_frame.h"
#include "tests/scan/fixtures.h"

#include <gtest/gtest.h>
#include <zbar.h>
#include <zint.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Symbols = std::vector<DecodedSymbol>;

// The frame is held in a local because decode() receives just a view, whose pixels must stay alive
// during the call.
Symbols decodeImage(BarcodeDecoder &decoder, const QImage &image) {
    const GreyFrame grey = GreyFrame::fromImage(image);
    return decoder.decode(grey.view());
}

// A new decoder for each call means no earlier picture or setting can influence the result.
Symbols decodeStill(const QImage &image) {
    BarcodeDecoder decoder(BarcodeDecoder::Mode::Still);
    return decodeImage(decoder, image);
}

// The conversion goes by the array's size, not by a terminator, so NUL bytes survive into the
// comparison.
std::string bytes(const QByteArray &data) {
    return data.toStdString();
}

// What zbar makes of a byte-mode QR code whose bytes it takes for Latin-1.
std::string asLatin1(const QByteArray &data) {
    // Each byte becomes one code point, and those from 0x80 up take two bytes in UTF-8. The six
    // bytes of kHello are all that high, so twelve are expected; kNotUtf8 has three high bytes and
    // two ASCII ones, which makes eight.
    return bytes(QString::fromLatin1(data).toUtf8());
}

// The picture is a function, so building the table draws nothing and an encoder that throws
// affects just the case that asked for it.
struct Row {
    const char *name;
    std::function<QImage()> picture;
    int type; // 0: nothing may be read
    std::string text;
};

// The data ends at its first NUL here; contents with a NUL have to go through a QByteArray of
// known length.
QImage zint(int symbology, const char *data, fixture::ZintOptions options = {}) {
    return fixture::zint(symbology, QByteArray(data), options);
}

// 8 + 2000 + 6 = 2014 bytes, with a distinct tail so that a shortened text cannot compare equal.
const QByteArray kLong = QByteArray("VOUCHER:") + QByteArray(2000, 'x') + QByteArray("&end=1");
// The explicit length matters: without it the array would end at the NUL and hold three bytes
// instead of six.
const QByteArray kControl("a\x01\x02\0b\x7f", 6);
const QByteArray kChinese("券号：12345");
const QByteArray kHello("你好");
// 0xff and 0xfe occur nowhere in valid UTF-8, so this cannot be read as such.
const QByteArray kNotUtf8("\xff\xfe\x80zz", 5);

// Expected texts include what the symbology adds to the input. EAN-13 gains its check digit,
// 400638133393 becoming 4006381333931. DataBar gains the prefix 01 and a check digit. UPC-E
// 0123456 expands to 01234500006, then gets check digit 5 and a leading 0, giving 0012345000065.
// The table is built on the first call and shared afterwards.
const std::vector<Row> &rows() {
    static const std::vector<Row> table = {
        // Read, with their exact text.
        {"EAN-13", [] { return zint(BARCODE_EANX, "400638133393"); }, 13, "4006381333931"},
        {"EAN-8", [] { return zint(BARCODE_EANX, "9638507"); }, 8, "96385074"},
        {"DataBar", [] { return zint(BARCODE_DBAR_OMN, "0950110153001"); }, 34, "0109501101530010"},
        {"DataBar Expanded",
         [] { return zint(BARCODE_DBAR_EXP, "[01]98898765432106[3202]012345", {GS1_MODE}); }, 35,
         "01988987654321063202012345"},
        {"Code 39", [] { return zint(BARCODE_CODE39, "VOUCHER-123"); }, 39, "VOUCHER-123"},
        {"Code 93", [] { return zint(BARCODE_CODE93, "Code93 x"); }, 93, "Code93 x"},
        {"Code 128 with & and =", [] { return zint(BARCODE_CODE128, "Vc-2024&a=1"); }, 128,
         "Vc-2024&a=1"},
        {"QR Code", [] { return fixture::qr("HELLO QR 2024"); }, 64, "HELLO QR 2024"},
        {"QR Code, query-like text", [] { return fixture::qr("id=12&sig=a=b&&"); }, 64,
         "id=12&sig=a=b&&"},
        {"QR Code, 2 KB", [] { return fixture::qr(kLong); }, 64, bytes(kLong)},
        // A NUL inside the text must not cut it short.
        {"QR Code, control bytes and NUL", [] { return fixture::qr(kControl); }, 64,
         bytes(kControl)},
        {"QR Code, UTF-8 marked by ECI",
         [] {
             // 26 is the ECI number for UTF-8; it is written into the symbol, so zbar need not
             // guess the encoding.
             return fixture::zint(BARCODE_QRCODE, kChinese, {UNICODE_MODE, 4.0f, 26});
         },
         64, bytes(kChinese)},
        // Without ECI the text's encoding is zbar's guess: UTF-8 mostly, but bytes that all
        // make sense as Latin-1 are taken for Latin-1 and handed over as that in UTF-8.
        // Kept as zbar gives it, never changed here.
        {"QR Code, unmarked UTF-8", [] { return fixture::qr(kChinese); }, 64, bytes(kChinese)},
        {"QR Code, unmarked UTF-8 that looks like Latin-1", [] { return fixture::qr(kHello); }, 64,
         asLatin1(kHello)},
        {"QR Code, bytes that are not UTF-8", [] { return fixture::qr(kNotUtf8); }, 64,
         asLatin1(kNotUtf8)},
        // Switched off, yet zbar hands UPC and ISBN codes over as the EAN-13 they are.
        {"UPC-A as EAN-13", [] { return zint(BARCODE_UPCA, "01234567890"); }, 13, "0012345678905"},
        {"UPC-E as EAN-13", [] { return zint(BARCODE_UPCE, "0123456"); }, 13, "0012345000065"},
        {"ISBN-13 as EAN-13", [] { return zint(BARCODE_ISBNX, "9780306406157"); }, 13,
         "9780306406157"},
        {"EAN-13 without its EAN-5 add-on",
         [] { return zint(BARCODE_EANX, "4006381333931+12345"); }, 13, "4006381333931"},
        // Not read at all.
        {"EAN-2 alone", [] { return zint(BARCODE_EANX, "12"); }, 0, ""},
        {"EAN-5 alone", [] { return zint(BARCODE_EANX, "12345"); }, 0, ""},
        {"Interleaved 2 of 5", [] { return zint(BARCODE_C25INTER, "12345678"); }, 0, ""},
        {"Codabar", [] { return zint(BARCODE_CODABAR, "A123456B"); }, 0, ""},
        {"PDF417", [] { return zint(BARCODE_PDF417, "VOUCHER 123"); }, 0, ""},
        {"blank paper",
         [] {
             return fixture::canvas({640, 480}, {});
         },
         0, ""},
    };
    return table;
}

// The parameter is an index into rows(), which lets the test and the name generator look up the
// same entry.
class DecoderTable : public ::testing::TestWithParam<size_t> {};

TEST_P(DecoderTable, ReadsExactlyTheEnabledSymbologies) {
    const Row &row = rows()[GetParam()];
    const Symbols symbols = decodeStill(row.picture());
    if (row.type == 0) {
        // The streamed part is evaluated just when the check fails, and then front() has an
        // element to return.
        EXPECT_TRUE(symbols.empty()) << row.name << " read as type " << symbols.front().type;
        return;
    }
    ASSERT_EQ(symbols.size(), 1u) << row.name;
    EXPECT_EQ(symbols[0].type, row.type) << row.name;
    EXPECT_EQ(symbols[0].text, row.text) << row.name;
    EXPECT_FALSE(symbols[0].outline.empty()) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Symbologies, DecoderTable, ::testing::Range<size_t>(0, rows().size()),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "EAN-8" turns into "EAN_8". Row names must still differ after this
                             // replacement, as duplicate test names are rejected.
                             std::string name = rows()[info.param].name;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

TEST(Decoder, TwoCodesInOneFrameComeInZbarsOrder) {
    const QImage frame = fixture::canvas(
        {640, 480}, {{fixture::qr("TOP"), {40, 20}}, {zint(BARCODE_CODE128, "BOTTOM"), {20, 300}}});
    const Symbols symbols = decodeStill(frame);
    // zbar lists the QR codes it found after the line scan first.
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].type, 64);
    EXPECT_EQ(symbols[0].text, "TOP");
    EXPECT_EQ(symbols[1].type, 128);
    EXPECT_EQ(symbols[1].text, "BOTTOM");
}

TEST(Decoder, FindsASmallQrCodeInAVideoSizedFrame) {
    // About 100 pixels across in 640 x 480, off centre, on a grey background.
    const QImage frame =
        fixture::canvas({640, 480}, {{fixture::qr("VC12345", 4), {470, 330}}}, 180);
    // Video mode has to report this QR code on the very first frame, since just one is given.
    BarcodeDecoder live(BarcodeDecoder::Mode::Video);
    const Symbols symbols = decodeImage(live, frame);
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0].text, "VC12345");
    ASSERT_EQ(symbols[0].outline.size(), 4u);
    // Outline points are in frame coordinates, so none may lie left of or above the spot where the
    // picture was placed.
    for (const SymbolPoint &p : symbols[0].outline) {
        EXPECT_GE(p.x, 470);
        EXPECT_GE(p.y, 330);
    }
}

// A code one pixel thin is seen only on the lines zbar scans: at density 3 every third one,
// starting with the second.
TEST(Decoder, ScansEveryThirdRowAndColumn) {
    const QImage bars = zint(BARCODE_CODE128, "ROW");
    // One pixel row from the middle of the bars is enough, as each row of a linear code carries
    // the whole text.
    const QImage line = bars.copy(0, bars.height() / 2, bars.width(), 1);
    for (int at = 0; at < 6; ++at) {
        const bool scanned = at % 3 == 1;
        const QImage across = fixture::canvas({bars.width(), 24}, {{line, {0, at}}});
        EXPECT_EQ(decodeStill(across).size(), scanned ? 1u : 0u) << "row " << at;
        QTransform turn;
        // The quarter turn makes the line one pixel wide, so the same offsets now test columns.
        turn.rotate(90);
        const QImage down =
            fixture::canvas({24, bars.width()}, {{line.transformed(turn), {at, 0}}});
        EXPECT_EQ(decodeStill(down).size(), scanned ? 1u : 0u) << "column " << at;
    }
}

TEST(Decoder, LiveVideoReportsASymbolOnceAfterEnoughFrames) {
    struct Case {
        const char *name;
        QImage frame;
        // A 0 after the 1 means that the symbol is still in view but is not reported again.
        std::vector<size_t> perFrame; // symbols reported by frames 1 to 4
    };
    const Case cases[] = {
        {"QR", fixture::canvas({640, 480}, {{fixture::qr("LIVE"), {200, 150}}}), {1, 0, 0, 0}},
        // zbar waits for a third consistent frame before it trusts an EAN code.
        {"EAN-13",
         fixture::canvas({640, 480}, {{zint(BARCODE_EANX, "400638133393"), {20, 20}}}),
         {0, 0, 1, 0}},
    };
    for (const Case &c : cases) {
        // Both decoders live through all four frames of a case, because the video count depends on
        // the frames before. New ones for the next case start that count afresh.
        BarcodeDecoder live(BarcodeDecoder::Mode::Video);
        BarcodeDecoder still(BarcodeDecoder::Mode::Still);
        for (size_t i = 0; i < c.perFrame.size(); ++i) {
            EXPECT_EQ(decodeImage(live, c.frame).size(), c.perFrame[i])
                << c.name << " frame " << i + 1;
            EXPECT_EQ(decodeImage(still, c.frame).size(), 1u) << c.name << " still " << i + 1;
        }
    }
}

TEST(Decoder, FurtherSettingsApplyAndAreRepeatedByATwin) {
    const QImage i25 = zint(BARCODE_C25INTER, "12345678");
    BarcodeDecoder decoder(BarcodeDecoder::Mode::Still);
    EXPECT_EQ(decoder.config(zbar::ZBAR_I25, zbar::ZBAR_CFG_ENABLE), 0);
    EXPECT_EQ(decoder.config(zbar::ZBAR_CODABAR, zbar::ZBAR_CFG_ENABLE), 0);
    EXPECT_EQ(decoder.config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE), 1);

    ASSERT_TRUE(decoder.setConfig(zbar::ZBAR_I25, zbar::ZBAR_CFG_ENABLE, 1));
    // A fresh decoder still ignores the code, so the setting belongs to the one decoder and is not
    // global.
    ASSERT_EQ(decodeStill(i25).size(), 0u);
    const Symbols on = decodeImage(decoder, i25);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].type, 25);

    // The twin gets the list of settings alone, and must then read what the first decoder was
    // switched to read.
    BarcodeDecoder twin(BarcodeDecoder::Mode::Still, decoder.furtherSettings());
    EXPECT_EQ(decodeImage(twin, i25).size(), 1u);

    // The controller's own setting: symbology 25, enable (0), value 0.
    ASSERT_TRUE(decoder.setConfig(25, 0, 0));
    EXPECT_TRUE(decodeImage(decoder, i25).empty());
    // The list keeps accepted calls in order, even when a later one reverses an earlier one; the
    // two entries are not merged.
    const std::vector<ScanSetting> expected{{25, 0, 1}, {25, 0, 0}};
    EXPECT_EQ(decoder.furtherSettings(), expected);

    EXPECT_FALSE(decoder.setConfig(25, 0x7777, 1)); // no such setting: refused, not kept
    EXPECT_EQ(decoder.furtherSettings(), expected);
}

TEST(Decoder, ReadsAPaddedFrameInPlaceAndIgnoresThePadding) {
    const QImage code = fixture::canvas({300, 120}, {{zint(BARCODE_CODE128, "PAD"), {0, 0}}});
    // With a width of 300 the stride is 364, so row y starts at byte 364 * y and its last 64 bytes
    // are padding.
    const int stride = code.width() + 64;
    // The padding holds bars of another code, which must not be read.
    const QImage other = zint(BARCODE_CODE128, "NO");
    std::vector<uchar> buffer(static_cast<size_t>(stride) * code.height(), 0);
    for (int y = 0; y < code.height(); ++y) {
        std::copy_n(code.constScanLine(y), code.width(), &buffer[static_cast<size_t>(y) * stride]);
        // The modulo repeats the other code's picture across the padding. It is grey, so its red
        // channel alone gives the pixel value.
        for (int x = 0; x < 64; ++x)
            buffer[static_cast<size_t>(y) * stride + code.width() + x] =
                other.pixelColor(x % other.width(), y % other.height()).red();
    }
    BarcodeDecoder decoder(BarcodeDecoder::Mode::Still);
    const Symbols symbols = decoder.decode({code.width(), code.height(), stride, buffer.data()});
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0].text, "PAD");
    for (const SymbolPoint &p : symbols[0].outline)
        EXPECT_LT(p.x, code.width());
}

TEST(Decoder, AnUnusableFrameGivesNothing) {
    const uchar pixel = 0;
    // The non-null pointers lead to a single byte, so decode() has to refuse these views from
    // their numbers, before it reads pixels. In the last one a stride of 320 is less than the
    // width of 640.
    const GreyView unusable[] = {
        {},
        {640, 480, 640, nullptr},
        {0, 480, 640, &pixel},
        {640, 0, 640, &pixel},
        {640, 480, 320, &pixel}, // rows overlap
    };
    BarcodeDecoder decoder;
    for (const GreyView &view : unusable)
        EXPECT_TRUE(decoder.decode(view).empty());
}

} // namespace
