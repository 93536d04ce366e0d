// The pictures must be reachable by their resource path with nothing but linking,
// be drawn at twice their frame size, and show the states the screens rely on.

#include <QColor>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

QImage load(const QString &file) {
    return QImage(QStringLiteral(":/pictures/") + file);
}

// WCAG relative luminance of an opaque colour.
double luminance(const QColor &c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

class PicturesTest : public QObject {
    Q_OBJECT
private slots:
    void loadsAtTwiceFrameSize_data();
    void loadsAtTwiceFrameSize();
    void checkBoxPicturesFollowState();
    void selectedTabsLookAlike();
    void whiteTextReadsOnBackground();
};

void PicturesTest::loadsAtTwiceFrameSize_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("points");
    const QSize pill(80, 35), tab(161, 40), icon(60, 60);
    QList<std::pair<const char *, QSize>> all = {
        {"bg2.jpg", {320, 640}},    {"button1.png", icon},  {"button2.png", icon},
        {"button3.png", icon},      {"btn1.png", {83, 83}}, {"t1.png", pill},
        {"y1.png", pill},           {"s1.png", pill},       {"quit_wtu.png", pill},
        {"time.png", pill},         {"hs1.png", tab},       {"hs2.png", tab},
        {"bao1.png", tab},          {"bao2.png", tab},      {"Check1.png", {20, 20}},
        {"UnCheck1.png", {20, 20}},
    };
    for (const char *glyph : {"glyph_check.png", "glyph_magnifier.png", "glyph_plane.png",
                              "glyph_back.png", "glyph_calendar.png", "glyph_list.png",
                              "glyph_list_idle.png", "glyph_chart.png", "glyph_chart_idle.png"})
        all.append({glyph, {16, 16}});
    for (const auto &[file, points] : all) {
        QTest::newRow(file) << QString::fromLatin1(file) << points;
    }
}

void PicturesTest::loadsAtTwiceFrameSize() {
    QFETCH(QString, file);
    QFETCH(QSize, points);
    const QImage image = load(file);
    QVERIFY2(!image.isNull(), qPrintable(file));
    QCOMPARE(image.size(), points * 2);
}

// "Check1.png" is the unticked box and "UnCheck1.png" the ticked one.
void PicturesTest::checkBoxPicturesFollowState() {
    const QImage unticked = load(QStringLiteral("Check1.png"));
    const QImage ticked = load(QStringLiteral("UnCheck1.png"));
    QVERIFY(!unticked.isNull() && !ticked.isNull());
    // Inside the box, off the tick stroke.
    const QPoint inside(12, 26);
    QVERIFY2(unticked.pixelColor(inside).alpha() < 80, "Check1.png must be an empty box");
    QCOMPARE(ticked.pixelColor(inside).alpha(), 255);
    // The empty box still has a visible outline.
    QVERIFY(unticked.pixelColor(5, 20).alpha() > 200);
}

// hs1 + bao1 means records mode and hs2 + bao2 report mode: the selected faces
// (hs1, bao2) must match each other and stand out from the unselected ones.
void PicturesTest::selectedTabsLookAlike() {
    const QPoint ground(30, 12);
    const QColor hs1 = load(QStringLiteral("hs1.png")).pixelColor(ground);
    const QColor hs2 = load(QStringLiteral("hs2.png")).pixelColor(ground);
    const QColor bao1 = load(QStringLiteral("bao1.png")).pixelColor(ground);
    const QColor bao2 = load(QStringLiteral("bao2.png")).pixelColor(ground);
    QCOMPARE(hs1, bao2);
    QCOMPARE(hs2, bao1);
    QVERIFY(luminance(hs1) > 2 * luminance(hs2));
}

// Busy texts and captions are white and may land anywhere on the visible
// 320 x 480 points: keep at least 7:1 contrast against white everywhere there.
void PicturesTest::whiteTextReadsOnBackground() {
    const QImage bg = load(QStringLiteral("bg2.jpg"));
    QVERIFY(!bg.isNull());
    double worst = 1e9;
    for (int y = 0; y < 480 * 2; y += 4) {
        for (int x = 0; x < bg.width(); x += 4) {
            const QColor c = bg.pixelColor(x, y);
            QCOMPARE(c.alpha(), 255);
            worst = std::min(worst, 1.05 / (luminance(c) + 0.05));
        }
    }
    QVERIFY2(worst >= 7.0, qPrintable(QString::number(worst)));
}

QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
