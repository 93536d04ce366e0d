/*
 * Drives LiveCameraReader without a camera, feeding it frames or picture files and checking what
 * reaches its delegate. A fed frame is decoded in the background and its result comes back through
 * the event loop, so the tests wait for frameDecoded before looking at the recorder. A read is
 * reported once, after which the recorder dismisses the reader and the reader deletes itself;
 * QPointers show when it is gone. Tests that expect no callback first let running decodes finish,
 * so that a late one would be noticed. The picture tests build on the same fixture and add a
 * temporary directory.
 */
#include "scan/live_camera_reader.h"
#include "tests/scan/fixtures.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <zint.h>

#include <functional>

namespace {

// Records each read and closes the reader the way the terminal does.
struct Recorder : CameraReaderDelegate {
    // Copies, so symbols and pictures can still be checked after the reader that reported them is
    // gone.
    std::vector<ReaderInfo> reads;
    // For comparing addresses only: the reader may already be deleted.
    std::vector<CameraReader *> readers;
    void imagePickerController_didFinishPickingMediaWithInfo(CameraReader *reader,
                                                             const ReaderInfo &info) override {
        reads.push_back(info);
        readers.push_back(reader);
        // The reader is dismissed from inside its own callback, so it must survive until the
        // callback returns. Tests go on using it for a moment and then wait for it to disappear.
        reader->dismiss(true);
    }
};

// Polls the condition while handling events, which timers, animations and deferred deletion depend
// on. The condition is tested before the clock, so one that already holds returns true at once,
// even with a limit of 0.
bool waitUntil(const std::function<bool()> &done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Lets every decode still running finish and its result arrive, or be dropped.
void settle() {
    // The order matters: waitForDone() blocks without handling events, so results posted by the
    // finished workers are delivered only in the wait that follows.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
}

// The code lies well inside a camera-sized frame, with white all round it.
QImage qrFrame(const char *text) {
    return fixture::canvas({640, 480}, {{fixture::qr(text), {200, 150}}});
}

// Plain light grey: a valid frame with nothing in it to decode.
QImage blankFrame() {
    return fixture::canvas({640, 480}, {}, 200);
}

// Each test gets a shown root and a new reader that is not yet presented, so it can choose the
// camera, fed frames or other settings before calling presentOver.
class Reader : public ::testing::Test {
protected:
    void SetUp() override {
        root.resize(320, 480);
        root.show();
        reader = new LiveCameraReader;
        reader->setDelegate(&recorder);
    }
    void TearDown() override {
        // Deletes a reader that the test left open, or one never presented and so without a
        // parent; if it is already gone the pointer is null and this does nothing. Settling
        // afterwards lets leftover decodes end while the recorder still exists.
        delete reader.data();
        settle();
    }

    // A decode result that is not expected to come would show up within this wait.
    bool decodeFinishes() {
        // Call this straight after feedFrame, with no events handled in between. A signal emitted
        // before the spy exists is not counted, and the wait would then run its full five seconds
        // and return false.
        QSignalSpy decoded(reader.data(), &CameraReader::frameDecoded);
        return decoded.wait(5000);
    }

    QWidget root;
    Recorder recorder;
    QPointer<LiveCameraReader> reader;
};

TEST_F(Reader, FedFramesGiveOneCallbackWithTheFirstFrameThatHasACode) {
    reader->setFramesFedOnly();
    reader->presentOver(&root, true);
    ASSERT_EQ(reader->state(), CameraReader::State::Live);

    // A frame without a code still ends in frameDecoded, but must not reach the delegate or close
    // the reader.
    ASSERT_TRUE(reader->feedFrame(blankFrame()));
    ASSERT_TRUE(decodeFinishes());
    EXPECT_TRUE(recorder.reads.empty());

    const QImage code = qrFrame("VC-001");
    ASSERT_TRUE(reader->feedFrame(code));
    ASSERT_TRUE(decodeFinishes());
    ASSERT_EQ(recorder.reads.size(), 1u);
    EXPECT_EQ(recorder.readers[0], reader.data());
    ASSERT_EQ(recorder.reads[0].symbols.size(), 1u);
    EXPECT_EQ(recorder.reads[0].symbols[0].text, "VC-001");
    // The delegate gets the very picture the code was found in, not the blank one before it.
    EXPECT_EQ(recorder.reads[0].picture, code);

    // Read once: later frames are turned away, and the reader goes.
    EXPECT_FALSE(reader->feedFrame(qrFrame("VC-002")));
    ASSERT_TRUE(waitUntil([&] { return reader.isNull(); }));
    // Gives a wrongly accepted second frame time to be decoded before the reads are counted again.
    settle();
    EXPECT_EQ(recorder.reads.size(), 1u);
}

// Unlike the QR code above, which is reported from a single frame, this EAN code must be seen in
// three frames before the delegate hears of it.
TEST_F(Reader, LiveFramesGoThroughTheResultCache) {
    reader->setFramesFedOnly();
    reader->presentOver(&root, false);
    const QImage ean =
        fixture::canvas({640, 480}, {{fixture::zint(BARCODE_EANX, "400638133393"), {20, 20}}});
    // The count is checked before each feed, so the first two sightings must stay silent and the
    // third must report. Twelve digits are encoded and thirteen read: the weighted sum of the
    // twelve is 89, so the check digit is 1.
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_EQ(recorder.reads.size(), 0u) << "before frame " << frame;
        ASSERT_TRUE(reader->feedFrame(ean));
        ASSERT_TRUE(decodeFinishes());
    }
    ASSERT_EQ(recorder.reads.size(), 1u);
    EXPECT_EQ(recorder.reads[0].symbols[0].text, "4006381333931");
}

TEST_F(Reader, AFrameThatComesWhileOneIsDecodedIsDropped) {
    reader->setFramesFedOnly();
    reader->presentOver(&root, false);
    ASSERT_TRUE(reader->feedFrame(blankFrame()));
    // Feeding returns before the decode result is handled. The next frame has to be offered now,
    // before events run again, or the reader would be free to take it.
    EXPECT_TRUE(reader->isDecoding());
    EXPECT_FALSE(reader->feedFrame(qrFrame("DROPPED")));
    EXPECT_EQ(reader->droppedFrames(), 1);
    ASSERT_TRUE(decodeFinishes());
    // A frame that had been queued instead of dropped would be decoded and reported in this time.
    settle();
    EXPECT_TRUE(recorder.reads.empty()) << "a dropped frame was decoded later";

    // Dropping a frame must not leave the reader stuck as busy: the next one is accepted and read.
    ASSERT_TRUE(reader->feedFrame(qrFrame("TAKEN")));
    ASSERT_TRUE(decodeFinishes());
    ASSERT_EQ(recorder.reads.size(), 1u);
    EXPECT_EQ(recorder.reads[0].symbols[0].text, "TAKEN");
}

TEST_F(Reader, ClosingWhileAFrameIsDecodedCallsNothing) {
    reader->setFramesFedOnly();
    reader->presentOver(&root, true);
    // The frame holds a readable code, so a callback would come if closing did not prevent it.
    ASSERT_TRUE(reader->feedFrame(qrFrame("TOO-LATE")));
    auto *cancel = reader->findChild<QPushButton *>("readerCancel");
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return reader.isNull(); }));
    // The worker may outlast the reader. Only after it has finished does an empty list show that
    // its result was discarded.
    settle();
    EXPECT_TRUE(recorder.reads.empty());
}

// Each case makes its own reader, presents it and brings it into the named state by clicking its
// real buttons. The fixture's reader is not presented here.
TEST_F(Reader, CancelIsInReachAndCallsNothingInEveryState) {
    struct Case {
        const char *name;
        std::function<void(LiveCameraReader &)> setUp;
    };
    const auto noCamera = [](LiveCameraReader &r) { r.setCameraDevice(QCameraDevice()); };
    const Case cases[] = {
        {"live", [](LiveCameraReader &r) { r.setFramesFedOnly(); }},
        {"no camera", noCamera},
        {"help page", [](LiveCameraReader &r) { r.setFramesFedOnly(); }},
        {"picture dialog", noCamera},
    };
    for (const Case &c : cases) {
        auto *r = new LiveCameraReader;
        // The reader deletes itself after Cancel, so the raw pointer cannot show when that has
        // happened; this one turns null.
        QPointer<CameraReader> guard(r);
        r->setDelegate(&recorder);
        c.setUp(*r);
        r->presentOver(&root, false);
        if (std::string(c.name) == "help page")
            QTest::mouseClick(r->findChild<QPushButton *>("readerHelp"), Qt::LeftButton);
        if (std::string(c.name) == "picture dialog") {
            // The click has to return while the dialog is still open, otherwise the Cancel button
            // could not be tried beneath it.
            QTest::mouseClick(r->findChild<QPushButton *>("readerFromPicture"), Qt::LeftButton);
            auto *dialog = r->findChild<QFileDialog *>();
            ASSERT_TRUE(dialog && dialog->isVisible()) << c.name;
        }
        auto *cancel = r->findChild<QPushButton *>("readerCancel");
        ASSERT_TRUE(cancel) << c.name;
        // Nothing lies over the bar: a tap on "取消" reaches it.
        const QPoint tap = cancel->mapTo(r, cancel->rect().center());
        // The click below is sent straight to the button and would work even if something covered
        // it. childAt gives the topmost widget at that point, so this is the check that a real tap
        // arrives.
        EXPECT_EQ(r->childAt(tap), cancel) << c.name;
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return guard.isNull(); })) << c.name;
    }
    settle();
    EXPECT_TRUE(recorder.reads.empty());
}

TEST_F(Reader, CoversTheRootWithItsBarAndHelp) {
    // The mask is checked before and after setting it, so both the default and the stored value
    // are covered.
    EXPECT_EQ(reader->supportedOrientationsMask(), 2);
    reader->setSupportedOrientationsMask(30);
    EXPECT_EQ(reader->supportedOrientationsMask(), 30);
    auto *beneath = new QPushButton("验证", &root);
    // Covers the point (20, 20), which is probed below while the reader is open and again after it
    // has closed.
    beneath->setGeometry(10, 10, 100, 40);
    beneath->show();

    reader->setFramesFedOnly();
    reader->presentOver(&root, true);
    // With true as the second argument the reader may still be moving when presentOver returns, so
    // its geometry is compared only once it has arrived.
    ASSERT_TRUE(waitUntil([&] { return reader->pos() == QPoint(0, 0); }));
    EXPECT_EQ(reader->parentWidget(), &root);
    EXPECT_EQ(reader->geometry(), root.rect());
    EXPECT_NE(root.childAt(20, 20), beneath);

    auto *bar = reader->findChild<QWidget *>("readerBar");
    ASSERT_TRUE(bar);
    // The bar takes the bottom 54 of 480 points, from y = 426, over the full width.
    EXPECT_EQ(bar->geometry(), QRect(0, 480 - 54, 320, 54));
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(reader->findChild<QPushButton *>("readerCancel")->text(), "取消");
    auto *help = reader->findChild<QPushButton *>("readerHelp");
    EXPECT_EQ(help->text(), "帮助");
    QTest::mouseClick(help, Qt::LeftButton);
    // One visible label must contain both words. Hidden labels do not count, so the help text has
    // to be on show after the click.
    bool explained = false;
    for (const QLabel *label : reader->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text().contains("放平") && label->text().contains("光线"))
            explained = true;
    }
    EXPECT_TRUE(explained);

    // Checked directly after the resize with no wait: the reader must follow the root as part of
    // the resize itself.
    root.resize(320, 568);
    EXPECT_EQ(reader->geometry(), root.rect());
    reader->dismiss(true);
    ASSERT_TRUE(waitUntil([&] { return reader.isNull(); }));
    EXPECT_EQ(root.childAt(20, 20), beneath);
}

TEST_F(Reader, WhatIsBuiltBeneathStaysBeneathButALaterReaderComesOver) {
    reader->setFramesFedOnly();
    reader->presentOver(&root, false);
    // The probe point (160, 100) lies inside the button added below. childAt returns the deepest
    // widget there, so a hit on a child of the reader counts as the reader too.
    const auto onTop = [&](CameraReader *r) {
        QWidget *hit = root.childAt(160, 100);
        return hit == r || r->isAncestorOf(hit);
    };
    // The screen under the reader is built, and each element raised, after it is presented.
    auto *later = new QPushButton("查询", &root);
    later->setGeometry(0, 0, 320, 200);
    later->show();
    // Raising puts the button above its siblings, the reader included, so the reader must return
    // to the top without any further call from the screen.
    later->raise();
    EXPECT_TRUE(onTop(reader));

    auto *second = new LiveCameraReader;
    QPointer<CameraReader> guard(second);
    second->setFramesFedOnly();
    second->presentOver(&root, false);
    EXPECT_TRUE(onTop(second));
    // With two readers open the newer one has to win, not merely any reader over the button.
    later->raise();
    EXPECT_TRUE(onTop(second));
    second->dismiss(false);
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    // Closing the second reader uncovers the first, not the button that was raised last.
    EXPECT_TRUE(onTop(reader));
}

// The directory and its files are removed with the fixture, after TearDown has deleted the reader
// and let its work finish.
class PictureFiles : public Reader {
protected:
    // With no format given, Qt takes it from the name's suffix. EXPECT is used because ASSERT
    // returns without a value and would not compile in a function that returns one.
    QString save(const QString &name, const QImage &picture, const char *format = nullptr) {
        QString path = dir.filePath(name);
        EXPECT_TRUE(picture.save(path, format)) << name.toStdString();
        return path;
    }
    // The file is closed, and its bytes written out, when the local QFile is destroyed on return,
    // so the path can be read at once.
    QString saveBytes(const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QTemporaryDir dir;
};

TEST_F(PictureFiles, WithoutACameraItSaysSoAndReadsAPictureInstead) {
    // A default-constructed device stands for no camera, which makes the result independent of the
    // machine running the test.
    reader->setCameraDevice(QCameraDevice());
    reader->presentOver(&root, true);
    ASSERT_EQ(reader->state(), CameraReader::State::NoCamera);
    EXPECT_TRUE(reader->problemText().contains("未找到可用的摄像头"));
    EXPECT_TRUE(reader->problemText().contains("没有找到摄像头"));
    auto *pick = reader->findChild<QPushButton *>("readerFromPicture");
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->text(), "从图片读取");
    EXPECT_TRUE(pick->isVisibleTo(reader));

    // Each miss says what went wrong and leaves the clerk free to pick again.
    EXPECT_EQ(reader->readPictureFile(saveBytes("notes.png", "not a picture")),
              PictureRead::Outcome::Unreadable);
    EXPECT_TRUE(reader->problemText().contains("打不开"));
    EXPECT_EQ(reader->readPictureFile(dir.filePath("missing.png")),
              PictureRead::Outcome::Unreadable);
    // This file opens properly but holds no code, so it gives NoCode and a different message from
    // the two unreadable files.
    EXPECT_EQ(reader->readPictureFile(save("blank.png", blankFrame())),
              PictureRead::Outcome::NoCode);
    EXPECT_TRUE(reader->problemText().contains("没有找到条码或二维码"));
    // Three misses have left the reader open in the same state, with no callback.
    EXPECT_EQ(reader->state(), CameraReader::State::NoCamera);
    EXPECT_TRUE(recorder.reads.empty());

    const QImage photo = fixture::canvas({800, 600}, {{fixture::qr("PHOTO-7", 6), {250, 150}}});
    EXPECT_EQ(reader->readPictureFile(save("photo.jpg", photo, "JPEG")),
              PictureRead::Outcome::Found);
    ASSERT_EQ(recorder.reads.size(), 1u);
    EXPECT_EQ(recorder.reads[0].symbols[0].text, "PHOTO-7");
    // JPEG changes pixel values, so only the size can be compared with the original.
    EXPECT_EQ(recorder.reads[0].picture.size(), photo.size());
    ASSERT_TRUE(waitUntil([&] { return reader.isNull(); }));
}

TEST_F(PictureFiles, APictureIsReadWithTheLiveScannersSettings) {
    struct Case {
        const char *name;
        QImage picture;
        std::vector<ScanSetting> settings;
        PictureRead::Outcome outcome;
        std::string text;
    };
    const QImage i25 = fixture::zint(BARCODE_C25INTER, "12345678");
    // Black bars on transparent black: read as on white paper, not as black on black.
    const QImage printed = fixture::zint(BARCODE_CODE128, "CLEAR");
    // Bars and background have the same black colour and differ only in alpha, so dropping the
    // alpha channel would leave a solid black picture. The loop sets each pixel, as a new QImage
    // starts uninitialized.
    QImage clear(printed.size(), QImage::Format_ARGB32);
    for (int y = 0; y < printed.height(); ++y) {
        for (int x = 0; x < printed.width(); ++x)
            clear.setPixel(x, y, qGray(printed.pixel(x, y)) < 128 ? 0xff000000u : 0x00000000u);
    }
    // One pixel row, where the live density of 3 does not look: a photo gets a closer look.
    const QImage bars = fixture::zint(BARCODE_CODE128, "THIN");
    // A single row is cut from the middle of the symbol, where it crosses the bars, and laid at
    // the top of a white canvas twenty rows high.
    const QImage thin = fixture::canvas(
        {bars.width(), 20}, {{bars.copy(0, bars.height() / 2, bars.width(), 1), {0, 0}}});
    // Settings are applied in order and the later one wins: on followed by off must leave the code
    // unread.
    const Case cases[] = {
        {"I2/5 switched on", i25, {{25, 0, 1}}, PictureRead::Outcome::Found, "12345678"},
        {"I2/5 switched off", i25, {{25, 0, 1}, {25, 0, 0}}, PictureRead::Outcome::NoCode, ""},
        {"transparent background", clear, {}, PictureRead::Outcome::Found, "CLEAR"},
        {"thin code", thin, {}, PictureRead::Outcome::Found, "THIN"},
    };
    for (const Case &c : cases) {
        // Calls the picture function directly, with no reader involved. Each round overwrites the
        // same file, which is fine because the read is complete when the call returns.
        const PictureRead read = readCodesFromPicture(save("case.png", c.picture), c.settings);
        EXPECT_EQ(read.outcome, c.outcome) << c.name;
        if (c.outcome == PictureRead::Outcome::Found) {
            ASSERT_EQ(read.symbols.size(), 1u) << c.name;
            EXPECT_EQ(read.symbols[0].text, c.text) << c.name;
        }
    }

    // And through the reader: its scanner's further settings go to the picture's scanner.
    reader->scanner().setConfig(25, 0, 1);
    reader->setCameraDevice(QCameraDevice());
    reader->presentOver(&root, false);
    EXPECT_EQ(reader->readPictureFile(save("i25.png", i25)), PictureRead::Outcome::Found);
    ASSERT_EQ(recorder.reads.size(), 1u);
    // The symbol's type is the same number, 25, under which the setting was made.
    EXPECT_EQ(recorder.reads[0].symbols[0].type, 25);
}

} // namespace
