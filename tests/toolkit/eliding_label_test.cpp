// Labels cut a text too long for them at its end with "…", on one line or the lines that fit.

#include "toolkit/eliding_label.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

TEST(ElidingLabel, CutsTooLongTextsAtTheirEndWithAnEllipsis) {
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(14);
    const int line = QFontMetrics(font).lineSpacing();
    struct Case {
        const char *what;
        QString text;
        QSize size;
        bool wrap;
        bool cut;
    };
    const Case cases[] = {
        {"short device name", "一号店收银台", {200, line}, false, false},
        {"long device name", QString(60, u'店'), {200, line}, false, true},
        {"long latin line", QString(200, 'x'), {200, line}, false, true},
        {"two-line remark that fits", "略注信息:午餐", {270, 2 * line}, true, false},
        {"long two-line remark", "略注信息:" + QString(300, u'长'), {270, 2 * line}, true, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const QString shown = ElidingLabel::shownText(k.text, font, k.size, k.wrap);
        if (!k.cut) {
            EXPECT_EQ(shown, k.text);
            continue;
        }
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        const QStringList lines = shown.split('\n');
        EXPECT_LE(lines.size(), k.wrap ? 2 : 1);
        for (const QString &l : lines)
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(l), k.size.width());
        // What is shown is the text's beginning.
        EXPECT_TRUE(k.text.startsWith(lines.front().left(4)));
    }
}

// The login form's help text opens with three blanks: cut or whole, they stay.
TEST(ElidingLabel, LeadingBlanksOfAWrappedTextStay) {
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(14);
    const int line = QFontMetrics(font).lineSpacing();
    const QString help = "   密码获取，请到“管理网站平台”,进入“终端设置管理”,在“终端增加”中,"
                         "将设置号001A2B3D4E5F绑定,密码会在绑定时提供。";
    for (const QSize size : {QSize(260, 80), QSize(260, 2 * line), QSize(120, line)}) {
        SCOPED_TRACE(size.height());
        const QString shown = ElidingLabel::shownText(help, font, size, true);
        EXPECT_TRUE(shown.startsWith("   密码")) << shown.toStdString();
    }
}

} // namespace
