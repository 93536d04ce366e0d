// Draws the terminal's pictures into PNG files.
//
//   draw-pictures [output-directory]
//
// Every picture is drawn at twice its frame size in points, so it stays sharp on
// high-density screens. The committed PNGs are what the build uses; run this only
// after changing a drawing and commit its output together with the change.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

// Pixels per point. main sizes each image with it and scales the painter by it, so the two must
// agree and the drawing code can work in points alone: a 60 by 60 icon becomes 120 by 120 pixels.
constexpr int kScale = 2;

// One palette for everything: dark navy/teal ground, teal for primary actions,
// slate for "back", blue and amber only to tell the menu functions apart.
const QColor kNavy(0x09, 0x16, 0x2E);
const QColor kNavyMid(0x0B, 0x25, 0x40);
const QColor kDeepTeal(0x0B, 0x3A, 0x45);
// A Top and Bottom pair forms the two ends of one vertical gradient, so change them together.
const QColor kTealTop(0x2F, 0xC6, 0xB2);
const QColor kTealBottom(0x12, 0x93, 0x88);
const QColor kTealDark(0x0D, 0x6E, 0x68);
const QColor kBlueTop(0x4C, 0x9D, 0xF2);
const QColor kBlueBottom(0x22, 0x5F, 0xC8);
const QColor kAmberTop(0xF9, 0xB8, 0x48);
const QColor kAmberBottom(0xE0, 0x7A, 0x1E);
const QColor kSlateTop(0x6E, 0x7D, 0x94);
const QColor kSlateBottom(0x4A, 0x58, 0x70);
const QColor kTabIdleTop(0x17, 0x28, 0x44);
const QColor kTabIdleBottom(0x10, 0x1D, 0x33);
const QColor kTabIdleText(0x97, 0xAA, 0xC4);
const QColor kScanLine(0xFF, 0xD4, 0x4D);
const QColor kWhite(Qt::white);

// The colour is taken by value, so the shared palette constants keep their own alpha. The range is
// 0 (invisible) to 255 (solid).
QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// The gradient is fixed to the position of r, not to the shape it later fills, so pass the
// rectangle that is being painted. Beyond r the end colours simply continue.
QLinearGradient vertical(const QRectF &r, const QColor &top, const QColor &bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// Round caps reach half the pen width beyond both ends of a line. Several glyphs pull their end
// points in by that much to stay inside their box.
QPen roundPen(const QColor &c, qreal width) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// ---- small glyphs, each drawn inside a square box -------------------------------

void drawCheckGlyph(QPainter &p, const QRectF &box, const QColor &c, qreal width) {
    // The corners are fractions of the box, so the tick grows with it, while the pen width does
    // not and is passed in. In a 12-point box they lie at about (1.9, 6.4), (4.9, 9.2) and (10.3,
    // 3.1).
    QPainterPath tick;
    tick.moveTo(box.left() + box.width() * 0.16, box.top() + box.height() * 0.53);
    tick.lineTo(box.left() + box.width() * 0.41, box.top() + box.height() * 0.77);
    tick.lineTo(box.left() + box.width() * 0.86, box.top() + box.height() * 0.26);
    p.setPen(roundPen(c, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void drawMagnifierGlyph(QPainter &p, const QRectF &box, const QColor &c, qreal width) {
    const qreal d = box.width() * 0.62;
    // A stroke is centred on its outline, so moving the circle in by half the pen width keeps it
    // within the box.
    const QRectF lens(box.left() + width / 2, box.top() + width / 2, d, d);
    p.setPen(roundPen(c, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(lens);
    // 0.36 of the diameter along both axes is about 0.51 of it along the diagonal, and the rim is
    // at 0.5, so the handle starts on the outline of the lens.
    const QPointF from = lens.center() + QPointF(d * 0.36, d * 0.36);
    p.setPen(roundPen(c, width * 1.25));
    p.drawLine(from, box.bottomRight() - QPointF(width / 2, width / 2));
}

void drawBackArrowGlyph(QPainter &p, const QRectF &box, const QColor &c, qreal width) {
    const qreal midY = box.center().y();
    p.setPen(roundPen(c, width));
    // Without this the open arrow head below would be filled as if its two ends were joined.
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(box.left() + width, midY), QPointF(box.right() - width / 2, midY));
    QPainterPath head;
    head.moveTo(box.left() + box.width() * 0.48, box.top() + box.height() * 0.18);
    // The tip is the point where the shaft starts, so the strokes meet in one rounded corner.
    head.lineTo(box.left() + width, midY);
    head.lineTo(box.left() + box.width() * 0.48, box.bottom() - box.height() * 0.18);
    p.drawPath(head);
}

void drawPlaneGlyph(QPainter &p, const QRectF &box, const QColor &c) {
    // A paper plane flying up and to the right: "send".
    const qreal l = box.left(), t = box.top(), w = box.width(), h = box.height();
    // The path holds two triangles that meet at the nose: it comes back to its starting point
    // after the first, then traces the second, and closeSubpath joins the last corner to the nose
    // again.
    QPainterPath wing;
    wing.moveTo(l + w * 0.98, t + h * 0.06);
    wing.lineTo(l + w * 0.02, t + h * 0.44);
    wing.lineTo(l + w * 0.38, t + h * 0.58);
    wing.lineTo(l + w * 0.98, t + h * 0.06);
    wing.lineTo(l + w * 0.52, t + h * 0.70);
    wing.lineTo(l + w * 0.66, t + h * 0.96);
    wing.closeSubpath();
    // An outline in the fill colour rounds off the sharp points of the shape.
    p.setPen(roundPen(c, 0.8));
    p.setBrush(c);
    p.drawPath(wing);
    // The fold, left open so the two wing halves read as paper.
    QPainterPath fold;
    fold.moveTo(l + w * 0.38, t + h * 0.58);
    fold.lineTo(l + w * 0.98, t + h * 0.06);
    p.setPen(roundPen(withAlpha(kTealDark, 200), 0.7));
    p.drawPath(fold);
}

void drawCalendarGlyph(QPainter &p, const QRectF &box, const QColor &c, const QColor &ink) {
    const QRectF body(box.left() + 0.5, box.top() + box.height() * 0.16, box.width() - 1,
                      box.height() * 0.80);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(body, 1.6, 1.6);
    // Page area below the header band.
    const QRectF page = body.adjusted(1.1, body.height() * 0.32, -1.1, -1.1);
    // The page is painted over the body, not cut out of it, so it looks like a hole only when ink
    // is close to the face behind the glyph. pictures() passes kTealBottom, the lower colour of
    // the primary button.
    p.setBrush(ink);
    p.drawRoundedRect(page, 0.6, 0.6);
    // Day cells.
    p.setBrush(c);
    // Seven cells across give three day squares with a one-cell gap before, between and after
    // them. In an 11-point box the page is 7.8 points wide, so a cell is about 1.1.
    const qreal cell = page.width() / 7.0;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QPointF at(page.left() + cell * (1 + col * 2),
                             page.top() + page.height() * (0.22 + row * 0.42));
            p.drawRect(QRectF(at, QSizeF(cell, cell)));
        }
    }
    // Binding rings.
    p.setPen(roundPen(c, 1.3));
    p.drawLine(QPointF(body.left() + body.width() * 0.3, box.top() + 0.6),
               QPointF(body.left() + body.width() * 0.3, body.top() + 1.6));
    p.drawLine(QPointF(body.right() - body.width() * 0.3, box.top() + 0.6),
               QPointF(body.right() - body.width() * 0.3, body.top() + 1.6));
}

void drawListGlyph(QPainter &p, const QRectF &box, const QColor &c) {
    p.setBrush(c);
    for (int i = 0; i < 3; ++i) {
        // The rows sit at 0.2, 0.5 and 0.8 of the height, evenly about the middle: at 2.8, 7 and
        // 11.2 in a 14-point box. The pen changes twice per row because the bullet has no outline
        // and the line is nothing but one.
        const qreal y = box.top() + box.height() * (0.2 + 0.3 * i);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(box.left() + 1.4, y), 1.4, 1.4);
        p.setPen(roundPen(c, 1.8));
        p.drawLine(QPointF(box.left() + 5.2, y), QPointF(box.right() - 0.9, y));
    }
}

void drawChartGlyph(QPainter &p, const QRectF &box, const QColor &c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Bars start 1.6 bar widths apart, so the gaps are 0.6 of a bar. In a 14-point box a bar is
    // 2.8 wide, the bars start at about 0.8, 5.3 and 9.8, and the last one ends at 12.6.
    const qreal bar = box.width() * 0.2;
    const qreal heights[] = {0.45, 0.8, 0.6};
    for (int i = 0; i < 3; ++i) {
        const qreal h = box.height() * 0.86 * heights[i];
        // The bars stop 1.6 above the bottom of the box. The base line covers the lowest 1.3,
        // which leaves a thin gap of 0.3 between them.
        const QRectF r(box.left() + box.width() * 0.06 + i * bar * 1.6, box.bottom() - 1.6 - h, bar,
                       h);
        p.drawRoundedRect(r, 0.6, 0.6);
    }
    p.setPen(roundPen(c, 1.3));
    p.drawLine(QPointF(box.left(), box.bottom() - 0.65), QPointF(box.right(), box.bottom() - 0.65));
}

// ---- shared shapes --------------------------------------------------------------

// A voucher: a rounded card with a semicircular notch in each short side.
QPainterPath ticketPath(const QRectF &r, qreal radius, qreal notch) {
    QPainterPath card;
    card.addRoundedRect(r, radius, radius);
    QPainterPath notches;
    // The circles are centred on the edges, so just their inner halves overlap the card and are
    // cut away.
    notches.addEllipse(QPointF(r.left(), r.center().y()), notch, notch);
    notches.addEllipse(QPointF(r.right(), r.center().y()), notch, notch);
    // Subtracting the notches, instead of painting over them, lets whatever lies behind the card
    // show through.
    return card.subtracted(notches);
}

// Rounded-square app-style tile with a soft drop shadow and a faint top sheen.
QRectF drawTile(QPainter &p, const QSizeF &size, const QColor &top, const QColor &bottom) {
    // The margins leave room for the shadow. At 60 by 60 the tile runs from (2, 1.5) to (58,
    // 57.5), and the shadow, 1.5 lower, ends at 59. The tile is returned so that the icons can
    // place their contents relative to it.
    const QRectF tile(2, 1.5, size.width() - 4, size.height() - 4);
    const qreal radius = tile.width() * 0.23;
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::black, 70));
    p.drawRoundedRect(tile.translated(0, 1.5), radius, radius);
    p.setBrush(vertical(tile, top, bottom));
    p.drawRoundedRect(tile, radius, radius);

    QPainterPath clip;
    clip.addRoundedRect(tile, radius, radius);
    p.save();
    // The sheen is painted as a plain rectangle, so the clip keeps it out of the rounded corners.
    // The restore below lifts the clip again; otherwise it would also cut what the caller draws
    // next.
    p.setClipPath(clip);
    // Ends at the middle of the tile. Below that the transparent end colour continues, so the
    // lower half is left as it was.
    QLinearGradient sheen(tile.topLeft(), QPointF(tile.left(), tile.center().y()));
    sheen.setColorAt(0, withAlpha(kWhite, 60));
    sheen.setColorAt(1, withAlpha(kWhite, 0));
    p.setBrush(sheen);
    p.drawRect(tile);
    p.restore();

    p.setPen(QPen(withAlpha(kWhite, 50), 0.8));
    p.setBrush(Qt::NoBrush);
    // Inset by half the 0.8-point pen, which puts the outer side of the line exactly on the edge
    // of the tile.
    p.drawRoundedRect(tile.adjusted(0.4, 0.4, -0.4, -0.4), radius, radius);
    return tile;
}

// The two ends of a button's vertical gradient, as drawPill uses them.
struct Face {
    QColor top;
    QColor bottom;
};

// These copy colours defined above and must stay below them: objects in one file are initialised
// in the order of their definition.
const Face kPrimary{kTealTop, kTealBottom};
const Face kSecondary{kSlateTop, kSlateBottom};

// A pill-shaped button face. Its caption (a glyph and the text, centred together) is drawn
// live over it by the terminal, so a translation changes every word.
void drawPill(QPainter &p, const QSizeF &size, const Face &face) {
    // The last points of the height are left for the shadow. An 80 by 35 button has a face from 1
    // to 33 with a corner radius of 16, and its shadow ends at 34.4.
    const QRectF pill(1, 1, size.width() - 2, size.height() - 3);
    const qreal radius = pill.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::black, 80));
    p.drawRoundedRect(pill.translated(0, 1.4), radius, radius);
    p.setBrush(vertical(pill, face.top, face.bottom));
    p.drawRoundedRect(pill, radius, radius);
    p.setPen(QPen(withAlpha(kWhite, 70), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(pill.adjusted(0.4, 0.4, -0.4, -0.4), radius - 0.4, radius - 0.4);
}

// One half of the records screen heading, without its caption. The report tab is placed
// 2 points over the right edge of the records tab, so the records tab's caption centres on
// what stays visible.
void drawTab(QPainter &p, const QSizeF &size, bool selected, qreal visibleWidth,
             bool leadingDivider) {
    const QRectF all(QPointF(0, 0), size);
    p.setPen(Qt::NoPen);
    if (selected) {
        p.setBrush(vertical(all, kTealTop, kTealBottom));
        p.drawRect(all);
        p.setBrush(withAlpha(kWhite, 40));
        p.drawRect(QRectF(0, 0, size.width(), 1));
        // Indicator under the active tab.
        p.setBrush(kWhite);
        // The bar is centred on the visible part, not on the whole picture. With 159 points
        // visible it runs from 14 to 145, whose middle is 79.5, half of 159.
        p.drawRoundedRect(QRectF(14, size.height() - 3.5, visibleWidth - 28, 3), 1.5, 1.5);
    } else {
        p.setBrush(vertical(all, kTabIdleTop, kTabIdleBottom));
        p.drawRect(all);
        p.setBrush(withAlpha(kTealTop, 90));
        p.drawRect(QRectF(0, size.height() - 1, size.width(), 1));
    }
    if (leadingDivider) {
        // Painted last so that it covers the highlight or base line at the left edge as well.
        p.setBrush(withAlpha(kNavy, 200));
        p.drawRect(QRectF(0, 0, 1, size.height()));
    }
}

// A caption's glyph on its own: a square picture of kGlyphPicture points with the glyph
// drawn in a box of `box` points at its centre (the terminal places it by that centre).
constexpr int kGlyphPicture = 16;
std::function<void(QPainter &, const QSizeF &)>
glyphPicture(qreal box, const std::function<void(QPainter &, const QRectF &)> &glyph) {
    // box and glyph are captured by value because the returned function is called long after this
    // one has ended. A 12-point box in a 16-point picture leaves a margin of 2 on each side.
    return [box, glyph](QPainter &p, const QSizeF &size) {
        glyph(p, QRectF((size.width() - box) / 2, (size.height() - box) / 2, box, box));
    };
}

// ---- the pictures ---------------------------------------------------------------

void drawBackground(QPainter &p, const QSizeF &size) {
    // Only the top 480 points show on the phone; keep the whole of it dark enough
    // for white captions, and let the gradient settle by then.
    const QRectF all(QPointF(0, 0), size);
    // The picture is 640 points high but the gradient ends at 480, so everything below has the
    // last colour. The middle stop falls at 0.55 of 480, which is 264.
    QLinearGradient base(all.topLeft(), QPointF(0, 480));
    base.setColorAt(0, kNavy);
    base.setColorAt(0.55, kNavyMid);
    base.setColorAt(1, kDeepTeal);
    p.fillRect(all, base);

    // A faint glow behind the top of the screen gives depth without a pattern.
    QRadialGradient glow(QPointF(size.width() * 0.5, 60), 260);
    // Both stops have the same red, green and blue and differ in alpha alone. Past the radius the
    // transparent stop continues, so filling the whole picture leaves the area outside the glow
    // unchanged.
    glow.setColorAt(0, QColor(0x2A, 0x5C, 0x8C, 70));
    glow.setColorAt(1, QColor(0x2A, 0x5C, 0x8C, 0));
    p.fillRect(all, glow);

    // Centred at (272, 470) on the 320-point width, near the lower right of the part that shows.
    QRadialGradient low(QPointF(size.width() * 0.85, 470), 220);
    low.setColorAt(0, QColor(0x1A, 0x7A, 0x78, 45));
    low.setColorAt(1, QColor(0x1A, 0x7A, 0x78, 0));
    p.fillRect(all, low);
}

void drawVerifyIcon(QPainter &p, const QSizeF &size) {
    const QRectF tile = drawTile(p, size, kTealTop, kTealBottom);
    // On a 60-point icon the card runs from (11, 15.5) to (49, 39.5). The offsets here are fixed
    // points, not fractions, so they fit that size only.
    const QRectF card(tile.left() + 9, tile.top() + 14, tile.width() - 18, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPath(ticketPath(card, 3, 3.6));
    // Perforation and two text lines on the stub side.
    const qreal perfX = card.left() + card.width() * 0.68;
    QPen dash(withAlpha(kTealBottom, 200), 1.2, Qt::CustomDashLine, Qt::RoundCap);
    // Qt counts dash lengths in pen widths: at a width of 1.2 these are dashes of 1.8 points with
    // gaps of 2.64, before the round caps lengthen the dashes.
    dash.setDashPattern({1.5, 2.2});
    p.setPen(dash);
    p.drawLine(QPointF(perfX, card.top() + 3), QPointF(perfX, card.bottom() - 3));
    p.setPen(roundPen(withAlpha(kTealBottom, 170), 2));
    p.drawLine(QPointF(card.left() + 7, card.top() + 8), QPointF(perfX - 6, card.top() + 8));
    p.drawLine(QPointF(card.left() + 7, card.top() + 14), QPointF(perfX - 12, card.top() + 14));

    // Check badge over the lower right corner of the voucher.
    const QPointF c(tile.right() - 14, tile.bottom() - 13);
    p.setPen(Qt::NoPen);
    p.setBrush(kTealDark);
    // The dark disc is 2 points larger in radius than the white one on top of it. The ring that
    // remains separates the badge from the voucher, which is white too.
    p.drawEllipse(c, 11.5, 11.5);
    p.setBrush(kWhite);
    p.drawEllipse(c, 9.5, 9.5);
    drawCheckGlyph(p, QRectF(c.x() - 6, c.y() - 6, 12, 12), kTealBottom, 2.4);
}

// The program's icon for the desktop: the verification tile, drawn larger.
void drawApplicationIcon(QPainter &p, const QSizeF &size) {
    const QSizeF tile(60, 60);
    // drawVerifyIcon relies on fixed distances, so it is drawn at 60 points and enlarged, here by
    // 128 / 60, about 2.13. The scale is not undone: main uses a new painter for each picture.
    p.scale(size.width() / tile.width(), size.height() / tile.height());
    drawVerifyIcon(p, tile);
}

void drawQueryIcon(QPainter &p, const QSizeF &size) {
    const QRectF tile = drawTile(p, size, kBlueTop, kBlueBottom);
    const QRectF card(tile.left() + 8, tile.top() + 12, tile.width() - 18, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPath(ticketPath(card, 3, 3.6));
    const qreal perfX = card.left() + card.width() * 0.68;
    QPen dash(withAlpha(kBlueBottom, 200), 1.2, Qt::CustomDashLine, Qt::RoundCap);
    dash.setDashPattern({1.5, 2.2});
    p.setPen(dash);
    p.drawLine(QPointF(perfX, card.top() + 3), QPointF(perfX, card.bottom() - 3));
    p.setPen(roundPen(withAlpha(kBlueBottom, 170), 2));
    p.drawLine(QPointF(card.left() + 7, card.top() + 8), QPointF(perfX - 6, card.top() + 8));
    p.drawLine(QPointF(card.left() + 7, card.top() + 14), QPointF(perfX - 12, card.top() + 14));

    // Magnifying glass, edged in the tile colour so it stands off the white voucher.
    const QPointF lens(tile.right() - 21, tile.bottom() - 21);
    const qreal r = 7.5;
    // 0.72 of the radius along both axes is about 1.02 radii along the diagonal, so the handle
    // starts on the rim.
    const QPointF handleFrom = lens + QPointF(r * 0.72, r * 0.72);
    const QPointF handleTo = lens + QPointF(r * 1.65, r * 1.65);
    p.setBrush(Qt::NoBrush);
    // The glass is drawn twice, first with wide pens in the tile colour, then with narrow white
    // ones. What stays visible of the first pass is an edge of (7.5 - 3) / 2 = 2.25 points round
    // the rim and 2.15 round the handle. The order matters, since the wide strokes would hide the
    // white ones.
    p.setPen(roundPen(kBlueBottom, 7.5));
    p.drawEllipse(lens, r, r);
    p.setPen(roundPen(kBlueBottom, 8.5));
    p.drawLine(handleFrom, handleTo);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(kBlueTop, 150));
    // Half transparent, so the voucher still shows through the lens.
    p.drawEllipse(lens, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(kWhite, 3));
    p.drawEllipse(lens, r, r);
    p.setPen(roundPen(kWhite, 4.2));
    p.drawLine(handleFrom, handleTo);
    // Glint on the lens.
    p.setPen(roundPen(withAlpha(kWhite, 190), 1.4));
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the arc starts
    // at 100 degrees and spans 70, which puts it at the upper left.
    p.drawArc(QRectF(lens.x() - r + 3, lens.y() - r + 3, 2 * r - 6, 2 * r - 6), 100 * 16, 70 * 16);
}

void drawRecordsIcon(QPainter &p, const QSizeF &size) {
    const QRectF tile = drawTile(p, size, kAmberTop, kAmberBottom);
    // A till receipt with a torn zigzag bottom.
    const qreal left = tile.left() + 14, right = tile.right() - 14;
    const qreal top = tile.top() + 9, bottom = tile.bottom() - 9;
    QPainterPath paper;
    paper.moveTo(left, top + 2);
    paper.quadTo(left, top, left + 2, top);
    paper.lineTo(right - 2, top);
    paper.quadTo(right, top, right, top + 2);
    paper.lineTo(right, bottom);
    const int teeth = 5;
    const qreal step = (right - left) / teeth;
    // The teeth are cut from right to left, each going up 3 points and back down. On a 60-point
    // icon the paper is 28 wide and a step is 5.6. The fifth tooth ends exactly at the left edge,
    // so closing the path draws that side.
    for (int i = 0; i < teeth; ++i) {
        const qreal x = right - i * step;
        paper.lineTo(x - step / 2, bottom - 3);
        paper.lineTo(x - step, bottom);
    }
    paper.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(QColor(0x8A, 0x42, 0x08), 70));
    p.drawPath(paper.translated(0, 1.2));
    p.setBrush(kWhite);
    p.drawPath(paper);

    // List rows: a bullet and a line each, the last one an amount.
    const QColor ink = withAlpha(kAmberBottom, 230);
    for (int i = 0; i < 3; ++i) {
        // The rows are 6.5 points apart, at 7, 13.5 and 20 below the top. That keeps them clear of
        // the rule at 25 and the amount at 30.
        const qreal y = top + 7 + i * 6.5;
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(left + 4.5, y), 1.5, 1.5);
        p.setPen(roundPen(withAlpha(kAmberBottom, 170), 1.9));
        p.drawLine(QPointF(left + 8.5, y), QPointF(right - 4 - (i == 1 ? 5 : 0), y));
    }
    p.setPen(roundPen(withAlpha(kAmberBottom, 120), 1.1));
    p.drawLine(QPointF(left + 3.5, top + 25), QPointF(right - 3.5, top + 25));
    p.setPen(roundPen(ink, 2.4));
    p.drawLine(QPointF(right - 12, top + 30), QPointF(right - 4, top + 30));
}

void drawScanButton(QPainter &p, const QSizeF &size) {
    // On the 83-point picture the centre is (41.5, 41) and the radius 39, so the disc ends at 80
    // and its shadow at 81.5, inside the picture.
    const QPointF centre(size.width() / 2, size.height() / 2 - 0.5);
    const qreal radius = size.width() / 2 - 2.5;
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::black, 80));
    p.drawEllipse(centre + QPointF(0, 1.5), radius, radius);
    QLinearGradient fill(centre - QPointF(0, radius), centre + QPointF(0, radius));
    fill.setColorAt(0, kTealTop);
    fill.setColorAt(1, kTealBottom);
    p.setBrush(fill);
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(withAlpha(kWhite, 80), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius - 0.5, radius - 0.5);

    // White plate with a QR pattern; 21 modules of 1.5 points land on whole pixels.
    constexpr int n = 21;
    const qreal module = 1.5;
    // At two pixels per point the pattern starts at pixel (52, 51) and a module is 3 pixels wide.
    // Moving the origin by a quarter point would put the edges between pixels and blur them.
    const QPointF origin(26, 25.5);
    const QRectF plate(origin - QPointF(2, 2), QSizeF(n * module + 4, n * module + 4));
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawRoundedRect(plate, 2.5, 2.5);

    // Tells whether a module lies in the 7 by 7 finder square whose top left module is (fx, fy).
    auto inFinder = [](int x, int y, int fx, int fy) {
        return x >= fx && x < fx + 7 && y >= fy && y < fy + 7;
    };
    auto finderDark = [](int dx, int dy) {
        // The ring number is the larger of the two distances from the middle module (3, 3). Rings
        // 0 and 1 form the dark core, ring 2 is light and ring 3 is the dark border: (1, 3) is in
        // ring 2 and so light.
        const int ring = std::max(std::abs(dx - 3), std::abs(dy - 3));
        return ring != 2;
    };
    // The 8 by 8 corners include the light strip round each finder. The loop tests the finders
    // first, so what is left to catch here is that strip.
    auto reserved = [](int x, int y) {
        return (x < 8 && y < 8) || (x >= n - 8 && y < 8) || (x < 8 && y >= n - 8);
    };
    // The start value is fixed, so every run draws the same pattern and an unchanged drawing gives
    // an unchanged picture. The modules are filler and carry no data.
    quint32 seed = 0x5eed1234u;
    auto nextBit = [&seed]() {
        // Unsigned arithmetic wraps around on overflow, which this generator counts on. A high bit
        // is taken because the lowest bits of such a sequence repeat after a few steps.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 28) & 1u;
    };
    p.setBrush(kNavy);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            bool dark = false;
            if (inFinder(x, y, 0, 0)) {
                dark = finderDark(x, y);
            } else if (inFinder(x, y, n - 7, 0)) {
                dark = finderDark(x - (n - 7), y);
            } else if (inFinder(x, y, 0, n - 7)) {
                dark = finderDark(x, y - (n - 7));
            } else if (reserved(x, y)) {
                dark = false;
            } else if (y == 6 || x == 6) {
                // Row 6 and column 6 alternate between the finders: (8, 6) is dark and (9, 6) is
                // light.
                dark = ((x + y) % 2) == 0;
            } else {
                // A bit is drawn only for modules that reach this branch, so changing the order of
                // the tests or of the loops changes the whole pattern.
                dark = nextBit() != 0;
            }
            if (dark) {
                p.drawRect(
                    QRectF(origin.x() + x * module, origin.y() + y * module, module, module));
            }
        }
    }

    // Viewfinder corners around the plate.
    const QRectF frame = plate.adjusted(-4.5, -4.5, 4.5, 4.5);
    const qreal arm = 8;
    p.setPen(roundPen(kWhite, 2.6));
    p.setBrush(Qt::NoBrush);
    const QPointF corners[] = {frame.topLeft(), frame.topRight(), frame.bottomRight(),
                               frame.bottomLeft()};
    for (const QPointF &c : corners) {
        // The signs point from the corner towards the centre, so one piece of code draws the four
        // brackets. For the top right corner (64, 19) they are -1 and 1, and the stroke goes from
        // (64, 27) through the corner to (56, 19).
        const qreal sx = c.x() < centre.x() ? 1 : -1;
        const qreal sy = c.y() < centre.y() ? 1 : -1;
        QPainterPath l;
        l.moveTo(c + QPointF(0, sy * arm));
        l.lineTo(c);
        l.lineTo(c + QPointF(sx * arm, 0));
        p.drawPath(l);
    }

    // Scan line with a soft glow.
    const qreal lineY = plate.center().y() + 2;
    const qreal x0 = frame.left() - 3, x1 = frame.right() + 3;
    // The glow runs from x 16.5 to 67 and fades over the outer 15 percent at each end, about 7.6
    // points.
    QLinearGradient fade(QPointF(x0, 0), QPointF(x1, 0));
    fade.setColorAt(0, withAlpha(kScanLine, 0));
    fade.setColorAt(0.15, withAlpha(kScanLine, 110));
    fade.setColorAt(0.85, withAlpha(kScanLine, 110));
    fade.setColorAt(1, withAlpha(kScanLine, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(fade);
    p.drawRoundedRect(QRectF(x0, lineY - 2.5, x1 - x0, 5), 2.5, 2.5);
    p.setBrush(kScanLine);
    // The bright line is 4 points shorter than the glow at both ends, so it stops inside the faded
    // part.
    p.drawRoundedRect(QRectF(x0 + 4, lineY - 0.9, x1 - x0 - 8, 1.8), 0.9, 0.9);
}

void drawUntickedBox(QPainter &p, const QSizeF &size) {
    // With the 1.5-point pen the outline covers 1.5 to 3 points from the edge, which is pixels 3
    // to 6, so its straight sides come out sharp.
    const QRectF box(QPointF(2.25, 2.25), size - QSizeF(4.5, 4.5));
    p.setPen(QPen(kWhite, 1.5));
    p.setBrush(withAlpha(kWhite, 25));
    p.drawRoundedRect(box, 3.5, 3.5);
}

void drawTickedBox(QPainter &p, const QSizeF &size) {
    // The same rectangle and pen as in drawUntickedBox, so the outline does not jump when one
    // picture replaces the other.
    const QRectF box(QPointF(2.25, 2.25), size - QSizeF(4.5, 4.5));
    p.setPen(QPen(kWhite, 1.5));
    p.setBrush(kTealBottom);
    p.drawRoundedRect(box, 3.5, 3.5);
    drawCheckGlyph(p, box.adjusted(2.4, 2.4, -2.4, -2.4), kWhite, 2.2);
}

// One output file. The extension of the name decides the format in main, the size is in points,
// and draw receives a painter already scaled to points together with that size.
struct Picture {
    QString file;
    QSize points;
    std::function<void(QPainter &, const QSizeF &)> draw;
};

QList<Picture> pictures() {
    const QSize pill(80, 35);
    const QSize tab(161, 40);
    const QSize icon(60, 60);
    const QSize glyph(kGlyphPicture, kGlyphPicture);
    // Four of the file names below share this drawing, so a change to it alters four pictures.
    auto primary = [](QPainter &p, const QSizeF &s) { drawPill(p, s, kPrimary); };
    // The records tab is covered from x 159 on by the report tab.
    const qreal recordsVisible = 159;

    // The tab entries capture recordsVisible by value, because main calls them after this function
    // has returned.
    return {
        {"bg2.jpg", {320, 640}, drawBackground},
        {"button1.png", icon, drawQueryIcon},
        {"button2.png", icon, drawRecordsIcon},
        {"button3.png", icon, drawVerifyIcon},
        {"btn1.png", {83, 83}, drawScanButton},
        {"y1.png", pill, primary},
        {"s1.png", pill, primary},
        {"t1.png", pill, primary},
        {"quit_wtu.png", pill, [](QPainter &p, const QSizeF &s) { drawPill(p, s, kSecondary); }},
        {"time.png", pill, primary},
        {"hs1.png", tab,
         [=](QPainter &p, const QSizeF &s) { drawTab(p, s, true, recordsVisible, false); }},
        {"hs2.png", tab,
         [=](QPainter &p, const QSizeF &s) { drawTab(p, s, false, recordsVisible, false); }},
        {"bao1.png", tab,
         [](QPainter &p, const QSizeF &s) { drawTab(p, s, false, s.width(), true); }},
        {"bao2.png", tab,
         [](QPainter &p, const QSizeF &s) { drawTab(p, s, true, s.width(), true); }},
        // The captions' glyphs, in the sizes the captions use.
        {"glyph_check.png", glyph,
         glyphPicture(12, [](QPainter &p, const QRectF &r) { drawCheckGlyph(p, r, kWhite, 2.2); })},
        {"glyph_magnifier.png", glyph,
         glyphPicture(11.5,
                      [](QPainter &p, const QRectF &r) { drawMagnifierGlyph(p, r, kWhite, 1.8); })},
        {"glyph_plane.png", glyph,
         glyphPicture(12, [](QPainter &p, const QRectF &r) { drawPlaneGlyph(p, r, kWhite); })},
        {"glyph_back.png", glyph,
         glyphPicture(12,
                      [](QPainter &p, const QRectF &r) { drawBackArrowGlyph(p, r, kWhite, 2); })},
        {"glyph_calendar.png", glyph,
         glyphPicture(11, [](QPainter &p,
                             const QRectF &r) { drawCalendarGlyph(p, r, kWhite, kTealBottom); })},
        {"glyph_list.png", glyph,
         glyphPicture(14, [](QPainter &p, const QRectF &r) { drawListGlyph(p, r, kWhite); })},
        {"glyph_list_idle.png", glyph,
         glyphPicture(14, [](QPainter &p, const QRectF &r) { drawListGlyph(p, r, kTabIdleText); })},
        {"glyph_chart.png", glyph,
         glyphPicture(14, [](QPainter &p, const QRectF &r) { drawChartGlyph(p, r, kWhite); })},
        {"glyph_chart_idle.png", glyph,
         glyphPicture(14,
                      [](QPainter &p, const QRectF &r) { drawChartGlyph(p, r, kTabIdleText); })},
        // The login form's remember-password box: "Check1" is the empty box,
        // "UnCheck1" the ticked one.
        {"Check1.png", {20, 20}, drawUntickedBox},
        {"UnCheck1.png", {20, 20}, drawTickedBox},
        // Installed as the desktop entry's icon, 256 pixels square; not compiled in.
        {"voucher-terminal.png", {128, 128}, drawApplicationIcon},
    };
}

} // namespace

// Stops with status 1 at the first directory or file that cannot be written; pictures saved before
// that stay on disk. The path of each saved picture goes to standard output.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Has to be set before QGuiApplication is constructed, which is when Qt chooses its
        // platform. It lets the program run without a display, and a value already set by the user
        // is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    const QStringList args = app.arguments();
    // PICTURES_DIR has to be defined by the build as a string literal.
    const QString outDir = args.size() > 1 ? args.at(1) : QStringLiteral(PICTURES_DIR);
    // Creates missing parent directories too, and succeeds when the directory is already there.
    if (!QDir().mkpath(outDir)) {
        err << "draw-pictures: cannot create " << outDir << "\n";
        return 1;
    }
    for (const Picture &pic : pictures()) {
        QImage image(pic.points * kScale, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and most drawings leave some of them untouched.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is converted and saved.
            QPainter p(&image);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                             QPainter::SmoothPixmapTransform);
            p.scale(kScale, kScale);
            pic.draw(p, QSizeF(pic.points));
        }
        const QString path = QDir(outDir).filePath(pic.file);
        // The background is opaque and large: as a JPEG it decodes several times faster
        // at start-up than as a PNG, and looks the same.
        const bool photo = pic.file.endsWith(".jpg");
        // JPEG has no alpha channel, so the image is converted to a format without one. PNG stores
        // colours that are not multiplied by alpha, hence ARGB32 there.
        const bool saved = photo ? image.convertToFormat(QImage::Format_RGB32).save(path, "JPG", 92)
                                 : image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG");
        if (!saved) {
            err << "draw-pictures: cannot write " << path << "\n";
            return 1;
        }
        out << path << "\n";
    }
    return 0;
}
