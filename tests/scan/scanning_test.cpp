// The terminal's side of scanning: a voucher screen opens a reader, a read fills the voucher
// field and starts that screen's lookup. Readers take frames from images here.

#include "scan/camera_reader.h"
#include "tests/scan/fixtures.h"
#include "tests/support/terminal_harness.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <zint.h>

#include <vector>

namespace {

const char *kInfo = "/client/getVoucherInfo";
const std::string kQueryStart = "device_id=001A2B3D4E5F&password=1234&input_type=ecode&voucher_no=";

QImage frameWith(const QImage &code) {
    return fixture::canvas({640, 480}, {{code, {40, 60}}});
}
QImage qrFrame(const char *text) {
    return frameWith(fixture::qr(text));
}

struct Screen {
    const char *name;
    QPushButton *login_ViewController::*menuButton;
    char bzab;
    QString busyText; // what the lookup shows while it runs
};

const Screen kScreens[] = {
    {"verification", &login_ViewController::Yan_btn, 1, "验证中，请稍后...."},
    {"query", &login_ViewController::Select_btn, 0, "查询中，请稍后...."},
};

class Scanning : public ::testing::Test {
protected:
    void SetUp() override {
        service.answerStartupAndLogin();
        service.answer(kInfo, ScriptedAnswer::json(R"({"result":"0"})"));
        t.start();
        ASSERT_TRUE(t.login("1234"));
        c()->readerCreated = [this](CameraReader *reader) {
            reader->setFramesFedOnly();
            readers.emplace_back(reader);
        };
    }
    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        t.waitForWorkers();
    }

    login_ViewController *c() const { return t.c; }
    CameraReader *reader() const { return readers.empty() ? nullptr : readers.back().data(); }

    void open(const Screen &screen) {
        TerminalHarness::tap(c()->*screen.menuButton);
        ASSERT_TRUE(reader());
    }

    // Shows the frame to the reader until it reads (an EAN code needs a few frames), and
    // waits for the reader to go. False when it did not read.
    bool scan(const QImage &frame, int frames = 4) {
        QPointer<CameraReader> r(reader());
        for (int i = 0; i < frames && r && r->state() != CameraReader::State::Done; ++i) {
            QSignalSpy decoded(r.data(), &CameraReader::frameDecoded);
            if (!r->feedFrame(frame) || !decoded.wait(5000))
                return false;
        }
        if (r && r->state() != CameraReader::State::Done)
            return false;
        return TerminalHarness::waitFor([&] { return r.isNull(); });
    }

    void cancel() {
        QPointer<CameraReader> gone(reader());
        TerminalHarness::tap(reader()->findChild<QPushButton *>("readerCancel"));
        ASSERT_TRUE(TerminalHarness::waitFor([&] { return gone.isNull(); }));
    }

    // Waits with the event loop running: the lookup worker reads the field on the main thread.
    bool requestsSent(size_t count) const {
        return TerminalHarness::waitFor([&] { return service.requestsTo(kInfo).size() >= count; });
    }

    std::string lastNumberSent() const {
        const auto sent = service.requestsTo(kInfo);
        if (sent.empty())
            return "(nothing sent)";
        const std::string &query = sent.back().query;
        return query.rfind(kQueryStart, 0) == 0 ? query.substr(kQueryStart.size()) : query;
    }

    ScriptedService service;
    TerminalHarness t{service};
    std::vector<QPointer<CameraReader>> readers;
};

TEST_F(Scanning, AVoucherScreenOpensWithAReaderOverIt) {
    for (const Screen &screen : kScreens) {
        const size_t before = readers.size();
        open(screen);
        ASSERT_EQ(readers.size(), before + 1) << screen.name;
        CameraReader *r = reader();
        EXPECT_EQ(c()->Bzab, screen.bzab) << screen.name;
        EXPECT_EQ(r->parentWidget(), c()->view) << screen.name;
        EXPECT_TRUE(r->isVisible()) << screen.name;
        ASSERT_TRUE(TerminalHarness::waitFor([&] { return r->pos() == QPoint(0, 0); }));
        EXPECT_EQ(r->geometry(), c()->view->rect()) << screen.name;
        // The screen built after the reader stays beneath it.
        QWidget *tapped = c()->view->childAt(QPoint(160, 110));
        EXPECT_TRUE(tapped == r || r->isAncestorOf(tapped)) << screen.name;
        EXPECT_EQ(r->supportedOrientationsMask(), 30) << screen.name;
        EXPECT_EQ(r->scanner().config(25, 0), 0) << screen.name;
        const std::vector<ScanSetting> controllers{{25, 0, 0}};
        EXPECT_EQ(r->scanner().furtherSettings(), controllers) << screen.name;
        cancel();
        TerminalHarness::tap(c()->Btn_quit);
    }
}

TEST_F(Scanning, AReadFillsTheFieldAndStartsTheLookupOfItsScreen) {
    size_t sent = 0;
    for (const Screen &screen : kScreens) {
        open(screen);
        ASSERT_TRUE(scan(qrFrame("V-100"))) << screen.name;
        EXPECT_EQ(c()->ID_Text->text(), "V-100") << screen.name;
        EXPECT_EQ(c()->Lable_load->text(), screen.busyText) << screen.name;
        ASSERT_TRUE(requestsSent(++sent)) << screen.name;
        EXPECT_EQ(lastNumberSent(), "V-100") << screen.name;
        ASSERT_TRUE(t.waitForAlert("没有此凭证号")) << screen.name;
        t.dismissAlerts();
        TerminalHarness::tap(c()->Btn_quit);
    }
}

TEST_F(Scanning, TheScanButtonReadsOverATypedNumberIntoTheScreenShowing) {
    size_t sent = 0;
    for (const Screen &screen : kScreens) {
        open(screen);
        cancel();
        c()->ID_Text->setText("TYPED-1");
        TerminalHarness::tap(c()->Scan_Btn);
        ASSERT_TRUE(reader()) << screen.name;
        EXPECT_EQ(c()->Bzab, screen.bzab) << screen.name;
        ASSERT_TRUE(scan(frameWith(fixture::zint(BARCODE_CODE128, "SCAN-2")))) << screen.name;
        EXPECT_EQ(c()->ID_Text->text(), "SCAN-2") << screen.name;
        EXPECT_EQ(c()->Lable_load->text(), screen.busyText) << screen.name;
        ASSERT_TRUE(requestsSent(++sent)) << screen.name;
        EXPECT_EQ(lastNumberSent(), "SCAN-2") << screen.name;
        ASSERT_TRUE(t.waitForAlert("没有此凭证号")) << screen.name;
        t.dismissAlerts();
        TerminalHarness::tap(c()->Btn_quit);
    }
}

TEST_F(Scanning, CancelChangesNothingAndSendsNothing) {
    open(kScreens[0]);
    ASSERT_TRUE(reader()->feedFrame(qrFrame("NEVER"))); // still being decoded at the cancel
    cancel();
    EXPECT_EQ(c()->ID_Text->text(), "");
    c()->ID_Text->setText("KEEP-3");
    TerminalHarness::tap(c()->Scan_Btn);
    cancel();
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(300);
    EXPECT_EQ(c()->ID_Text->text(), "KEEP-3");
    EXPECT_TRUE(c()->Yan_Btn->isEnabled());
    EXPECT_TRUE(c()->Btn_quit->isEnabled());
    EXPECT_TRUE(service.requestsTo(kInfo).empty());
    EXPECT_EQ(c()->view->childAt(QPoint(160, 110)), c()->Scan_Btn);
}

TEST_F(Scanning, OnlyTheFirstSymbolOfTheFrameIsUsed) {
    open(kScreens[0]);
    // zbar lists the QR code first.
    const QImage both =
        fixture::canvas({640, 480}, {{fixture::qr("FIRST"), {40, 20}},
                                     {fixture::zint(BARCODE_CODE128, "SECOND"), {20, 300}}});
    ASSERT_TRUE(scan(both));
    EXPECT_EQ(c()->ID_Text->text(), "FIRST");
    ASSERT_TRUE(requestsSent(1));
    EXPECT_EQ(lastNumberSent(), "FIRST");
}

TEST_F(Scanning, AnInterleaved2of5CodeIsNotReadButAnEan13Is) {
    open(kScreens[1]);
    EXPECT_FALSE(scan(frameWith(fixture::zint(BARCODE_C25INTER, "12345678")), 3));
    EXPECT_EQ(c()->ID_Text->text(), "");
    ASSERT_TRUE(scan(frameWith(fixture::zint(BARCODE_EANX, "400638133393"))));
    EXPECT_EQ(c()->ID_Text->text(), "4006381333931");
    ASSERT_TRUE(requestsSent(1));
    EXPECT_EQ(lastNumberSent(), "4006381333931");
}

TEST_F(Scanning, AnyBytesGoIntoTheFieldAsTextAndAreSentAsOneValue) {
    open(kScreens[0]);
    // Bytes zbar itself would not give: not UTF-8, a control byte, "&" and "=", 3 KB.
    const std::string text = std::string("\xff") + "A&b=c\x01" + std::string(3000, 'x');
    ReaderInfo info;
    info.symbols.push_back({128, text, {}});
    info.symbols.push_back({64, "IGNORED", {}});
    QPointer<CameraReader> gone(reader());
    c()->imagePickerController_didFinishPickingMediaWithInfo(reader(), info);
    EXPECT_EQ(c()->ID_Text->text(), QString::fromUtf8(text.data(), qsizetype(text.size())));
    EXPECT_TRUE(c()->ID_Text->text().startsWith(QChar(0xFFFD)));
    ASSERT_TRUE(requestsSent(1));
    EXPECT_EQ(lastNumberSent(), "%EF%BF%BDA%26b%3Dc%01" + std::string(3000, 'x'));
    EXPECT_TRUE(TerminalHarness::waitFor([&] { return gone.isNull(); }));
}

} // namespace
