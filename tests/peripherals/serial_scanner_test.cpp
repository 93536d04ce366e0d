// A pseudo-terminal pair stands in for a scanner that presents itself as a serial device.

#include "peripherals/serial_scanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using peripherals::SerialScanner;

namespace {

// An upper limit, not a delay: qWaitFor returns as soon as its condition holds.
constexpr int kPatienceMs = 20000; // generous: sanitizers and a loaded machine

// Owns both ends of the pair; -1 marks an end that is closed or was not opened, and an empty
// slavePath tells that openpty failed.
struct PseudoTerminal {
    int master = -1, slave = -1;
    QString slavePath;
    PseudoTerminal() {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            slavePath = QString::fromLocal8Bit(name);
            // Raw mode keeps the line discipline from changing the bytes. With the usual settings
            // a "\r" would reach the reader as "\n" and input would be echoed.
            termios raw{};
            ::tcgetattr(slave, &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(slave, TCSANOW, &raw);
        }
    }
    ~PseudoTerminal() {
        closeMaster();
        if (slave >= 0)
            ::close(slave);
    }
    void send(const QByteArray &bytes) const {
        // A short write fails the test too. The assertion leaves only this function, so the
        // calling test runs on.
        ASSERT_EQ(::write(master, bytes.constData(), bytes.size()), bytes.size());
    }
    void closeMaster() {
        if (master >= 0)
            ::close(master);
        // Lets the destructor call this again after a test has closed the master itself.
        master = -1;
    }
    void closeSlave() { // once the scanner has it open, this end is not needed
        if (slave >= 0)
            ::close(slave);
        slave = -1;
    }
};

struct Console {
    QStringList lines;
    SerialScanner::Console sink() {
        // The callback keeps a pointer to this object, so a Console is declared before its scanner
        // and outlives it.
        return [this](const QString &line) { lines << line; };
    }
};

TEST(SerialScanner, EveryLineIsOneScan) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slavePath.isEmpty());
    Console console;
    SerialScanner scanner(pty.slavePath, nullptr, 50ms, console.sink());
    QSignalSpy scans(&scanner, &SerialScanner::scanned);
    scanner.start();
    ASSERT_TRUE(scanner.isOpen()) << console.lines.join('\n').toStdString();
    pty.closeSlave();

    // The second code is cut in the middle, "94226346" and then "00", and must still arrive as one
    // scan. Each "\r\n" ends one line, not two.
    pty.send("8956513590\r\n94226346");
    pty.send("00\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans.count() == 2; }, kPatienceMs));
    EXPECT_EQ(scans.at(0).at(0).toString(), "8956513590");
    EXPECT_EQ(scans.at(1).at(0).toString(), "9422634600");
    EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join('\n').toStdString();
}

TEST(SerialScanner, UnpluggedDeviceIsToldOnceAndNeverCrashes) {
    // Through a link of its own: another test may get the same /dev/pts number once it is free.
    QTemporaryDir dir;
    const QString path = dir.filePath("ttyACM0");
    PseudoTerminal pty;
    ASSERT_TRUE(QFile::link(pty.slavePath, path));
    Console console;
    SerialScanner scanner(path, nullptr, 20ms, console.sink());
    scanner.start();
    ASSERT_TRUE(scanner.isOpen());
    pty.closeSlave();
    // The link goes before the device does, so by the time the scanner notices the loss there is
    // nothing left at the path to reopen.
    QFile::remove(path);
    pty.closeMaster(); // the device goes away
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scanner.isOpen(); }, kPatienceMs));
    // Fifteen times the 20 ms given to the scanner.
    QTest::qWait(300); // many retries, all failing
    ASSERT_EQ(console.lines.size(), 1) << console.lines.join('\n').toStdString();
    EXPECT_TRUE(console.lines.front().contains(path));
}

TEST(SerialScanner, MissingDeviceIsRetriedUntilItAppears) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ttyACM0");
    Console console;
    SerialScanner scanner(path, nullptr, 20ms, console.sink());
    QSignalSpy scans(&scanner, &SerialScanner::scanned);
    scanner.start();
    EXPECT_FALSE(scanner.isOpen());
    // No events are processed between start and this check, so the first message comes from start
    // itself.
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_TRUE(console.lines.front().contains(path));
    QTest::qWait(100);
    EXPECT_EQ(console.lines.size(), 1); // the retries say nothing more

    PseudoTerminal pty; // plugged in
    ASSERT_TRUE(QFile::link(pty.slavePath, path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanner.isOpen(); }, kPatienceMs));
    EXPECT_EQ(console.lines.size(), 2); // "is back"
    // The test's own slave end stays open until the scanner has opened the device, so the terminal
    // is at no moment without a reader's end.
    pty.closeSlave();
    pty.send("12345678\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans.count() == 1; }, kPatienceMs));
    EXPECT_EQ(scans.at(0).at(0).toString(), "12345678");
}

} // namespace
