/*
 * Turns the parsed command-line values for the counter's devices and language into a
 * CounterOptions. The options must be registered with addTo before the parser runs; read then
 * checks the values in turn and stops at the first unusable one, returning its message instead of
 * a result.
 */
#include "app/counter_options.h"

void CounterCommandLine::addTo(QCommandLineParser &parser) const {
    parser.addOptions(options());
}

std::variant<CounterOptions, QString> CounterCommandLine::read(const QCommandLineParser &parser,
                                                               const QLocale &system) const {
    using Read = std::variant<CounterOptions, QString>;
    auto refuse = [](const QString &why) { return Read(why); };
    CounterOptions options;
    options.keyboardScanner = !parser.isSet(noScanner);

    bool number = false;
    // Text such as "50ms" fails the conversion and leaves number false; an option not given yields
    // its default, 50.
    const int gap = parser.value(scannerGap).toInt(&number);
    // A second between keys is typing by any measure; 0 would never see a scan.
    if (!number || gap < 1 || gap > 1000)
        return refuse("--scanner-gap-ms takes a number of milliseconds from 1 to 1000");
    options.burst.maxGap = std::chrono::milliseconds(gap);

    // Lower-casing lets "Enter" and "TAB" pass as well.
    const QString suffix = parser.value(scannerSuffix).toLower();
    if (suffix == "enter")
        options.burst.suffix = peripherals::ScanSuffix::Enter;
    else if (suffix == "tab")
        options.burst.suffix = peripherals::ScanSuffix::Tab;
    else
        return refuse("--scanner-suffix takes enter or tab");

    options.scannerDevice = parser.value(scannerDevice);
    options.quiet = parser.isSet(quiet);

    if (parser.isSet(receiptPrinter)) {
        // The result holds either an error text, passed on with the option's name in front, or the
        // target.
        auto target = peripherals::parsePrinterTarget(parser.value(receiptPrinter).toStdString());
        if (const auto *why = std::get_if<std::string>(&target))
            return refuse("--receipt-printer: " + QString::fromStdString(*why));
        options.receiptPrinter = std::get<peripherals::PrinterTarget>(std::move(target));
    }

    if (parser.isSet(language)) {
        options.language = parser.value(language).toLower();
        if (options.language != "en" && options.language != "zh")
            return refuse("--language takes en or zh");
    } else {
        // The locale counts only when the option is absent: en_GB gives en, de_DE gives zh.
        options.language = system.language() == QLocale::English ? "en" : "zh";
    }
    return options;
}
