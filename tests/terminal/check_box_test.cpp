// The remember-password box: toggling, its pictures, the caption rule and the delegate.

#include "controls/UICheckBox.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Q_OBJECT and the slots section put checkButtonClicked in the meta-object, where it can be found
// by name at run time. A Q_OBJECT class in a .cpp file also needs the .moc include at the end.
class Listener : public QObject {
    Q_OBJECT
public:
    int told = 0;
public slots:
    void checkButtonClicked() { ++told; }
};

QString picture(UICheckBox &box) {
    return box.icon->property("imageName").toString();
}

TEST(CheckBox, TapsToggleStateAndPicture) {
    QWidget root;
    UICheckBox box(&root, QRect(50, 220, 104, 20));
    EXPECT_EQ(box.isChecked(), 0);
    EXPECT_EQ(box.getChecked(), 0);
    EXPECT_EQ(picture(box), "Check1.png");
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(60, 10)); // on the caption
    EXPECT_EQ(box.isChecked(), 1);
    EXPECT_EQ(box.getChecked(), 1);
    EXPECT_EQ(picture(box), "UnCheck1.png");
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(box.isChecked(), 0);
    EXPECT_EQ(picture(box), "Check1.png");
    EXPECT_FALSE(box.icon->pixmap().isNull());
}

TEST(CheckBox, DelegateIsToldOnlyWhenItAnswers) {
    QWidget root;
    UICheckBox box(&root, QRect(0, 0, 104, 20));
    Listener listener;
    box.setDelegate(&listener);
    box.clicked();
    EXPECT_EQ(listener.told, 1);
    QObject silent; // has no checkButtonClicked
    box.setDelegate(&silent);
    box.clicked();
    // The first click went from 0 to 1 and told the listener; this second one goes back to 0, so
    // the state toggles even when the delegate has no such slot.
    EXPECT_EQ(box.isChecked(), 0);
    {
        auto gone = std::make_unique<Listener>();
        box.setDelegate(gone.get());
    }
    box.clicked(); // a destroyed delegate is not called
    EXPECT_EQ(box.isChecked(), 1);
}

TEST(CheckBox, CaptionIsSetOnlyWhenValueOrCodeIsNotBlank) {
    struct Case {
        QString value, code;
        bool sets;
    } cases[] = {
        {"记住密码", "aaa", true}, {"  ", "", false}, {" \t", "\t ", false},
        {"  ", "x", true},         {"\n", "", true},  {"", "\n", true},
    };
    // Spaces and tabs count as blank but a line break does not: " \t" with "\t " sets nothing,
    // while "\n" with "" does. One part that is not blank is enough to set both.
    for (const Case &c : cases) {
        QWidget root;
        UICheckBox box(&root, QRect(0, 0, 104, 20));
        box.setValue(c.value, c.code);
        EXPECT_EQ(box.label->text(), c.sets ? c.value : QString()) << c.value.toStdString();
        // For the empty value with code "\n" the caption is empty either way, so only the code
        // shows that it was set.
        EXPECT_EQ(box.getCode(), c.sets ? c.code : QString());
        EXPECT_EQ(box.paramValue, c.sets ? c.value : QString());
    }
}

} // namespace

#include "check_box_test.moc"
