#pragma once

// Where receipts go: "tcp://HOST[:PORT]" (raw ESC/POS, port 9100 unless given),
// "file:PATH" (a printer's device, such as /dev/usb/lp0) or "cups:QUEUE" (a CUPS queue).
// Printing blocks for at most a few seconds and is meant for a worker thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace peripherals {

struct PrinterTarget {
    enum class Kind { Tcp, File, Cups };
    Kind kind = Kind::Tcp;
    std::string host;     // Tcp
    std::string port;     // Tcp, as digits
    std::string location; // File: the path; Cups: the queue
};

// The target, or for anything else the text that says what was wrong.
std::variant<PrinterTarget, std::string> parsePrinterTarget(std::string_view text);

struct PrintOutcome {
    bool printed = false;
    std::string reason; // why not, for the console
};

class ReceiptPrinter {
public:
    virtual ~ReceiptPrinter() = default;
    // Prints one receipt of UTF-8 text; nothing is retried.
    virtual PrintOutcome print(std::string_view utf8Text) = 0;
};

// The ESC/POS printers; their bytes are escposReceipt's.
std::unique_ptr<ReceiptPrinter> makeTcpPrinter(std::string host, std::string port);
std::unique_ptr<ReceiptPrinter> makeDevicePrinter(std::string path);

} // namespace peripherals
