#pragma once

// A hand-held scanner in keyboard mode, seen in the key presses of the whole application: a
// burst of fast keys ending in the suffix key is a scan. Its keys still reach whatever had
// focus (there is no telling a scan from typing before its end); the suffix key does not.
// The field that took the burst and its text before it come with the scan, so the terminal
// can put that field back as it was.

#include "peripherals/scan_burst.h"

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

namespace peripherals {

struct KeyboardScan {
    QString code;
    QPointer<QLineEdit> typedInto; // the field that had focus when the burst began, if any
    QString textBefore;            // its text then
};

class KeyboardScanner final : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::milliseconds()>;
    using Accepts = std::function<bool()>;

    // Watches the application's key presses while `accepts` says a scan is wanted now.
    // `clock` defaults to a steady clock; tests give their own.
    KeyboardScanner(ScanBurstSettings settings, Accepts accepts, QObject *parent = nullptr,
                    Clock clock = {});
    ~KeyboardScanner() override;

signals:
    void scanned(const peripherals::KeyboardScan &scan);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScanBurstDetector detector_;
    Accepts accepts_;
    Clock clock_;
    KeyboardScan pending_;
};

} // namespace peripherals
