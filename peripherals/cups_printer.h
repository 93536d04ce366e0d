#pragma once

// Receipts through a CUPS queue: the text is laid out with Qt Print Support on a receipt-wide
// page and the queue's driver turns it into what its printer takes.

#include "peripherals/receipt_printer.h"

#include <QString>

#include <memory>
#include <string>

namespace peripherals {

std::unique_ptr<ReceiptPrinter> makeCupsPrinter(QString queue);

// Any of the three kinds, from a target that parsePrinterTarget accepted.
std::unique_ptr<ReceiptPrinter> makeReceiptPrinter(const PrinterTarget &target);

} // namespace peripherals
