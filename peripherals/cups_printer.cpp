/*
 * Printing looks up the queue, cleans the text, measures it in the printer's own dots and only
 * then fixes the page size, so that the whole receipt fits one page. The order matters: measuring
 * needs the printer's resolution, and the page must be set before the painter begins. A missing
 * queue or a refused job comes back as an outcome with a message. The factory at the end picks
 * this printer or one of two others by the target's kind.
 */
#include "peripherals/cups_printer.h"

#include "peripherals/escpos_receipt.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace peripherals {

namespace {

constexpr qreal kPaperWidthMm = 72; // the printable width of 80 mm rolls
constexpr qreal kMarginMm = 3;

class CupsPrinter final : public ReceiptPrinter {
public:
    explicit CupsPrinter(QString queue) : queue_(std::move(queue)) {}

    // QPainter may paint on a QPrinter outside the main thread.
    PrintOutcome print(std::string_view utf8Text) override {
        // Looked up for each job, so a queue removed since construction is reported here.
        const QPrinterInfo info = QPrinterInfo::printerInfo(queue_);
        if (info.isNull())
            return {false, "no CUPS queue " + queue_.toStdString()};
        const std::string lines = printableLines(utf8Text);
        const QString text = QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size()));

        QPrinter printer(info, QPrinter::HighResolution);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPointSizeF(9);
        // The page is as long as the text: a receipt roll has no page breaks.
        const qreal dotsPerMm = printer.resolution() / 25.4;
        const QFontMetricsF metrics(font, &printer);
        // 72 mm less two margins of 3 leaves 66 mm; at 600 dpi, about 23.6 dots per mm, that is
        // some 1559 dots.
        const qreal widthDots = (kPaperWidthMm - 2 * kMarginMm) * dotsPerMm;
        // The height is practically endless, so only the width limits the text and makes it wrap.
        const QRectF needed =
            metrics.boundingRect(QRectF(0, 0, widthDots, 1e7), Qt::TextWordWrap, text);
        // Text 100 mm tall gives a page of 100 + 6 + 10 = 116 mm.
        const qreal heightMm = needed.height() / dotsPerMm + 2 * kMarginMm + 10;
        printer.setPageLayout(QPageLayout(
            QPageSize(QSizeF(kPaperWidthMm, heightMm), QPageSize::Millimeter, "receipt"),
            QPageLayout::Portrait, QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
            QPageLayout::Millimeter));
        printer.setDocName(QStringLiteral("receipt"));
        QPainter painter;
        if (!painter.begin(&printer))
            return {false, "CUPS queue " + queue_.toStdString() + " takes no job"};
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, widthDots, needed.height() + 1), Qt::TextWordWrap, text);
        if (!painter.end())
            return {false, "CUPS queue " + queue_.toStdString() + " refused the job"};
        return {true, {}};
    }

private:
    QString queue_;
};

} // namespace

std::unique_ptr<ReceiptPrinter> makeCupsPrinter(QString queue) {
    return std::make_unique<CupsPrinter>(std::move(queue));
}

std::unique_ptr<ReceiptPrinter> makeReceiptPrinter(const PrinterTarget &target) {
    switch (target.kind) {
    case PrinterTarget::Kind::Tcp:
        return makeTcpPrinter(target.host, target.port);
    case PrinterTarget::Kind::File:
        return makeDevicePrinter(target.location);
    case PrinterTarget::Kind::Cups:
        return makeCupsPrinter(QString::fromStdString(target.location));
    }
    return nullptr;
}

} // namespace peripherals
