// The query screen: a voucher looked up and summed up in one line, nothing consumed.

#include "terminal/login_ViewController.h"

#include "terminal/screen_support.h"

#include "peripherals/feedback.h"
#include "service/voucher_messages.h"
#include "toolkit/alerts.h"
#include "toolkit/toolkit.h"

using namespace toolkit;

void login_ViewController::addSelect() {
    openVoucherScreen(*this, 0, tr("查询"), &login_ViewController::select_Btn, "s1", s1_image);
}

void login_ViewController::select_Btn() {
    startLookup(*this, tr("查询中，请稍后...."), &login_ViewController::select_Pro);
}

void login_ViewController::select_Pro(const WorkerInputs &in) {
    lookUpVoucher(*this, in, [&](const service::Json *data) {
        // Stored and shown in one step, so overlapping queries each show their own summary.
        const QString summary = fromUtf8(service::querySummary(data, voucherLabels()));
        onMain([&] {
            str_Info123 = summary;
            hideBusyOverlays(*this, in.overlay);
            setEnabled(Yan_Btn, true);
            setEnabled(Btn_quit, true);
            info();
            giveFeedback(peripherals::Feedback::Good);
        });
    });
}

void login_ViewController::info() {
    showAlert(view, tr("提示"), str_Info123, tr("确定"));
}
