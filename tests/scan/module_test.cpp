// The reader as the terminal gets it: from the media module, loaded on first use. This
// program links no reader of its own, so every read here goes through the loaded module.

#include "peripherals/tone_player.h"
#include "scan/camera_reader.h"
#include "scan/media_module.h"
#include "tests/scan/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

struct Recorder : CameraReaderDelegate {
    std::vector<std::string> texts;
    void imagePickerController_didFinishPickingMediaWithInfo(CameraReader *reader,
                                                             const ReaderInfo &info) override {
        for (const DecodedSymbol &symbol : info.symbols)
            texts.push_back(symbol.text);
        reader->dismiss(false);
    }
};

QString moduleDir() {
    return QFileInfo(QStringLiteral(VT_MEDIA_MODULE_PATH)).absolutePath();
}

// What the process writes on its standard error while it is alive.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        file_ = std::tmpfile();
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            out.push_back(static_cast<char>(c));
        return out;
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    std::FILE *file_ = nullptr;
};

class ModuleReader : public ::testing::Test {
protected:
    void SetUp() override {
        root.resize(320, 480);
        root.show();
    }
    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
    }
    QWidget root;
    Recorder recorder;
};

TEST_F(ModuleReader, ReadsAFedFrameAndAPictureFileThroughTheLoadedModule) {
    lookForMediaModuleIn({moduleDir()});

    QPointer<CameraReader> reader(createCameraReader());
    ASSERT_TRUE(reader);
    reader->setDelegate(&recorder);
    // The terminal's own setting reaches the module's scanner.
    EXPECT_TRUE(reader->scanner().setConfig(25, 0, 0));
    EXPECT_EQ(reader->scanner().config(25, 0), 0);
    reader->setFramesFedOnly();
    reader->presentOver(&root, false);
    ASSERT_EQ(reader->state(), CameraReader::State::Live);
    // The terminal finds the readers over its screens by their class: the module's reader is
    // one of them.
    EXPECT_EQ(root.findChildren<CameraReader *>(), QList<CameraReader *>{reader.data()});

    QSignalSpy decoded(reader.data(), &CameraReader::frameDecoded);
    ASSERT_TRUE(
        reader->feedFrame(fixture::canvas({640, 480}, {{fixture::qr("VC-MODULE"), {200, 150}}})));
    ASSERT_TRUE(decoded.wait(10000));
    EXPECT_EQ(recorder.texts, std::vector<std::string>{"VC-MODULE"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.isNull(); }, 10000));

    // A second reader comes from the module already loaded.
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("voucher.png"));
    ASSERT_TRUE(fixture::canvas({800, 600}, {{fixture::qr("PHOTO-9", 6), {250, 150}}}).save(photo));
    QPointer<CameraReader> second(createCameraReader());
    second->setDelegate(&recorder);
    second->setFramesFedOnly();
    second->presentOver(&root, false);
    EXPECT_EQ(second->readPictureFile(photo), PictureRead::Outcome::Found);
    EXPECT_EQ(recorder.texts, (std::vector<std::string>{"VC-MODULE", "PHOTO-9"}));

    // The tones come from the same module (a machine without audio gets none, but the
    // function is there).
    EXPECT_NE(mediaModuleFunction("voucher_media_create_tones"), nullptr);
}

TEST_F(ModuleReader, WithoutAUsableModuleTheReaderSaysThereIsNoCameraAndCancels) {
    struct Case {
        const char *name;
        // Puts something named like the module into dir, or nothing.
        std::function<void(const QDir &dir)> place;
        std::string console; // what the console message names
    };
    const QString file = mediaModuleFileName();
    const Case cases[] = {
        {"no module", [](const QDir &) {}, "no media module"},
        {"not a library",
         [&](const QDir &dir) {
             QFile junk(dir.filePath(file));
             ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
             junk.write("not a shared object\n");
         },
         file.toStdString()},
        {"another library",
         [&](const QDir &dir) {
             // A real shared object without the module's entry points.
             ASSERT_TRUE(QFile::copy(QStringLiteral(VT_FOREIGN_LIBRARY_PATH), dir.filePath(file)));
         },
         "is not a media module"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        c.place(QDir(dir.path()));
        lookForMediaModuleIn({dir.path()});
        StderrCapture console;
        QPointer<CameraReader> reader(createCameraReader());
        const std::string said = console.text();
        ASSERT_TRUE(reader) << c.name;
        EXPECT_NE(said.find("no camera reader and no scan tones"), std::string::npos)
            << c.name << said;
        EXPECT_NE(said.find(c.console), std::string::npos) << c.name << said;

        reader->setDelegate(&recorder);
        reader->scanner().setConfig(25, 0, 0);
        EXPECT_EQ(reader->scanner().config(25, 0), 0) << c.name;
        reader->presentOver(&root, true);
        EXPECT_EQ(reader->state(), CameraReader::State::NoCamera) << c.name;
        EXPECT_TRUE(reader->problemText().contains(QStringLiteral("未找到可用的摄像头"))) << c.name;
        EXPECT_FALSE(reader->feedFrame(fixture::qr("NEVER"))) << c.name;

        // Neither the next reader nor the tones try again, or say it again.
        StderrCapture quiet;
        QPointer<CameraReader> next(createCameraReader());
        EXPECT_EQ(mediaModuleFunction("voucher_media_create_tones"), nullptr) << c.name;
        EXPECT_EQ(quiet.text(), "") << c.name;
        delete next.data();

        auto *cancel = reader->findChild<QPushButton *>(QStringLiteral("readerCancel"));
        ASSERT_TRUE(cancel) << c.name;
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return reader.isNull(); }, 10000)) << c.name;
    }
    EXPECT_TRUE(recorder.texts.empty());
}

} // namespace
