// Synthetic key events at scanner speed and at typing speed, against a fake clock.

#include "peripherals/keyboard_scanner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace peripherals;
using namespace std::chrono_literals;

namespace {

// Holds two fields in a real, active window and a scanner whose clock is `now`. That clock moves
// only when a test adds to it, so the gaps between keys do not depend on the speed of the machine.
class KeyboardScannerTest : public ::testing::Test {
protected:
    QWidget window;
    QLineEdit *voucher = new QLineEdit(&window);
    QLineEdit *count = new QLineEdit(&window);
    std::chrono::milliseconds now{100000};
    bool accepting = true;
    std::unique_ptr<KeyboardScanner> scanner;
    std::unique_ptr<QSignalSpy> scans;

    void SetUp() override {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(voucher);
        layout->addWidget(count);
        window.show();
        QApplication::setActiveWindow(&window);
        // Without an active window there may be no focus widget, and type() sends its keys to that
        // widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        start({});
    }

    void start(ScanBurstSettings settings) {
        // The lambdas read `accepting` and `now` at each call, so a test can change them after the
        // scanner is made.
        scanner = std::make_unique<KeyboardScanner>(
            settings, [this] { return accepting; }, nullptr, [this] { return now; });
        // The spy is tied to one scanner and must be renewed with it; its count then starts at
        // zero again.
        scans = std::make_unique<QSignalSpy>(scanner.get(), &KeyboardScanner::scanned);
    }

    // Types `keys` into the focused widget, `gap` apart; "\n" is Return, "\t" Tab.
    void type(QLineEdit *into, const QString &keys, std::chrono::milliseconds gap) {
        into->setFocus();
        for (QChar c : keys) {
            // The clock moves before the first key as well, so a second call continues a burst
            // with the same gap.
            now += gap;
            // Asked again for every key, since a Tab may move the focus on.
            QWidget *target = QApplication::focusWidget();
            if (c == '\n')
                QTest::keyClick(target, Qt::Key_Return);
            else if (c == '\t')
                QTest::keyClick(target, Qt::Key_Tab);
            else
                QTest::keyClicks(target, QString(c));
        }
        QCoreApplication::processEvents(); // the scan is told once the key is delivered
    }

    KeyboardScan scan(int i) const { return scans->at(i).at(0).value<KeyboardScan>(); }
};

TEST_F(KeyboardScannerTest, BurstAtScannerSpeedIsAScanAndItsEnterGoesNoFurther) {
    voucher->setText("8956513590");
    QSignalSpy returns(voucher, &QLineEdit::returnPressed);
    type(voucher, "9422634600\n", 6ms);
    ASSERT_EQ(scans->count(), 1);
    EXPECT_EQ(scan(0).code, "9422634600");
    EXPECT_EQ(scan(0).typedInto, voucher);
    // The text from before the burst is reported, so a receiver can undo what the scanner typed
    // into the field.
    EXPECT_EQ(scan(0).textBefore, "8956513590");
    EXPECT_EQ(returns.count(), 0);
}

TEST_F(KeyboardScannerTest, LineFeedAsTextEndsAScanToo) {
    type(voucher, "12345678", 6ms);
    now += 6ms;
    // The key code says nothing here, so only the text of the event can mark the end of the scan.
    QKeyEvent lineFeed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\n"));
    QApplication::sendEvent(voucher, &lineFeed);
    QCoreApplication::processEvents();
    ASSERT_EQ(scans->count(), 1);
    EXPECT_EQ(scan(0).code, "12345678");
}

TEST_F(KeyboardScannerTest, TypingSpeedKeepsReturnForTheField) {
    QSignalSpy returns(voucher, &QLineEdit::returnPressed);
    type(voucher, "12345678\n", 180ms);
    EXPECT_EQ(scans->count(), 0);
    EXPECT_EQ(returns.count(), 1);
    EXPECT_EQ(voucher->text(), "12345678");
}

TEST_F(KeyboardScannerTest, BurstIntoAnotherFieldTellsThatField) {
    count->setText("1");
    type(count, "77778888\n", 6ms);
    ASSERT_EQ(scans->count(), 1);
    EXPECT_EQ(scan(0).typedInto, count);
    EXPECT_EQ(scan(0).textBefore, "1");
}

TEST_F(KeyboardScannerTest, NothingWhileNoScanIsWanted) {
    accepting = false;
    QSignalSpy returns(voucher, &QLineEdit::returnPressed);
    // The same fast burst as in the test before; now its Return reaches the field.
    type(voucher, "77778888\n", 6ms);
    EXPECT_EQ(scans->count(), 0);
    EXPECT_EQ(returns.count(), 1);
}

TEST_F(KeyboardScannerTest, TabSuffixAndBackspaceBreaksABurst) {
    start({50ms, 4, ScanSuffix::Tab});
    type(voucher, "11112222\t", 6ms);
    ASSERT_EQ(scans->count(), 1);
    EXPECT_EQ(scan(0).code, "11112222");

    type(voucher, "3333", 6ms);
    // Unbroken, "3333" and "44" would make one fast run. After the Backspace only "44" precedes
    // the Tab, and the count stays at 1.
    now += 6ms;
    QTest::keyClick(voucher, Qt::Key_Backspace);
    type(voucher, "44\t", 6ms);
    EXPECT_EQ(scans->count(), 1);
}

} // namespace
