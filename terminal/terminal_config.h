#pragma once

#include "peripherals/feedback.h"
#include "peripherals/receipt_printer.h"
#include "peripherals/scan_burst.h"
#include "platform/credential_store.h"
#include "platform/interface_query.h"
#include "service/http_get.h"
#include "service/transport.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QWidget;

// What stands at the counter beside the screen. Nothing of it unless the launch asks for it.
struct CounterConfig {
    bool keyboardScanner = false; // fast key bursts ending in the suffix key are scans
    peripherals::ScanBurstSettings burst;
    QString scannerDevice; // a serial scanner's device, or empty
    // Makes the sink that tones and flashes the outcomes over the root view; none: no feedback.
    std::function<std::unique_ptr<peripherals::FeedbackSink>(QWidget *root)> feedback;
    std::shared_ptr<peripherals::ReceiptPrinter> receiptPrinter; // none: no receipts
};

// Everything the controller needs from outside, chosen at launch (tests give their own).
// What is left empty is the real thing: HTTP to `serviceBaseAddress` within `limits`, the
// desktop's opener, the end of the process, the system clock.
struct TerminalConfig {
    std::string serviceBaseAddress = "http://127.0.0.1:8471";
    std::string interfaceName = "en0";
    service::TransferLimits limits;
    std::shared_ptr<CredentialStore> credentials; // the protected store of the password
    std::shared_ptr<InterfaceQuery> interfaces;   // the system query behind the identity
    QString documentsDirectory;                   // where "Pass.txt" may lie

    service::Transport transport;                     // sends a message, gives the answer's body
    std::function<bool(const QString &)> openAddress; // hands an http(s) address to the desktop
    std::function<void()> exit;                       // "退出": ends the process with status 0
    std::function<QDateTime()> clock;                 // the time now
    CounterConfig counter;

    // Fills what is left empty with the real thing.
    void completeWithSystem();
};
