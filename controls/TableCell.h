#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QStyledItemDelegate>

// The row of the records table: four one-line texts side by side on a light band
// (time, voucher number, title, number of uses). One cell draws every row, so a long
// list costs no widgets at all; the model gives each row's texts under the roles below.
//
// The table has a column for each text, so that each is a cell of its own to assistive
// technology; the columns split the band between the labels, each holding one label's frame.
// A cell draws the part of the row within its rectangle (band and texts, clipped to it), and
// so the row looks the same whether it is drawn as one piece or column by column.
class TableCell final : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role { TimeRole = Qt::UserRole + 1, VoucherNoRole, TitleRole, NumberRole };
    static constexpr int kRowHeight = 30;
    static constexpr int kBandWidth = 320;
    static constexpr int kColumns = 4;
    // Where each column starts on the band; the last ends with the band.
    static constexpr int kColumnLeft[kColumns] = {0, 73, 174, 250};
    static int columnWidth(int column);

    // initWithStyle:reuseIdentifier: builds the band and the labels once, for every row.
    explicit TableCell(QObject *parent = nullptr);

    // A label of the row: where it sits on the band and how it writes.
    struct Label {
        QRect frame;
        QFont font;
        QFontMetrics metrics{font};
        int role = 0;
    };

    // The band, 320 points wide whatever the width of the table; it clips the labels.
    QRect cellView;
    QColor cellColour;
    Label lable_time;
    Label lable_num;
    Label lable_title;
    Label lable_on;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // What a one-line label shows of `text` in `width` points: the first line only, and an
    // ellipsis at the end when anything is left out.
    static QString oneLine(const QString &text, const QFontMetrics &metrics, int width);
    // The same before it is fitted to a width (the first line, of at most a few hundred
    // characters): what a cell reads to assistive technology.
    static QString firstLine(const QString &text);

private:
    void layoutSubViews();
};
