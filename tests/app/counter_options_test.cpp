/*
 * Turns lists of command line arguments into CounterOptions and checks the values, defaults and
 * refusals that come out. The tests share one helper that runs two stages in order: Qt's parser,
 * then CounterCommandLine's own reading, either of which can refuse and leave its text in the
 * error string. The system locale is handed in as a value, so the language expected does not
 * depend on the machine running the tests.
 */
#include "app/counter_options.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using peripherals::PrinterTarget;
using peripherals::ScanSuffix;

namespace {

std::optional<CounterOptions> readArguments(const QStringList &arguments, QString *error,
                                            const QLocale &system = QLocale(QLocale::Chinese)) {
    CounterCommandLine line;
    QCommandLineParser parser;
    line.addTo(parser);
    // QCommandLineParser skips the first entry as the program's name, so one is put in front;
    // without it the first option under test would be lost. parse() reports an error by returning
    // false, where process() would end the test program.
    if (!parser.parse(QStringList{"voucher-terminal"} + arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    auto read = line.read(parser, system);
    // The result holds either the options or a QString saying why a value was refused.
    if (auto *refused = std::get_if<QString>(&read)) {
        *error = *refused;
        return std::nullopt;
    }
    return std::get<CounterOptions>(std::move(read));
}

TEST(CounterOptions, NoneGivenIsTheTerminalAsItWas) {
    QString error;
    const auto options = readArguments({}, &error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_TRUE(options->keyboardScanner);
    EXPECT_EQ(options->burst.maxGap, 50ms);
    EXPECT_EQ(options->burst.minLength, 4u);
    EXPECT_EQ(options->burst.suffix, ScanSuffix::Enter);
    EXPECT_TRUE(options->scannerDevice.isEmpty());
    EXPECT_FALSE(options->quiet);
    EXPECT_FALSE(options->receiptPrinter);
    EXPECT_EQ(options->language, "zh");
}

TEST(CounterOptions, ReadsEveryOption) {
    QString error;
    const auto options = readArguments(
        {"--scanner-gap-ms", "80", "--scanner-suffix", "TAB", "--no-scanner", "--scanner-device",
         "/dev/ttyACM0", "--quiet", "--receipt-printer", "tcp://10.0.0.9", "--language", "en"},
        &error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_FALSE(options->keyboardScanner);
    EXPECT_EQ(options->burst.maxGap, 80ms);
    EXPECT_EQ(options->burst.suffix, ScanSuffix::Tab);
    EXPECT_EQ(options->scannerDevice, "/dev/ttyACM0");
    EXPECT_TRUE(options->quiet);
    ASSERT_TRUE(options->receiptPrinter);
    EXPECT_EQ(options->receiptPrinter->kind, PrinterTarget::Kind::Tcp);
    // The address given names no port, so 9100 has to be filled in while reading.
    EXPECT_EQ(options->receiptPrinter->port, "9100");
    EXPECT_EQ(options->language, "en");
}

TEST(CounterOptions, LanguageFollowsAnEnglishLocaleUnlessGiven) {
    struct Case {
        QStringList arguments;
        QLocale system;
        const char *language;
    } cases[] = {
        {{}, QLocale(QLocale::English, QLocale::UnitedStates), "en"},
        {{}, QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
        {{}, QLocale(QLocale::Chinese, QLocale::China), "zh"},
        {{}, QLocale(QLocale::German), "zh"},
        {{}, QLocale::c(), "zh"},
        {{"--language", "zh"}, QLocale(QLocale::English), "zh"},
        {{"--language", "en"}, QLocale(QLocale::Chinese), "en"},
    };
    // English of either country gives "en"; German and the C locale fall back to "zh". The last
    // two rows set --language against the locale, and the option wins both times.
    for (const Case &c : cases) {
        QString error;
        const auto options = readArguments(c.arguments, &error, c.system);
        ASSERT_TRUE(options) << error.toStdString();
        EXPECT_EQ(options->language, c.language) << c.system.name().toStdString();
    }
}

TEST(CounterOptions, RefusesValuesItCannotUse) {
    const QStringList refused[] = {
        {"--scanner-gap-ms", "0"},       {"--scanner-gap-ms", "-5"},
        {"--scanner-gap-ms", "fast"},    {"--scanner-gap-ms", "5000"},
        {"--scanner-suffix", "space"},   {"--receipt-printer", "lp0"},
        {"--receipt-printer", "tcp://"}, {"--language", "fr"},
    };
    for (const QStringList &arguments : refused) {
        QString error;
        EXPECT_FALSE(readArguments(arguments, &error)) << arguments.join(' ').toStdString();
        // The error must name the option at fault: for {"--language", "fr"} it has to contain
        // "--language".
        EXPECT_TRUE(error.contains(arguments.front())) << error.toStdString();
    }
}

} // namespace
