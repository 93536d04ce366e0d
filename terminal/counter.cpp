// What stands at the counter beside the screen: a hand-held scanner typing codes, a serial
// scanner sending them, the tone and flash after each outcome, and the receipt printer.

#include "terminal/login_ViewController.h"

#include "terminal/screen_support.h"

#include "peripherals/feedback.h"
#include "peripherals/keyboard_scanner.h"
#include "peripherals/serial_scanner.h"
#include "scan/camera_reader.h"
#include "toolkit/alerts.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdio>

using namespace toolkit;

void login_ViewController::startCounterDevices() {
    const CounterConfig &counter = config.counter;
    if (counter.feedback)
        feedbackSink = counter.feedback(view);
    if (counter.keyboardScanner) {
        auto *keys = new peripherals::KeyboardScanner(
            counter.burst, [this] { return wantsScan(); }, this);
        connect(keys, &peripherals::KeyboardScanner::scanned, this,
                [this](const peripherals::KeyboardScan &scan) {
                    // The burst's keys went to whichever field had focus; only the voucher
                    // number takes the code.
                    if (scan.typedInto && scan.typedInto != ID_Text)
                        scan.typedInto->setText(scan.textBefore);
                    scannedCode(scan.code);
                });
    }
    if (!counter.scannerDevice.isEmpty()) {
        auto *serial = new peripherals::SerialScanner(counter.scannerDevice, this);
        connect(serial, &peripherals::SerialScanner::scanned, this, [this](const QString &code) {
            if (wantsScan())
                scannedCode(code);
        });
        serial->start();
    }
}

bool login_ViewController::wantsScan() const {
    // The voucher field is shown on both voucher screens, beneath the reader too, and hidden
    // everywhere else (the consumption dialog included). Keys typed into another window (the
    // reader's file dialog) or while an alert is open are no scan for this screen.
    if (!ID_Text || !ID_Text->isVisible() || QApplication::activeWindow() != ID_Text->window())
        return false;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QDialog *>(w))
            return false;
    return true;
}

void login_ViewController::scannedCode(const QString &code) {
    // As a camera read: the reader goes, the code replaces the number, the lookup starts.
    for (CameraReader *reader : view->findChildren<CameraReader *>())
        if (reader->state() != CameraReader::State::Done)
            reader->dismiss(true);
    ID_Text->setText(code);
    if (Bzab == 1)
        YanBtn();
    else
        select_Btn();
}

void login_ViewController::giveFeedback(peripherals::Feedback feedback) {
    if (feedbackSink)
        feedbackSink->give(feedback);
}

void login_ViewController::printReceipt(const QString &printText, const QString &number,
                                        const QString &count, const QPointer<QMessageBox> &after) {
    const std::shared_ptr<peripherals::ReceiptPrinter> printer = config.counter.receiptPrinter;
    if (!printer)
        return;
    const QString receipt =
        textOf(printText) + '\n' + tr("凭证号:%1  消费次数:%2").arg(number, count) + '\n';
    const peripherals::PrintOutcome outcome = printer->print(receipt.toStdString());
    if (outcome.printed)
        return;
    std::fprintf(stderr, "Receipt not printed: %s\n", outcome.reason.c_str());
    // Told after the success alert, never over it: the consumption is done either way.
    onMain([this, after] {
        const auto tell = [this] { showAlert(view, tr("提示"), tr("打印失败"), tr("确定")); };
        if (after && after->isVisible())
            connect(after, &QDialog::finished, this, tell);
        else
            tell();
    });
}
