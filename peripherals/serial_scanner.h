#pragma once

// A barcode scanner that presents itself as a serial device (CDC-ACM and the like): every
// line it sends is one code. A device that is missing or goes away is reported once on the
// console and opened again every few seconds until it is back.

#include "peripherals/serial_lines.h"

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace peripherals {

class SerialScanner final : public QObject {
    Q_OBJECT
public:
    using Console = std::function<void(const QString &)>;

    // `console` receives the one line per outage (stderr when not given).
    explicit SerialScanner(QString devicePath, QObject *parent = nullptr,
                           std::chrono::milliseconds retryInterval = std::chrono::seconds(3),
                           Console console = {});
    ~SerialScanner() override;

    void start();
    bool isOpen() const { return port_.isOpen(); }

signals:
    void scanned(const QString &code);

private:
    void tryOpen();
    void readAvailable();
    void lost(const QString &reason);

    QString devicePath_;
    QSerialPort port_;
    QTimer retry_;
    Console console_;
    SerialLineSplitter lines_;
    bool reported_ = false; // the current outage has been told once
};

} // namespace peripherals
