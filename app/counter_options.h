#pragma once

// The options of what stands at the counter: the hand-held scanner, the serial scanner, the
// scan feedback, the receipt printer and the language. None given: the terminal as it always was.

#include "peripherals/receipt_printer.h"
#include "peripherals/scan_burst.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QLocale>
#include <QString>

#include <optional>
#include <variant>

struct CounterOptions {
    bool keyboardScanner = true;
    peripherals::ScanBurstSettings burst;
    QString scannerDevice; // empty: no serial scanner
    bool quiet = false;
    std::optional<peripherals::PrinterTarget> receiptPrinter;
    QString language; // "en" or "zh"
};

struct CounterCommandLine {
    const QCommandLineOption scannerGap{
        "scanner-gap-ms", "Longest pause between two keys of a hand-held scanner (default 50).",
        "ms", "50"};
    const QCommandLineOption scannerSuffix{
        "scanner-suffix", "Key a hand-held scanner ends a code with: enter or tab (default enter).",
        "key", "enter"};
    const QCommandLineOption noScanner{"no-scanner",
                                       "Take fast key presses as typing, never as a scan."};
    const QCommandLineOption scannerDevice{
        "scanner-device", "Read codes from a serial scanner, one a line (e.g. /dev/ttyACM0).",
        "path"};
    const QCommandLineOption quiet{"quiet", "No tones after a lookup or a consumption."};
    const QCommandLineOption receiptPrinter{
        "receipt-printer",
        "Print receipts on tcp://HOST[:PORT] (raw, port 9100), file:DEVICE or cups:QUEUE.",
        "printer"};
    const QCommandLineOption language{
        "language",
        "Language of the screens: en or zh (default: en in an English locale, else zh).", "code"};

    QList<QCommandLineOption> options() const {
        return {scannerGap, scannerSuffix,  noScanner, scannerDevice,
                quiet,      receiptPrinter, language};
    }
    void addTo(QCommandLineParser &parser) const;
    // The options, or the text that says which value cannot be used.
    std::variant<CounterOptions, QString> read(const QCommandLineParser &parser,
                                               const QLocale &system) const;
};
