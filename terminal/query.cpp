// The query screen: a voucher looked up and summed up in one line, nothing consumed.

#include "terminal/login_ViewController.h"

#include "platform/alerts.h"
#include "platform/toolkit.h"
#include "service/voucher_messages.h"

using namespace toolkit;

void login_ViewController::addSelect() {
    Bzab = 0;
    addTab(); // the reader covers the screen while it is built beneath
    for (QWidget *w : mainMenuViews())
        hide(w);
    addYan_void();
    Yan_Btn = addRoundedRectButton(view, QRect(60, 360, 80, 35), "查询");
    connect(Yan_Btn, &QPushButton::clicked, this, &login_ViewController::select_Btn);
    s1_image = addImageView(view, QRect(60, 360, 80, 35), "s1");
}

void login_ViewController::select_Btn() {
    setEnabled(Yan_Btn, false);
    setEnabled(Btn_quit, false);
    makeBusyOverlay(QRect(70, 252, 180, 50), "查询中，请稍后....");
    startVoucherWorker(&login_ViewController::select_Pro);
}

void login_ViewController::select_Pro() {
    const BusyOverlay own = startedOverlay();
    const service::Classified answer = lookUpVoucher();
    switch (answer.outcome) {
    case service::Outcome::Failure:
        onMain([&] {
            setEnabled(Yan_Btn, true);
            setEnabled(Btn_quit, true);
            hideBusyOverlays(own);
            testalert();
        });
        break;
    case service::Outcome::Success: {
        // Stored and shown in one step, so overlapping queries each show their own summary.
        const QString summary = fromUtf8(service::querySummary(service::dataOf(answer.answer)));
        onMain([&] {
            str_Info123 = summary;
            hideBusyOverlays(own);
            setEnabled(Yan_Btn, true);
            setEnabled(Btn_quit, true);
            info();
        });
        break;
    }
    case service::Outcome::NoOutcome:
        // The overlay stays and the buttons stay disabled; only a scan starts anew.
        break;
    }
}

void login_ViewController::info() {
    showAlert(view, "提示", str_Info123, "确定");
}
