// The record cell: what a one-line label shows, and where a row's texts land on the band.

#include "controls/TableCell.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// Metrics and width come from a real cell's title label, so the limit is the one that label has,
// whatever font the platform supplies. Where a long text is cut depends on that font, so those
// cases check just the fit and the ending.
TEST(TableCell, OneLineKeepsShortTextsAndElidesTheRest) {
    const TableCell cell;
    const QFontMetrics &m = cell.lable_title.metrics;
    const int w = cell.lable_title.frame.width();
    const QString longTitle = "双人午餐套餐兑换券（周末节假日通用）";
    const QString kilobytes = QString(50000, u'券');
    // The emoji takes two UTF-16 units, at indexes 255 and 256, so a cut after 256 units would
    // leave half of it.
    const QString brokenPair = QString(255, u'a') + QString::fromUtf8("😀") + "tail";
    struct Case {
        QString text;
        QString shown; // empty: only checked to fit and to end in the ellipsis
    };
    const Case cases[] = {
        {"", ""},
        {"午餐", "午餐"},
        {"12", "12"},
        {longTitle, ""},
        {kilobytes, ""},
        {"a\nb", "a" + kEllipsis},
        {"a\r\nb", "a" + kEllipsis},
        {QString("a") + QChar(0x2028) + "b", "a" + kEllipsis},
        {"\nfirst line empty", kEllipsis},
        {brokenPair, ""},
    };
    for (const Case &c : cases) {
        const QString shown = TableCell::oneLine(c.text, m, w);
        EXPECT_LE(m.horizontalAdvance(shown), w) << c.text.left(20).toStdString();
        EXPECT_FALSE(shown.contains(u'\n') || shown.contains(u'\r'));
        EXPECT_FALSE(!shown.isEmpty() && shown.back().isHighSurrogate());
        // An empty text must come out empty, but its row looks like the ones without an exact
        // result, hence the second condition.
        if (!c.shown.isEmpty() || c.text.isEmpty()) {
            EXPECT_EQ(shown, c.shown) << c.text.left(20).toStdString();
        } else {
            EXPECT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
        }
    }
}

// Columns of the image that hold ink (anything darker than the band) in rows y0..y1.
std::vector<int> inkColumns(const QImage &image, int y0, int y1) {
    // The break records a column once, so the result is ascending and free of duplicates. The
    // band's grey value is 239, far above the limit of 150, so neither the band nor a faint glyph
    // edge counts as ink.
    std::vector<int> xs;
    for (int x = 0; x < image.width(); ++x)
        for (int y = y0; y < y1; ++y)
            if (qGray(image.pixel(x, y)) < 150) {
                xs.push_back(x);
                break;
            }
    return xs;
}

TEST(TableCell, RowDrawsTheBandAndEachTextInsideItsColumn) {
    QStandardItemModel model(2, 1);
    const QString wide = "88888888888888888888888888888888";
    // Row 0 overfills four labels, one of them with a line break as well; row 1 is empty. Index k
    // is added to TimeRole, so the texts sit in consecutive roles.
    const QString texts[2][4] = {{wide, wide, wide + "\n" + wide, wide}, {"", "", "", ""}};
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 4; ++k)
            model.setData(model.index(r, 0), texts[r][k], TableCell::TimeRole + k);

    const TableCell cell;
    QImage image(320, 60, QImage::Format_RGB32);
    // White differs from the band colour, so a band-coloured pixel can only come from paint().
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        QStyleOptionViewItem option;
        for (int r = 0; r < 2; ++r) {
            option.rect = QRect(0, r * 30, 320, 30);
            cell.paint(&painter, option, model.index(r, 0));
        }
    }
    const QColor band(240, 239, 237);
    for (const QPoint p : {QPoint(0, 0), QPoint(319, 29), QPoint(160, 45), QPoint(319, 59)})
        EXPECT_EQ(image.pixelColor(p), band) << p.x() << "," << p.y();

    // Long texts are cut at their label: no ink outside the four frames.
    const std::vector<int> ink = inkColumns(image, 0, 30);
    ASSERT_FALSE(ink.empty());
    for (int x : ink) {
        // Columns 0, 72, 143 to 173 and 244 to 249 must stay free of ink.
        const bool inside = (x >= 1 && x < 72) || (x >= 73 && x < 143) || (x >= 174 && x < 244) ||
                            (x >= 250 && x < 320);
        EXPECT_TRUE(inside) << x;
    }
    // Without this, a label that drew nothing would pass the check above.
    for (const QRect f :
         {cell.lable_time.frame, cell.lable_num.frame, cell.lable_title.frame, cell.lable_on.frame})
        EXPECT_TRUE(std::any_of(ink.begin(), ink.end(), [&](int x) {
            return x >= f.left() && x <= f.right();
        })) << f.x();
    // An empty row is the bare band.
    EXPECT_TRUE(inkColumns(image, 30, 60).empty());
}

} // namespace
