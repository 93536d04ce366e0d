#include "toolkit/picture_caption.h"

#include "toolkit/toolkit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>

namespace toolkit {

// Measured from the pictures' drawing: a pill's face is inset 1 point and 2 points higher
// than its frame; a tab centres its caption on the part the other tab leaves visible.
struct CaptionStyle {
    const char *picture;
    const char *text; // source text, translated in the context "PictureCaption"
    const char *glyph;
    qreal textSize;
    bool bold;
    bool tab;
    bool selected;      // tab: white bold, otherwise grey
    qreal glyphBox;     // the glyph's box inside its 16-point picture
    qreal visibleWidth; // tab
    qreal originX;      // tab
};

namespace {

constexpr qreal kGlyphPicture = 16;
const QColor kIdleInk(0x97, 0xAA, 0xC4);
// On the light teal pills and the chosen tab white reads at 2.6:1; this dark ink at 7:1.
const QColor kDarkInk(0x0A, 0x1F, 0x33);

// The caption's ink: white only where it stands out from the picture (the grey "返回").
QColor inkOf(const CaptionStyle &s) {
    if (s.tab && !s.selected)
        return kIdleInk;
    return qstrcmp(s.picture, "quit_wtu") == 0 ? QColor(Qt::white) : kDarkInk;
}

// clang-format off
const std::array<CaptionStyle, 9> kStyles{{
    {"y1", QT_TRANSLATE_NOOP("PictureCaption", "验证"), "glyph_check", 15, true, false, false, 12, 0, 0},
    {"s1", QT_TRANSLATE_NOOP("PictureCaption", "查询"), "glyph_magnifier", 15, true, false, false, 11.5, 0, 0},
    {"t1", QT_TRANSLATE_NOOP("PictureCaption", "提交"), "glyph_plane", 15, true, false, false, 12, 0, 0},
    {"quit_wtu", QT_TRANSLATE_NOOP("PictureCaption", "返回"), "glyph_back", 15, true, false, false, 12, 0, 0},
    {"time", QT_TRANSLATE_NOOP("PictureCaption", "选择时间"), "glyph_calendar", 13, true, false, false, 11, 0, 0},
    {"hs1", QT_TRANSLATE_NOOP("PictureCaption", "历史记录"), "glyph_list", 16, true, true, true, 14, 159, 0},
    {"hs2", QT_TRANSLATE_NOOP("PictureCaption", "历史记录"), "glyph_list_idle", 16, false, true, false, 14, 159, 0},
    {"bao1", QT_TRANSLATE_NOOP("PictureCaption", "报表记录"), "glyph_chart_idle", 16, false, true, false, 14, 161, 1},
    {"bao2", QT_TRANSLATE_NOOP("PictureCaption", "报表记录"), "glyph_chart", 16, true, true, true, 14, 161, 1},
}};
// clang-format on

const CaptionStyle *styleOf(const QString &picture) {
    const auto found = std::find_if(kStyles.begin(), kStyles.end(), [&](const CaptionStyle &s) {
        return picture == QLatin1String(s.picture);
    });
    return found == kStyles.end() ? nullptr : &*found;
}

QFont captionFont(const CaptionStyle &style) {
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(qRound(style.textSize));
    f.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    return f;
}

} // namespace

struct PictureCaption::Layout {
    QFont font;
    QString text;
    bool withGlyph = true;
    QRectF glyph; // the 16-point glyph picture
    QRectF textBox;
};

PictureCaption::PictureCaption(QLabel *imageView) : QWidget(imageView) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("pictureCaption"));
    imageView->installEventFilter(this); // to cover the image view as it is placed
}

bool PictureCaption::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void PictureCaption::follow(const QString &pictureName) {
    style_ = styleOf(pictureName);
    setVisible(style_ != nullptr);
    setGeometry(parentWidget()->rect());
    update();
}

QString PictureCaption::fullText() const {
    return style_ ? QCoreApplication::translate("PictureCaption", style_->text) : QString();
}

QString PictureCaption::displayedText() const {
    return layout().text;
}

QRectF PictureCaption::textBox() const {
    return layout().textBox;
}

bool PictureCaption::showsGlyph() const {
    return layout().withGlyph;
}

PictureCaption::Layout PictureCaption::layout() const {
    Layout l;
    if (!style_)
        return l;
    const CaptionStyle &s = *style_;
    l.font = captionFont(s);
    const QFontMetricsF fm(l.font);
    // Pictures are drawn at their frame size; the image view is the frame.
    const QSizeF size = parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF(80, 35);
    const qreal gap = s.tab ? 6 : 3.5;
    // The glyph and the text are centred together, as the pictures were drawn before.
    qreal centreX, centreY, available, top, height;
    if (s.tab) {
        centreX = s.originX + (s.visibleWidth - s.originX) / 2;
        centreY = size.height() / 2 - 0.5;
        available = s.visibleWidth - s.originX - 12;
        top = 0;
        height = size.height() - 1;
    } else {
        const QRectF pill(1, 1, size.width() - 2, size.height() - 3);
        centreX = pill.center().x();
        centreY = pill.center().y();
        available = pill.width() - 8; // 4 points in from each rounded end
        top = pill.top();
        height = pill.height();
    }
    // A longer translation first gives up the glyph, then ends in an ellipsis.
    const QString full = fullText();
    l.withGlyph = fm.horizontalAdvance(full) <= available - s.glyphBox - gap;
    const qreal glyphRoom = l.withGlyph ? s.glyphBox + gap : 0;
    l.text = fm.elidedText(full, Qt::ElideRight, available - glyphRoom);
    const qreal textWidth = fm.horizontalAdvance(l.text);
    const qreal x = centreX - (glyphRoom + textWidth) / 2;
    const qreal margin = (kGlyphPicture - s.glyphBox) / 2;
    l.glyph = QRectF(x - margin, centreY - kGlyphPicture / 2, kGlyphPicture, kGlyphPicture);
    l.textBox = QRectF(x + glyphRoom, top, textWidth + 1, height);
    return l;
}

void PictureCaption::paintEvent(QPaintEvent *) {
    if (!style_)
        return;
    const Layout l = layout();
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                     QPainter::SmoothPixmapTransform);
    if (l.withGlyph) {
        const QPixmap glyph = picture(QLatin1String(style_->glyph));
        p.drawPixmap(l.glyph, glyph, QRectF(glyph.rect()));
    }
    p.setFont(l.font);
    const int align = Qt::AlignLeft | Qt::AlignVCenter;
    const QColor ink = inkOf(*style_);
    if (!style_->tab && ink == Qt::white) {
        p.setPen(QColor(0, 0, 0, 60)); // the soft shadow under a pill's white text
        p.drawText(l.textBox.translated(0, 0.6), align, l.text);
    }
    p.setPen(ink);
    p.drawText(l.textBox, align, l.text);
}

void captionPicture(QLabel *imageView, const QString &pictureName) {
    PictureCaption *caption = captionOf(imageView);
    if (!caption && !styleOf(pictureName))
        return;
    if (!caption)
        caption = new PictureCaption(imageView);
    caption->follow(pictureName);
}

PictureCaption *captionOf(const QLabel *imageView) {
    return imageView ? imageView->findChild<PictureCaption *>(QString(), Qt::FindDirectChildrenOnly)
                     : nullptr;
}

} // namespace toolkit
