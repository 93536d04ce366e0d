// Every screen laid out in each language: a text that does not fit its frame is a fault,
// unless the toolkit shortened it with an ellipsis (the captions over the pictures do).

#include "platform/translation.h"
#include "tests/support/terminal_harness.h"
#include "toolkit/picture_caption.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// The four endpoint paths and two canned answers script the service. Titles and units in the
// answers are literal Chinese, so the "en" run also lays out Chinese data beside translated texts.
const char *kInfo = "/client/getVoucherInfo";
const char *kConsume = "/client/setVoucherConsume";
const char *kRecord = "/client/getConsumeRecord";
const char *kReport = "/client/getConsumeReport";
const char *kLookup =
    R"({"result":"1","data":{"Title":"午餐","Remaining":5,"Remark":"A","DefaultConsumeNumber":1,"ConsumeType":"次"}})";
const char *kRows =
    R"({"result":"1","data":[{"ConsumedTime":"2026-12-18 12:00","VoucherNo":"7981472267","Title":"午餐","ConsumedNumber":1}]})";

// The walk starts at `w` itself, so the message box counts as inside as well as its labels and
// buttons. A null `w` gives false.
bool insideAlert(const QWidget *w) {
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (qobject_cast<const QMessageBox *>(p))
            return true; // an alert sizes itself to its texts
    return false;
}

// A button under its picture shows the picture, not its own title.
bool underPicture(const QWidget *w) {
    const QWidget *parent = w->parentWidget();
    if (!parent)
        return false;
    // Qt keeps sibling widgets in stacking order, the topmost last. Starting just after `w`
    // therefore looks only at what is drawn over it; a picture lower in the stack hides nothing.
    const QObjectList &stack = parent->children();
    const QRect area = w->geometry();
    for (qsizetype i = stack.indexOf(w) + 1; i < stack.size(); ++i) {
        auto *picture = qobject_cast<const QLabel *>(stack.at(i));
        if (!picture || !picture->isVisible() || picture->pixmap().isNull())
            continue;
        const QRect covered = picture->geometry().intersected(area);
        // Both geometries are in the parent's coordinates and can be intersected directly. A
        // button of 100 by 40 has an area of 4000, so one picture must cover at least 3600 of it.
        // Each picture is judged alone; partial covers are not added up.
        if (covered.width() * covered.height() >= 0.9 * area.width() * area.height())
            return true;
    }
    return false;
}

// Widest line of `text` in `w`'s font.
qreal widest(const QWidget *w, const QString &text) {
    // A line's advance is measured in fractions, and explicit newlines are split first because
    // horizontalAdvance does not break lines. Empty text gives 0 and so fits anywhere.
    const QFontMetricsF fm(w->font());
    qreal width = 0;
    for (const QString &line : text.split('\n'))
        width = std::max(width, fm.horizontalAdvance(line));
    return width;
}

// What does not fit on `root` now, one line each: where, the text, needed and given size.
QStringList cutTexts(QWidget *root) {
    QStringList cut;
    auto report = [&](const QWidget *w, const QString &text, qreal needed, qreal room) {
        cut << QStringLiteral("%1 \"%2\": needs %3, has %4")
                   .arg(QString::fromLatin1(w->metaObject()->className()), text)
                   .arg(needed, 0, 'f', 1)
                   .arg(room, 0, 'f', 1);
    };
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // The position is mapped through all parents onto `root`, so a widget wholly outside the
        // visible area is skipped while one partly outside is still checked. `root` itself is not
        // among its children and is not measured.
        const QRect onRoot(w->mapTo(root, QPoint(0, 0)), w->size());
        if (!w->isVisible() || insideAlert(w) || !root->rect().intersects(onRoot))
            continue;
        // Captions are handled first and always leave the loop here, so a shortened one is never
        // measured against its frame below. Missing text without a closing ellipsis is reported
        // with sizes 0 and 0, as nothing was measured.
        if (auto *caption = qobject_cast<toolkit::PictureCaption *>(w)) {
            const QString shown = caption->displayedText();
            if (shown != caption->fullText() && !shown.endsWith(QChar(0x2026)))
                report(w, caption->fullText(), 0, 0);
            continue;
        }
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const QString text = label->text();
            // For rich text, text() returns the markup, and measuring that would count the tags as
            // visible characters.
            if (text.isEmpty() || label->textFormat() == Qt::RichText)
                continue;
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                // The last line's leading may fall outside; its glyphs must not.
                const int needed = label->heightForWidth(room.width());
                // With a font height of 16 the tolerance is 4: in a room 40 high, a needed height
                // of 44 passes and 45 is reported.
                if (needed > room.height() + label->fontMetrics().height() / 4)
                    report(w, text, needed, room.height());
            } else if (widest(w, text) > room.width()) {
                report(w, text, widest(w, text), room.width());
            }
            continue;
        }
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            const QString text = button->text();
            // This must come before the width check, since a covered button may keep a title wider
            // than itself without anyone seeing it.
            if (underPicture(w))
                continue;
            // The rounded-rect buttons have a 1-point border and no padding.
            if (!text.isEmpty() && widest(w, text) > button->width() - 2)
                report(w, text, widest(w, text), button->width() - 2);
            continue;
        }
        if (auto *field = qobject_cast<QLineEdit *>(w)) {
            // Four units of the contents width are kept free: a field with 100 inside takes text
            // up to 96 wide. Only the entered text is measured, not a placeholder.
            if (widest(w, field->text()) > field->contentsRect().width() - 4)
                report(w, field->text(), widest(w, field->text()),
                       field->contentsRect().width() - 4);
        }
    }
    return cut;
}

// Each test runs once per language, with the language code as its parameter. The members are
// constructed before SetUp runs, so anything that must appear in the chosen language has to wait
// for `t.start()` in the test body.
class ScreensFit : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override { ASSERT_TRUE(platform::useLanguage(GetParam())); }
    // The language is global to the process, so it is put back to "zh" for whatever test runs
    // next.
    void TearDown() override { platform::useLanguage("zh"); }

    void expectFits(const char *where) {
        // Pending layout and show events are delivered first; otherwise stale geometry would be
        // measured. The check is an EXPECT, so one screen's faults do not keep the later screens
        // from being examined.
        QCoreApplication::processEvents();
        const QStringList cut = cutTexts(t.c->view);
        EXPECT_TRUE(cut.isEmpty())
            << GetParam() << ", " << where << ":\n  " << cut.join("\n  ").toStdString();
    }

    // Hidden buttons with the same title are passed over, and the first visible match wins. The
    // result is null when there is none.
    QPushButton *buttonTitled(const QString &title) const {
        for (QPushButton *b : t.c->view->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == title)
                return b;
        return nullptr;
    }
    // The Chinese source text is the key. Qt returns it unchanged when no translation is found, so
    // the same call serves both languages.
    QString tr(const char *context, const char *text) const {
        return QCoreApplication::translate(context, text);
    }

    // The harness takes a reference to the service, so `service` must be declared before `t`: it
    // is then constructed first and destroyed last.
    ScriptedService service;
    TerminalHarness t{service};
};

TEST_P(ScreensFit, EveryScreen) {
    service.answerStartupAndLogin("一号店", "400-800-1234");
    // Answers are held before the start so that the waiting screen stays up long enough to be
    // measured. The same pattern of hold, tap, measure and release catches each transient state
    // further down.
    service.holdAnswers();
    t.start();
    ASSERT_TRUE(
        TerminalHarness::waitFor([&] { return t.c->Lable_load && t.c->Lable_load->isVisible(); }));
    expectFits("start-up");
    service.release();
    ASSERT_TRUE(t.waitForLoginForm());
    expectFits("login form");

    ASSERT_TRUE(t.login("1234"));
    expectFits("main menu");

    // Verification: the reader first (no camera here), then the screen, the dialog.
    TerminalHarness::tap(t.c->Yan_btn);
    expectFits("reader without a camera");
    // Buttons are found by their translated title, with the context that belongs to each, so the
    // walk works in English too.
    TerminalHarness::tap(buttonTitled(tr("LiveCameraReader", "帮助")));
    expectFits("reader help");
    TerminalHarness::tap(buttonTitled(tr("ReaderHelp", "返回扫码")));
    TerminalHarness::tap(buttonTitled(tr("LiveCameraReader", "取消")));
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return t.c->ID_Text->isVisible(); }));
    expectFits("verification screen");

    // Both answers are scripted before the tap that leads to the requests.
    service.answer(kInfo, ScriptedAnswer::json(kLookup));
    service.answer(kConsume, ScriptedAnswer::json(R"({"result":"1","data":{"PrintText":"OK"}})"));
    t.c->ID_Text->setText("7981472267");
    service.holdAnswers();
    TerminalHarness::tap(t.c->Yan_Btn);
    expectFits("verifying");
    service.release();
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return t.c->tiaojiao_text1->isVisible(); }));
    expectFits("consumption dialog");
    service.holdAnswers();
    TerminalHarness::tap(t.c->login_btn);
    expectFits("submitting");
    service.release();
    // The submission ends in an alert, which is waited for and dismissed before the walk goes on.
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return !t.alerts().isEmpty(); }));
    t.dismissAlerts();
    TerminalHarness::tap(t.c->quit_btn_tijiao);
    TerminalHarness::tap(t.c->Btn_quit);

    // Query.
    TerminalHarness::tap(t.c->Select_btn);
    TerminalHarness::tap(buttonTitled(tr("LiveCameraReader", "取消")));
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return t.c->ID_Text->isVisible(); }));
    expectFits("query screen");
    service.holdAnswers();
    TerminalHarness::tap(t.c->Yan_Btn);
    expectFits("looking up");
    service.release();
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return !t.alerts().isEmpty(); }));
    t.dismissAlerts();
    TerminalHarness::tap(t.c->Btn_quit);

    // Records, both modes, with the period buttons open.
    service.answer(kRecord, ScriptedAnswer::json(kRows));
    service.answer(kReport, ScriptedAnswer::json(kRows));
    service.holdAnswers();
    TerminalHarness::tap(t.c->Record_btn);
    expectFits("records loading");
    service.release();
    // Waiting takes two steps: first the request must have arrived, then the workers must finish,
    // so that the next tap does not meet a load still under way.
    ASSERT_TRUE(service.waitForRequests(kRecord, 1));
    ASSERT_TRUE(t.waitForWorkers());
    TerminalHarness::tap(t.c->Yan_Btn);
    expectFits("records with the periods");
    TerminalHarness::tap(t.c->State_Btn);
    ASSERT_TRUE(t.waitForWorkers());
    expectFits("report");
    t.dismissAlerts();
}

// The language becomes the end of the test's name, as in EveryScreen/en, so a failure shows which
// language it belongs to.
INSTANTIATE_TEST_SUITE_P(Languages, ScreensFit, ::testing::Values("zh", "en"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
