// The main menu; the consumption dialog's views are created hidden beneath it as it is built.

#include "terminal/login_ViewController.h"

#include "terminal/screen_support.h"

#include "controls/UICheckBox.h"
#include "toolkit/accessibility.h"
#include "toolkit/focus_moves.h"
#include "toolkit/toolkit.h"

using namespace toolkit;

namespace {
QLabel *caption(QWidget *view, const QRect &frame, const QString &text) {
    QLabel *label = addLabel(view, frame, text);
    setSystemFont(label, 14);
    setTextColor(label, white());
    setBackground(label, clear());
    return label;
}

// A caption under a function button says only the button's name: read once, by the button.
QLabel *buttonCaption(QWidget *view, const QRect &frame, const QString &text) {
    QLabel *label = caption(view, frame, text);
    setDecorative(label);
    return label;
}
} // namespace

// The eleven views a function screen hides and "返回" shows again.
QList<QWidget *> login_ViewController::mainMenuViews() const {
    // Read from the fields at each call, because UIshow replaces these views on every build.
    // Pro_Lable and Say_Lable also serve the login form, so the list means the menu's views only
    // once UIshow has run.
    return {Yan_btn,   Select_btn, Record_btn, yan_image, select_image, Roce_image,
            Pro_Lable, Say_Lable,  Lable_Y,    Lable_S,   Lable_R};
}

// Runs on the main thread from Login_pro's hand-over, which fills DeviceName and SupportTel first;
// the two bottom captions take their text from them.
void login_ViewController::UIshow() {
    // Hidden rather than deleted: Vfile(0) below still reads the tick of checkBoxButton, and
    // showKeptPassword drops a password read too late by finding PassWord_Text hidden.
    for (QWidget *w : std::initializer_list<QWidget *>{
             tableView1, Lable_load, ID_Lable, Lable_zhongON, Say_Lable, Pro_Lable, PassWord_Lable,
             PassWord_Text, login_btn, quit_btn, checkBoxButton})
        hide(w);

    renew(Yan_btn, addRoundedRectButton(view, QRect(120, 90, 60, 60), tr("凭证验证")));
    connect(Yan_btn, &QPushButton::clicked, this, &login_ViewController::addYan);
    // Same rectangle as the button, which ends at y = 90 + 60 = 150; the caption starts 2 points
    // lower, at 152.
    renew(yan_image, addImageView(view, QRect(120, 90, 60, 60), "button3"));
    renew(Lable_Y, buttonCaption(view, QRect(120, 152, 60, 30), tr("凭证验证")));

    // The lower pair spans x = 55 to 245, so its middle, 150, lines up with the centre of Yan_btn
    // (120 + 30).
    renew(Select_btn, addRoundedRectButton(view, QRect(55, 190, 60, 60), tr("凭证查询")));
    connect(Select_btn, &QPushButton::clicked, this, &login_ViewController::addSelect);
    renew(select_image, addImageView(view, QRect(55, 190, 60, 60), "button1"));
    renew(Lable_S, buttonCaption(view, QRect(55, 252, 60, 30), tr("凭证查询")));

    renew(Record_btn, addRoundedRectButton(view, QRect(185, 190, 60, 60), tr("交易记录")));
    connect(Record_btn, &QPushButton::clicked, this, &login_ViewController::addRecord);
    renew(Roce_image, addImageView(view, QRect(185, 190, 60, 60), "button2"));
    renew(Lable_R, buttonCaption(view, QRect(185, 252, 60, 30), tr("交易记录")));

    renew(Pro_Lable, caption(view, QRect(80, 380, 200, 25), DeviceName));
    renew(Say_Lable, caption(view, QRect(80, 400, 200, 40), SupportTel));

    // Called here because the login has just been accepted: IDstr and Str_PassWord, set by
    // addLogin, are the pair that worked.
    Vfile(0);

    buildConsumptionDialog();
    announceScreen(view, tr("主菜单"), Yan_btn);
}
