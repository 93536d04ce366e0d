// The settings files: the long options' names as keys, the command line winning.

#include "app/counter_options.h"
#include "app/settings_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The last argument is the default, which value() returns when neither a file nor the command line
// sets the option. The table below expects exactly these defaults where no settings apply.
const QCommandLineOption kServiceUrl{"service-url", "", "url", "http://127.0.0.1:8471"};
const QCommandLineOption kInterface{"interface", "", "name", "en0"};
// No value name is given, so this is a flag: a parser knows it only as set or not set.
const QCommandLineOption kFullScreen{"fullscreen", ""};

// GoogleTest builds a new fixture for each test, so the directory, its files and the parser start
// empty every time.
class SettingsFiles : public ::testing::Test {
protected:
    // Returns the full path for withSettings to read. The QFile closes as it leaves scope, which
    // flushes the text to disk before the caller uses the path.
    QString write(const QString &name, const QByteArray &text) {
        QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    // The same list goes to the parser and to withSettings, so the keys accepted in a file and the
    // options the parser knows cannot drift apart.
    QList<QCommandLineOption> options() const {
        return QList<QCommandLineOption>{kServiceUrl, kInterface, kFullScreen} +
               CounterCommandLine().options();
    }
    // What the terminal would run with.
    QCommandLineParser *parse(const QStringList &arguments, const QStringList &files,
                              QStringList *ignored = nullptr) {
        // The parser belongs to the fixture, and Qt refuses an option name that was already added.
        // Call this helper once per test; the table test gives each case a fresh parser instead.
        parser.addOptions(options());
        const SettingsArguments settings = withSettings(arguments, files, options());
        if (ignored)
            *ignored = settings.ignored;
        // The settings arrive as ordinary arguments merged with the given ones, so a file's value
        // passes through the same parsing as a typed one.
        EXPECT_TRUE(parser.parse(settings.arguments)) << parser.errorText().toStdString();
        return &parser;
    }
    QTemporaryDir dir;
    QCommandLineParser parser;
};

TEST_F(SettingsFiles, KeysAreTheLongOptionsAndTheCommandLineWins) {
    const QString machine = write("machine.conf", "; a comment\n"
                                                  "service-url = http://shop:8471\n"
                                                  "interface = eth0\n"
                                                  "fullscreen = true\n"
                                                  "receipt-printer = cups:Front,Desk\n");
    const QString user = write("user.conf", "interface = wlan0\n");
    struct Case {
        const char *what;
        QStringList arguments;
        QStringList files;
        QString url, interface;
        bool fullScreen;
    } cases[] = {
        {"no file, no option", {"vt"}, {}, "http://127.0.0.1:8471", "en0", false},
        {"a missing file is no file",
         {"vt"},
         {dir.filePath("none.conf")},
         "http://127.0.0.1:8471",
         "en0",
         false},
        {"the machine's file", {"vt"}, {machine}, "http://shop:8471", "eth0", true},
        {"the user's file wins", {"vt"}, {machine, user}, "http://shop:8471", "wlan0", true},
        {"the command line wins",
         {"vt", "--interface", "lo", "--service-url=http://other:1"},
         {machine, user},
         "http://other:1",
         "lo",
         true},
    };
    // In the last case the command line replaces url and interface, in both the "--name value" and
    // "--name=value" forms, yet fullscreen stays true because only the machine's file mentions it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QCommandLineParser fresh;
        fresh.addOptions(options());
        ASSERT_TRUE(fresh.parse(withSettings(c.arguments, c.files, options()).arguments));
        EXPECT_EQ(fresh.value(kServiceUrl), c.url);
        EXPECT_EQ(fresh.value(kInterface), c.interface);
        EXPECT_EQ(fresh.isSet(kFullScreen), c.fullScreen);
    }
    // A value holding a comma stays one value.
    EXPECT_EQ(parse({"vt"}, {machine})->value("receipt-printer"), "cups:Front,Desk");
}

TEST_F(SettingsFiles, FlagsTakeTrueAndUnknownKeysAreReported) {
    // A flag's value decides whether it is set: "no" leaves fullscreen unset, while "yes" and "1"
    // set theirs. The key under [extra] must not count as the top-level interface, which therefore
    // keeps its default en0.
    const QString file = write("t.conf", "fullscreen = no\n"
                                         "quiet = yes\n"
                                         "no-scanner = 1\n"
                                         "servce-url = http://typo\n"
                                         "[extra]\n"
                                         "interface = eth9\n");
    QStringList ignored;
    QCommandLineParser *p = parse({"vt"}, {file}, &ignored);
    EXPECT_FALSE(p->isSet(kFullScreen));
    EXPECT_TRUE(p->isSet("quiet"));
    EXPECT_TRUE(p->isSet("no-scanner"));
    EXPECT_EQ(p->value(kInterface), "en0");
    // Each entry is the file's path, then the key with its section in front. The section's key is
    // expected first although it stands later in the file.
    EXPECT_EQ(ignored, (QStringList{file + ": extra/interface", file + ": servce-url"}));
}

// The order matters: in a list of files the later one wins, so the user's has to follow the
// machine's.
TEST(SettingsFileLocations, TheMachinesFileThenTheUsers) {
    const QStringList files = settingsFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0], "/etc/voucher-terminal/terminal.conf");
    EXPECT_TRUE(files[1].endsWith("/voucher-terminal/terminal.conf"));
}

// The file the package installs sets nothing, and names only options the terminal has.
TEST(SettingsFileLocations, TheInstalledFileIsAllComments) {
    const SettingsArguments settings =
        withSettings({"vt"}, {VT_INSTALLED_SETTINGS_FILE}, CounterCommandLine().options());
    // Unchanged arguments show that no known key was active, and the empty ignored list shows that
    // no unknown one was either.
    EXPECT_EQ(settings.arguments, QStringList{"vt"});
    EXPECT_TRUE(settings.ignored.isEmpty()) << settings.ignored.join(" | ").toStdString();
    QFile file(VT_INSTALLED_SETTINGS_FILE);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The search is literal: a semicolon directly before the key and one space before the equals
    // sign.
    for (const char *key : {"service-url", "interface", "fullscreen", "analytics-key"})
        EXPECT_TRUE(text.contains(QString(";%1 =").arg(key))) << key;
}

} // namespace
