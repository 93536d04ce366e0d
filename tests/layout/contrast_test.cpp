// Every text the screens show, measured against what lies behind it in offscreen grabs: at
// least 4.5:1 everywhere, the camera reader included.
//
// A text is found by grabbing the window with and without it: the pixels that change are its
// glyphs. Its colour is the most changed of them (a glyph's full ink), the background is the
// same pixels without the text, and the contrast is the one of the worst tenth of those.

#include "tests/support/terminal_harness.h"

#include "scan/live_camera_reader.h"
#include "terminal/records_table_model.h"
#include "toolkit/picture_caption.h"
#include "toolkit/root_view.h"

#include <QApplication>
#include <QCameraDevice>
#include <QGraphicsOpacityEffect>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double channel(int c) {
    const double s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double luminance(QRgb p) {
    return 0.2126 * channel(qRed(p)) + 0.7152 * channel(qGreen(p)) + 0.0722 * channel(qBlue(p));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

struct Measured {
    bool drawn = false;
    QRgb ink = 0;
    QRgb ground = 0;
    double ratio = 0;
};

// `grab` renders what is measured; `without` takes the text away and gives it back.
Measured measure(const std::function<QImage()> &grab, const QRect &area,
                 const std::function<void(bool)> &without) {
    const QImage with = grab().convertToFormat(QImage::Format_RGB32);
    without(true);
    const QImage bare = grab().convertToFormat(QImage::Format_RGB32);
    without(false);
    Measured m;
    std::vector<QPoint> glyphs;
    int most = 0;
    const QRect inside = area.intersected(with.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int d = distance(with.pixel(x, y), bare.pixel(x, y));
            if (d <= 24)
                continue;
            glyphs.push_back({x, y});
            if (d > most) {
                most = d;
                m.ink = with.pixel(x, y);
            }
        }
    if (glyphs.empty())
        return m;
    m.drawn = true;
    std::vector<std::pair<double, QRgb>> ratios;
    for (const QPoint &p : glyphs)
        ratios.push_back({contrast(m.ink, bare.pixel(p)), bare.pixel(p)});
    std::sort(ratios.begin(), ratios.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    const auto &worstTenth = ratios[ratios.size() / 10];
    m.ratio = worstTenth.first;
    m.ground = worstTenth.second;
    return m;
}

qreal opacityOf(const QWidget *w) {
    qreal o = 1;
    for (; w; w = w->parentWidget())
        if (auto *e = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect()))
            o *= e->opacity();
    return o;
}

struct Row {
    QString screen, text;
    Measured m;
};
std::vector<Row> table;

// Every text shown in `top` (a window), measured against its grab.
void measureTexts(const QString &screen, QWidget *top) {
    // A text field's cursor would be taken for a glyph.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    const auto grab = [top] { return top->grab().toImage(); };
    const auto areaOf = [top](QWidget *w) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); };
    for (QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisible() || opacityOf(w) < 0.5)
            continue; // a button whose picture lies over it shows the picture's caption
        QString text;
        std::function<void(bool)> without;
        QRect area = areaOf(w);
        if (auto *caption = qobject_cast<toolkit::PictureCaption *>(w)) {
            text = caption->fullText();
            without = [caption](bool off) { caption->setVisible(!off); };
            // Its words only, not the glyph beside them.
            area = caption->textBox().toAlignedRect().translated(area.topLeft());
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            without = [label, text](bool off) { label->setText(off ? QString() : text); };
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
            without = [button, text](bool off) { button->setText(off ? QString() : text); };
        } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
            text = field->text();
            without = [field, text](bool off) { field->setText(off ? QString() : text); };
        }
        if (text.trimmed().isEmpty() || !without)
            continue;
        table.push_back({screen, text.left(24), measure(grab, area, without)});
    }
}

void measureAlerts(const QString &screen, TerminalHarness &t) {
    for (QMessageBox *alert : t.alerts())
        measureTexts(screen + " alert", alert);
    t.dismissAlerts();
}

void cancelReader(TerminalHarness &t) {
    for (QPushButton *b : t.c->view->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == "取消")
            TerminalHarness::tap(b);
    QTest::qWait(300); // its slide out
}

TEST(Contrast, EveryTextStandsOutFromItsBackground) {
    ScriptedService service;
    service.answerStartupAndLogin();
    service.answer(
        "/client/getVoucherInfo",
        ScriptedAnswer::json(R"({"result":1,"data":{"Title":"午餐","Remaining":3,)"
                             R"("Remark":"不与其他优惠同用","DefaultConsumedNumber":1}})"));
    service.answer("/client/setVoucherConsume",
                   ScriptedAnswer::json(R"({"result":1,"data":{"PrintText":"已消费 1 次"}})"));
    service.answer("/client/getConsumeRecord",
                   ScriptedAnswer::json(R"({"result":1,"data":[{"ConsumedTime":)"
                                        R"("2026-12-19 10:00:00","VoucherNo":"V1",)"
                                        R"("Title":"午餐","ConsumedNumber":1}]})"));
    TerminalHarness t(service);
    t.start();
    login_ViewController &c = *t.c;
    QWidget *window = c.view->window();
    ASSERT_TRUE(t.waitForLoginForm());
    c.PassWord_Text->setText("1234");
    measureTexts("login form", window);

    service.holdAnswers();
    TerminalHarness::tap(c.login_btn);
    measureTexts("login, busy", window);
    service.release();
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return c.Yan_btn && c.Yan_btn->isVisible(); }));
    measureTexts("main menu", window);

    TerminalHarness::tap(c.Yan_btn);
    QTest::qWait(400); // the reader slides in
    measureTexts("the reader over the verification", window);
    cancelReader(t);
    c.ID_Text->setText("V1");
    measureTexts("verification", window);
    TerminalHarness::tap(c.Yan_Btn);
    ASSERT_TRUE(t.waitForWorkers());
    measureTexts("consumption dialog", window);
    TerminalHarness::tap(c.login_btn);
    ASSERT_TRUE(t.waitForAlert("已消费 1 次"));
    measureAlerts("consumption", t);
    TerminalHarness::tap(c.quit_btn_tijiao);
    TerminalHarness::tap(c.Btn_quit);
    TerminalHarness::tap(c.Select_btn);
    cancelReader(t);
    measureTexts("query", window);
    TerminalHarness::tap(c.Btn_quit);
    TerminalHarness::tap(c.Record_btn);
    ASSERT_TRUE(t.waitForWorkers());
    TerminalHarness::tap(c.Yan_Btn);
    measureTexts("records with the periods", window);
    {
        // The rows are drawn by the table's cells, not by widgets: taken away by emptying
        // their texts.
        const QStringList times = c.TimeArray, numbers = c.NArray, titles = c.TitleArray,
                          counts = c.NumArray;
        const auto without = [&](bool off) {
            c.recordsModel->reload([&] {
                const QStringList blank(times.size(), QString(""));
                c.TimeArray = off ? blank : times;
                c.NArray = off ? blank : numbers;
                c.TitleArray = off ? blank : titles;
                c.NumArray = off ? blank : counts;
            });
        };
        table.push_back(
            {"records", "the rows",
             measure([window] { return window->grab().toImage(); },
                     QRect(c.tableView3->mapTo(window, QPoint(0, 0)), c.tableView3->size()),
                     without)});
    }

    // The reader with no camera, as a terminal without one shows it.
    QWidget readerWindow;
    readerWindow.resize(320, 480);
    auto *root = new RootView(&readerWindow);
    root->setGeometry(0, 0, 320, 480);
    readerWindow.show();
    auto *reader = new LiveCameraReader;
    reader->setCameraDevice(QCameraDevice());
    reader->presentOver(root, false);
    measureTexts("the reader without a camera", &readerWindow);
    for (QPushButton *b : reader->findChildren<QPushButton *>())
        if (b->text() == "帮助")
            b->click();
    measureTexts("the reader's help", &readerWindow);

    std::printf("%-36s %-26s %-8s %-8s %s\n", "screen", "text", "ink", "ground", "contrast");
    int drawn = 0;
    for (const Row &r : table) {
        std::printf("%-36s %-26s %-8s %-8s %.1f:1%s\n", qPrintable(r.screen), qPrintable(r.text),
                    qPrintable(QColor(r.m.ink).name()), qPrintable(QColor(r.m.ground).name()),
                    r.m.ratio, r.m.drawn ? "" : " (not drawn)");
        if (!r.m.drawn)
            continue;
        ++drawn;
        EXPECT_GE(r.m.ratio, 4.5) << r.screen.toStdString() << ": " << r.text.toStdString();
    }
    EXPECT_GT(drawn, 30); // the table above measured the screens, not empty grabs
}

} // namespace
