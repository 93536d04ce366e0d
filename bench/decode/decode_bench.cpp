// Frames per second of the reader's decode step on one core: a 640 x 480 frame in 32-bit
// RGB as a camera may deliver it, made grey and handed to the live scanner.
//   bench_decode [seconds per case]

#include "scan/barcode_decoder.h"
#include "scan/camera_frame.h"
#include "tests/scan/fixtures.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>

#include <sched.h>
#include <zint.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

const QSize kFrame(640, 480);

// Something like a counter top under a shop light: a soft gradient, the edge of a darker
// object, and sensor noise of +-noise levels.
QImage background(int noise = 3) {
    QImage image(kFrame, QImage::Format_Grayscale8);
    QRandomGenerator random(42);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int object = (x - 500) * (x - 500) + (y - 380) * (y - 380) < 120 * 120 ? -60 : 0;
            row[x] = static_cast<uchar>(110 + x / 8 + y / 12 + object +
                                        random.bounded(-noise, noise + 1));
        }
    }
    return image;
}

// A printed code with its quiet zone, as it lies on the counter.
QImage onBackground(QImage code, QPoint at) {
    code = fixture::withMargin(code, 20);
    QImage frame = background();
    for (int y = 0; y < code.height() && at.y() + y < frame.height(); ++y) {
        for (int x = 0; x < code.width() && at.x() + x < frame.width(); ++x)
            frame.scanLine(at.y() + y)[at.x() + x] = code.constScanLine(y)[x];
    }
    return frame;
}

struct Result {
    double fps;
    double convertMs;
};

// Whether the frame holds a code zbar reads, checked once without the result cache.
size_t readable(const QImage &rgb) {
    BarcodeDecoder still(BarcodeDecoder::Mode::Still);
    return still.decode(GreyFrame::fromImage(rgb).view()).size();
}

Result run(const QImage &rgb, double seconds) {
    BarcodeDecoder decoder(BarcodeDecoder::Mode::Video);
    QElapsedTimer clock;
    qint64 convertNs = 0;
    size_t frames = 0;
    clock.start();
    while (clock.nsecsElapsed() < static_cast<qint64>(seconds * 1e9)) {
        const qint64 before = clock.nsecsElapsed();
        const GreyFrame grey = GreyFrame::fromImage(rgb);
        convertNs += clock.nsecsElapsed() - before;
        decoder.decode(grey.view());
        ++frames;
    }
    const double elapsed = clock.nsecsElapsed() / 1e9;
    return {frames / elapsed, convertNs / 1e6 / frames};
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    const bool pinned = sched_setaffinity(0, sizeof one, &one) == 0;

    struct Case {
        const char *name;
        QImage grey;
        double target; // frames per second
    };
    const Case cases[] = {
        {"no code", background(), 120},
        {"no code, heavy noise", background(12), 120},
        {"QR code",
         onBackground(fixture::qr("https://vouchers.example/v?id=8842019934", 5), {180, 100}), 60},
        {"EAN-13", onBackground(fixture::zint(BARCODE_EANX, "400638133393", {0, 2.0f}), {120, 140}),
         0},
        {"Code 128",
         onBackground(fixture::zint(BARCODE_CODE128, "VC20240518000123", {0, 1.5f}), {60, 160}), 0},
    };

    std::printf("decode of 640x480 RGB32 frames, one thread%s, %.1f s a case\n",
                pinned ? " pinned to CPU 0" : "", seconds);
    std::printf("%-22s %8s %12s %6s %s\n", "frame", "fps", "convert ms", "codes", "target");
    for (const Case &c : cases) {
        const QImage rgb = c.grey.convertToFormat(QImage::Format_RGB32);
        const Result r = run(rgb, seconds);
        char target[32] = "";
        if (c.target > 0)
            std::snprintf(target, sizeof target, ">= %.0f %s", c.target,
                          r.fps >= c.target ? "met" : "MISSED");
        std::printf("%-22s %8.1f %12.3f %6zu %s\n", c.name, r.fps, r.convertMs, readable(rgb),
                    target);
    }
    return 0;
}
