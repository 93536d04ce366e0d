/*
 * Keeps a serial scanner's port open and emits one signal per line received. A failed open and a
 * device error both lead to lost, which closes the port, reports the outage once and starts the
 * timer that calls tryOpen again. reported_ lasts from the first failure to the next successful
 * open, which announces the return.
 */
#include "peripherals/serial_scanner.h"

#include <QFileInfo>

#include <cstdio>

namespace peripherals {

SerialScanner::SerialScanner(QString devicePath, QObject *parent,
                             std::chrono::milliseconds retryInterval, Console console)
    : QObject(parent), devicePath_(std::move(devicePath)), console_(std::move(console)) {
    if (!console_)
        console_ = [](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
    retry_.setInterval(retryInterval);
    // Each failed attempt starts the timer anew through lost, so nothing ticks while the port is
    // open.
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &SerialScanner::tryOpen);
    connect(&port_, &QSerialPort::readyRead, this, &SerialScanner::readAvailable);
    // Errors on a closed port are passed over here, since tryOpen itself hands a failed open to
    // lost.
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Unplugging shows as a read or resource error, depending on the driver.
        if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) &&
            port_.isOpen())
            lost(port_.errorString());
    });
}

SerialScanner::~SerialScanner() = default;

void SerialScanner::start() {
    tryOpen();
}

void SerialScanner::tryOpen() {
    // QSerialPort takes a bare name as one under /dev; a full path is used as it is.
    port_.setPortName(QFileInfo(devicePath_).absoluteFilePath());
    if (port_.open(QIODevice::ReadOnly)) {
        // Most scanners ignore the line settings; these are what the rest default to.
        port_.setBaudRate(QSerialPort::Baud9600);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        if (reported_)
            console_(QStringLiteral("Scanner %1 is back.").arg(devicePath_));
        reported_ = false;
        // Drops a half line from before the outage, which would otherwise be joined to the first
        // new code.
        lines_ = SerialLineSplitter();
        return;
    }
    lost(port_.errorString());
}

void SerialScanner::lost(const QString &reason) {
    if (port_.isOpen())
        port_.close();
    if (!reported_) {
        // Whole seconds, at least 1: 3000 ms shows as 3, and 500 ms divides to 0 and shows as 1.
        console_(QStringLiteral("Scanner %1 cannot be read (%2); trying again every %3 s.")
                     .arg(devicePath_, reason)
                     .arg(std::max<qint64>(1, retry_.intervalAsDuration().count() / 1000)));
        reported_ = true;
    }
    retry_.start();
}

void SerialScanner::readAvailable() {
    // The bytes may stop in the middle of a code; lines_ keeps that part until the rest arrives.
    const QByteArray bytes = port_.readAll();
    for (const std::string &line : lines_.feed(std::string_view(bytes.constData(), bytes.size())))
        emit scanned(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

} // namespace peripherals
