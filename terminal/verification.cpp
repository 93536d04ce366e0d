// The verification screen and the consumption dialog.

#include "terminal/login_ViewController.h"

#include "terminal/screen_support.h"

#include <QMessageBox>
#include <QPointer>
#include <QTableView>

#include "peripherals/feedback.h"
#include "service/request_id.h"
#include "service/voucher_messages.h"
#include "toolkit/alerts.h"
#include "toolkit/focus_moves.h"
#include "toolkit/toolkit.h"

using namespace toolkit;

namespace {

const QRect kBusyFrame(70, 252, 180, 50);

} // namespace

void openVoucherScreen(login_ViewController &c, char mode, const QString &title,
                       void (login_ViewController::*action)(), const QString &picture,
                       QLabel *&image) {
    c.Bzab = mode;
    c.addTab(); // the reader covers the screen while it is built beneath
    for (QWidget *w : c.mainMenuViews())
        hide(w);
    c.addYan_void();
    renew(c.Yan_Btn, addRoundedRectButton(c.view, QRect(60, 360, 80, 35), title));
    QObject::connect(c.Yan_Btn, &QPushButton::clicked, &c, action);
    renew(image, addImageView(c.view, QRect(60, 360, 80, 35), picture));
    // The reader over the screen has the focus on its first control.
    announceScreen(c.view, mode == 1 ? login_ViewController::tr("凭证验证")
                                     : login_ViewController::tr("凭证查询"));
}

void startLookup(login_ViewController &c, const QString &busyText,
                 login_ViewController::Worker worker) {
    // The overlay first: it takes the focus from the button that started the lookup, and
    // gives it back once the lookup ends.
    c.makeBusyOverlay(kBusyFrame, busyText);
    setEnabled(c.Yan_Btn, false);
    setEnabled(c.Btn_quit, false);
    c.startWorker(worker);
}

void lookUpVoucher(login_ViewController &c, const WorkerInputs &in,
                   const std::function<void(const service::Json *data)> &found) {
    const service::Classified answer = service::classify(
        send(c, service::voucherInfoRequest(in.deviceId, in.password, in.voucherNumber)));
    switch (answer.outcome) {
    case service::Outcome::Failure:
        c.onMain([&] {
            hideBusyOverlays(c, in.overlay);
            setEnabled(c.Yan_Btn, true);
            setEnabled(c.Btn_quit, true);
            c.testalert();
            c.giveFeedback(peripherals::Feedback::Bad);
        });
        break;
    case service::Outcome::Success:
        found(service::dataOf(answer.answer));
        break;
    case service::Outcome::NoOutcome:
        // No alert (the clerk may simply try again), but nothing stays stuck either.
        c.onMain([&] {
            hideBusyOverlays(c, in.overlay);
            setEnabled(c.Yan_Btn, true);
            setEnabled(c.Btn_quit, true);
            c.giveFeedback(peripherals::Feedback::Bad);
        });
        break;
    }
}

service::VoucherLabels login_ViewController::voucherLabels() {
    // Translating is thread-safe: the workers call this themselves.
    service::VoucherLabels labels;
    labels.title = tr("标题为：").toStdString();
    labels.remaining = tr("剩余次为：").toStdString();
    labels.remark = tr("略注信息:").toStdString();
    labels.summaryRemaining = tr(" 剩下:").toStdString();
    labels.summaryTitle = tr(",凭证的标题:").toStdString();
    labels.summaryRemark = tr(",说明:").toStdString();
    labels.summaryCount = tr(",消费数量:").toStdString();
    return labels;
}

void login_ViewController::addYan() {
    openVoucherScreen(*this, 1, tr("验证"), &login_ViewController::YanBtn, "y1", y1_image);
}

void login_ViewController::addYan_void() {
    renew(Scan_Btn, addRoundedRectButton(view, QRect(130, 80, 60, 60), tr("扫扫二维码")));
    setAlpha(Scan_Btn, 0.1);
    connect(Scan_Btn, &QPushButton::clicked, this, &login_ViewController::ScanBtn);
    renew(Shao_image, addImageView(view, QRect(117, 70, 83, 83), "btn1"));

    renew(ID_Lable, addLabel(view, QRect(40, 210, 70, 40), tr("凭证号:")));
    setBackground(ID_Lable, lightGrey());

    renew(ID_Text, addTextField(view, QRect(110, 210, 170, 40)));
    ID_Lable->setBuddy(ID_Text);
    setBackground(ID_Text, lightGrey());
    QLineEdit *field = ID_Text;
    connect(field, &QLineEdit::returnPressed, this,
            [this, field] { textFieldShouldReturn(field); });

    renew(Btn_quit, addRoundedRectButton(view, QRect(160, 360, 80, 32), tr("返回")));
    setAlpha(Btn_quit, 0.1);
    connect(Btn_quit, &QPushButton::clicked, this, &login_ViewController::Btnquit);
    renew(btn_image, addImageView(view, QRect(158, 360, 80, 35), "quit_wtu"));
}

void login_ViewController::YanBtn() {
    startLookup(*this, tr("验证中，请稍后...."), &login_ViewController::YAN);
}

void login_ViewController::YAN(const WorkerInputs &in) {
    lookUpVoucher(*this, in, [&](const service::Json *data) { tijiao(in, data); });
}

void login_ViewController::tijiao(const WorkerInputs &in, const service::Json *data) {
    // Rendered first and applied in one hand-over, so overlapping lookups never mix their
    // texts and each fills the dialog in the order its answer arrived.
    const service::VoucherTexts texts = service::readVoucherTexts(data, voucherLabels());
    onMain([&] {
        hideBusyOverlays(*this, in.overlay);
        for (QWidget *w : std::initializer_list<QWidget *>{Yan_Btn, Btn_quit, btn_image, ID_Lable,
                                                           ID_Text, Scan_Btn, Shao_image, y1_image})
            hide(w);
        str_Info2 = fromUtf8(texts.remainingLine);
        str_Info1 = fromUtf8(texts.titleLine);
        str_Info4 = fromUtf8(texts.remarkLine);
        str_Info5 = fromUtf8(texts.proposedCount);
        tijiaoUI();
        giveFeedback(peripherals::Feedback::Good);
    });
}

void login_ViewController::tijiaoUI() {
    tiaojiao_label1->setText(str_Info1);
    tiaojiao_label2->setText(str_Info2);
    tiaojiao_label3->setText(str_Info4);
    tiaojiao_label4->setText(tr("消费次数提交:"));
    tiaojiao_text1->setText(str_Info5);
    consumptionRequestId.clear(); // a new dialog, a new consumption
    for (QWidget *w : std::initializer_list<QWidget *>{
             tiaojiao_label1, tiaojiao_label2, tiaojiao_label3, tiaojiao_label4, tiaojiao_text1,
             t1_image, login_btn, quit_btn_tijiao, Tijiao_image})
        show(w);
    announceScreen(view, tr("凭证消费"), login_btn);
}

void login_ViewController::yes_btn() {
    // A second tap while a consumption is on its way would charge the voucher again.
    if (consumptionInFlight)
        return;
    // The tap after a lost answer keeps its id: it asks for the same consumption again.
    if (consumptionRequestId.empty())
        consumptionRequestId = service::newRequestId();
    consumptionInFlight = true;
    makeBusyOverlay(kBusyFrame, tr("提交中，请稍后...."));
    startWorker(&login_ViewController::tijiao_pro);
}

void login_ViewController::endConsumption(const std::string &requestId, bool echoed, bool settled) {
    consumptionInFlight = false;
    if (echoed)
        serviceKeepsRequestIds = true;
    // A consumption with a known outcome is done: the next "提交" is a new one. An unknown
    // outcome keeps the id for the clerk's next "提交", unless the count or the dialog changed.
    if (settled && consumptionRequestId == requestId)
        consumptionRequestId.clear();
}

void login_ViewController::uncertainConsumption() {
    // Not the input-error message: the service may well have consumed.
    showAlert(view, tr("提示"),
              serviceKeepsRequestIds
                  ? tr("网络异常，本次消费结果未确认。请再次点击“提交”确认，不会重复扣次")
                  : tr("网络异常，本次消费结果未确认。请先用“凭证查询”核对剩余次数"),
              tr("确定"));
}

void login_ViewController::tijiao_pro(const WorkerInputs &in) {
    const service::Classified answer = service::classify(
        send(*this, service::consumeRequest(in.deviceId, in.password, in.voucherNumber, in.count,
                                            in.requestId)));
    const service::Json *data = service::dataOf(answer.answer);
    const bool echoed = service::echoesRequestId(data, in.requestId);
    switch (service::consumeOutcome(answer)) {
    case service::ConsumeOutcome::Refused:
        onMain([&] {
            hideBusyOverlays(*this, in.overlay);
            endConsumption(in.requestId, echoed, true);
            passeor123();
            giveFeedback(peripherals::Feedback::Bad);
        });
        break;
    case service::ConsumeOutcome::Consumed: {
        const QString print = fromUtf8(service::printText(data));
        const std::optional<std::string> remaining =
            service::remainingLineAfter(data, voucherLabels());
        QPointer<QMessageBox> success;
        // The alert does not block, so the worker does not wait for the clerk.
        onMain([&] {
            hideBusyOverlays(*this, in.overlay);
            // The uses left after this consumption, when the service tells them and the
            // dialog still shows this voucher.
            if (remaining && consumptionRequestId == in.requestId)
                tiaojiao_label2->setText(fromUtf8(*remaining));
            endConsumption(in.requestId, echoed, true);
            success = showAlert(view, tr("提交成功"), print, tr("确定"));
            giveFeedback(peripherals::Feedback::Good);
        });
        printReceipt(print, fromUtf8(service::trimWhitespaceAndNewlines(in.voucherNumber)),
                     fromUtf8(service::trimWhitespaceAndNewlines(in.count)), success);
        break;
    }
    case service::ConsumeOutcome::Uncertain:
        // No answer, or one without a verdict: nothing is sent again until the clerk taps.
        onMain([&] {
            hideBusyOverlays(*this, in.overlay);
            endConsumption(in.requestId, echoed, false);
            uncertainConsumption();
            giveFeedback(peripherals::Feedback::Bad);
        });
        break;
    }
}

void login_ViewController::Btn_quit123() {
    consumptionRequestId.clear(); // leaving the dialog ends its consumption
    for (QWidget *w :
         std::initializer_list<QWidget *>{login_btn, quit_btn_tijiao, Tijiao_image, t1_image})
        hide(w);
    setEnabled(Yan_Btn, true);
    setEnabled(Btn_quit, true);
    for (QWidget *w : std::initializer_list<QWidget *>{
             tiaojiao_label1, tiaojiao_label2, tiaojiao_label3, tiaojiao_label4, tiaojiao_text1})
        hide(w);
    for (QWidget *w : std::initializer_list<QWidget *>{Yan_Btn, Btn_quit, btn_image, ID_Lable,
                                                       ID_Text, Scan_Btn, Shao_image, y1_image})
        show(w);
    announceScreen(view, tr("凭证验证"), ID_Text);
}

void login_ViewController::testalert() {
    showAlert(view, tr("提示"), tr("没有此凭证号"), tr("确定"));
}

void login_ViewController::passeor123() {
    showAlert(view, tr("提示"), tr("输入不正确、剩余消费次数0次，或者消费次数不能为空！"),
              tr("确定"));
}

void login_ViewController::Btnquit() {
    for (QWidget *w : mainMenuViews())
        show(w);
    // Whichever of the three screens is open; elements never created are skipped.
    for (QWidget *w : std::initializer_list<QWidget *>{
             Yan_Btn,          Btn_quit,    btn_image,        ID_Lable,        ID_Text,
             Scan_Btn,         Shao_image,  History_Btn,      State_Btn,       y1_image,
             s1_image,         login_btn,   History_TodayBtn, History_WeekBtn, History_MonthBtn,
             History_YearsBtn, Lable_title, Lable_time,       Lable_num,       Lable_ON,
             tableView3,       tableView2,  History_image,    State_image})
        hide(w);
    announceScreen(view, tr("主菜单"), Yan_btn);
}

// The consumption dialog's views, created hidden beneath the main menu while it is built;
// tijiaoUI fills and shows them.
void login_ViewController::buildConsumptionDialog() {
    auto dialogLine = [this](const QRect &frame, int lines) {
        QLabel *label = addLabel(view, frame);
        setLines(label, lines);
        setTextColor(label, white());
        setBackground(label, clear());
        label->hide();
        label->setFocusPolicy(Qt::TabFocus); // a screen reader tabs through the voucher's lines
        return label;
    };
    renew(tiaojiao_label1, dialogLine(QRect(10, 50, 270, 40), 1));
    renew(tiaojiao_label2, dialogLine(QRect(10, 100, 270, 40), 1));
    // In the default font: a remark longer than its two lines' room ends in "…".
    renew(tiaojiao_label3, dialogLine(QRect(10, 150, 270, 35), 2));
    renew(tiaojiao_label4, dialogLine(QRect(10, 200, 150, 35), 1));
    tiaojiao_label4->setFocusPolicy(Qt::NoFocus); // the count field is read by this caption

    renew(tiaojiao_text1, addTextField(view, QRect(160, 200, 50, 30)));
    tiaojiao_label4->setBuddy(tiaojiao_text1); // names the field once its caption is shown
    setBackground(tiaojiao_text1, white());
    connect(tiaojiao_text1, &QLineEdit::returnPressed, this,
            [this] { textFieldShouldReturn(tiaojiao_text1); });
    // Another count is another consumption, with an id of its own.
    connect(tiaojiao_text1, &QLineEdit::textEdited, this, [this] { consumptionRequestId.clear(); });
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
