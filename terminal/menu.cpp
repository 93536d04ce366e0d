// The main menu, and the consumption dialog's views created hidden beneath it.

#include "terminal/login_ViewController.h"

#include "terminal/screen_support.h"

#include "controls/UICheckBox.h"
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
} // namespace

// The eleven views a function screen hides and "返回" shows again.
QList<QWidget *> login_ViewController::mainMenuViews() const {
    return {Yan_btn,   Select_btn, Record_btn, yan_image, select_image, Roce_image,
            Pro_Lable, Say_Lable,  Lable_Y,    Lable_S,   Lable_R};
}

void login_ViewController::UIshow() {
    for (QWidget *w : std::initializer_list<QWidget *>{
             tableView1, Lable_load, ID_Lable, Lable_zhongON, Say_Lable, Pro_Lable, PassWord_Lable,
             PassWord_Text, login_btn, quit_btn, checkBoxButton})
        hide(w);

    renew(Yan_btn, addRoundedRectButton(view, QRect(120, 90, 60, 60), tr("凭证验证")));
    connect(Yan_btn, &QPushButton::clicked, this, &login_ViewController::addYan);
    renew(yan_image, addImageView(view, QRect(120, 90, 60, 60), "button3"));
    renew(Lable_Y, caption(view, QRect(120, 152, 60, 30), tr("凭证验证")));

    renew(Select_btn, addRoundedRectButton(view, QRect(55, 190, 60, 60), tr("凭证查询")));
    connect(Select_btn, &QPushButton::clicked, this, &login_ViewController::addSelect);
    renew(select_image, addImageView(view, QRect(55, 190, 60, 60), "button1"));
    renew(Lable_S, caption(view, QRect(55, 252, 60, 30), tr("凭证查询")));

    renew(Record_btn, addRoundedRectButton(view, QRect(185, 190, 60, 60), tr("交易记录")));
    connect(Record_btn, &QPushButton::clicked, this, &login_ViewController::addRecord);
    renew(Roce_image, addImageView(view, QRect(185, 190, 60, 60), "button2"));
    renew(Lable_R, caption(view, QRect(185, 252, 60, 30), tr("交易记录")));

    renew(Pro_Lable, caption(view, QRect(80, 380, 200, 25), DeviceName));
    renew(Say_Lable, caption(view, QRect(80, 400, 200, 40), SupportTel));

    Vfile(0);

    auto dialogLine = [this](const QRect &frame, int lines) {
        QLabel *label = addLabel(view, frame);
        setLines(label, lines);
        setTextColor(label, white());
        setBackground(label, clear());
        label->hide();
        return label;
    };
    renew(tiaojiao_label1, dialogLine(QRect(10, 50, 270, 40), 1));
    renew(tiaojiao_label2, dialogLine(QRect(10, 100, 270, 40), 1));
    renew(tiaojiao_label3, dialogLine(QRect(10, 150, 270, 35), 2));
    setSystemFont(tiaojiao_label3, 12); // two lines of the remark must fit in 35 points
    renew(tiaojiao_label4, dialogLine(QRect(10, 200, 150, 35), 1));

    renew(tiaojiao_text1, addTextField(view, QRect(160, 200, 50, 30)));
    tiaojiao_label4->setBuddy(tiaojiao_text1); // names the field once its caption is shown
    setBackground(tiaojiao_text1, white());
    connect(tiaojiao_text1, &QLineEdit::returnPressed, this,
            [this] { textFieldShouldReturn(tiaojiao_text1); });
    tiaojiao_text1->hide();

    renew(login_btn, addRoundedRectButton(view, QRect(50, 305, 80, 35), tr("提交")));
    setAlpha(login_btn, 0.1);
    connect(login_btn, &QPushButton::clicked, this, &login_ViewController::yes_btn);
    login_btn->hide();
    renew(t1_image, addImageView(view, QRect(50, 305, 80, 35), "t1"));
    t1_image->hide();

    renew(quit_btn_tijiao, addRoundedRectButton(view, QRect(160, 305, 80, 32), tr("返回")));
    setAlpha(quit_btn_tijiao, 0.1);
    connect(quit_btn_tijiao, &QPushButton::clicked, this, &login_ViewController::Btn_quit123);
    quit_btn_tijiao->hide();
    renew(Tijiao_image, addImageView(view, QRect(158, 305, 80, 35), "quit_wtu"));
    Tijiao_image->hide();
}
