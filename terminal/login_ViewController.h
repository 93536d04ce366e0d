#pragma once

// The one controller of the terminal: it owns every screen and every field of a run.
// Its member functions are split by screen: startup.cpp, identity.cpp, password.cpp,
// login.cpp, menu.cpp, verification.cpp, query.cpp, scanning.cpp, counter.cpp, records.cpp;
// the workers and busy overlays all screens use are in workers.cpp.
// What only those files share is in terminal/screen_support.h and terminal/workers.h.
//
// The controller keeps its historical names; what the less obvious ones stand for:
//   addle          the start-up worker: the hello probe, then the upgrade check
//   xia            shows the upgrade offer ("是" opens strdown, the download address)
//   quit, quit111  "退出" of the login form and of the failure state; both end the process
//   pro_show       builds the login form; quit_show the failure state after a failed probe
//   Vfile          the remembered password: Vfile(0) saves it, Vfile(1) restores it (read
//                  on a worker, filled in once read)
//   passeor        the alert of a refused login
//   UIshow         builds the main menu after a login, and the hidden consumption dialog
//   Yan_btn        the main menu's verification button ("凭证验证")
//   Yan_Btn        the action button of the open function screen ("验证", "查询", "选择时间")
//   addYan         opens the verification screen; addYan_void builds what it shares with
//                  the query screen (scan button, voucher-number field, back button)
//   YAN            the verification lookup worker (getVoucherInfo)
//   tijiao         on YAN's worker: renders a found voucher's texts for the dialog
//   tijiaoUI       fills and shows the consumption dialog; tiaojiao_* are its views
//   yes_btn        the dialog's "提交"; tijiao_pro the consumption worker (setVoucherConsume)
//   Btn_quit123    the dialog's "返回" (quit_btn_tijiao); Btnquit the screens' "返回"
//   testalert      the alert "没有此凭证号"; passeor123 the input-error alert of a consumption
//   str_Info1/2/4/5 the found voucher's title, uses left, remark and proposed count lines
//   str_Info123    the query result text that info shows
//   Bzab           which screen a scanned code is for: 1 verification, 0 query
//   addTab         creates and shows the camera reader; ScanBtn the scan button's action
//   bhistory       records-screen mode: 1 the consumption records, 0 the report
//   Bhistory       set while the period buttons show; cleared once the start-up probe succeeds
//   his            the one-day fetch in the current mode; histry fills the lists from an answer
//   showload       the loading panel of the records table; today_show the no-records outcome
//   tableView1     the busy overlay's panel, Lable_load its text
//   tableView3     the records table; tableView2 the empty panel beneath it
//   Lable_zhongON  the terminal identity shown on the login form, sent as IDstr
//   Roce_image     the records button's picture; Shao_image the picture over the scan
//                  button (on the records screen, over the period-choice button)

#include "platform/threads.h"
#include "scan/camera_reader_delegate.h"
#include "service/json_fwd.h"
#include "terminal/terminal_config.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QRect;
class QTableView;
class QWidget;
class RecordsTableModel;
class UICheckBox;
struct WorkerInputs;
namespace service {
struct VoucherLabels;
}
namespace peripherals {
class FeedbackSink;
enum class Feedback;
} // namespace peripherals

class login_ViewController final : public QObject, public CameraReaderDelegate {
    Q_OBJECT
public:
    login_ViewController(TerminalConfig config, QWidget *window);
    ~login_ViewController() override;

    QWidget *view = nullptr; // the root view, 320 points wide
    TerminalConfig config;

    // ---- start-up (startup.cpp) ----
    void viewDidLoad();
    void addle(const WorkerInputs &in); // worker
    void xia();
    void alertView_clickedButtonAtIndex(QMessageBox *alertView, int buttonIndex);
    void quit();
    void quit111();
    void didReceiveMemoryWarning() {}

    // ---- identity (identity.cpp) ----
    QString macaddress();

    // ---- remembered password (password.cpp) ----
    void Vfile(int restore);
    void readKeptPassword(const WorkerInputs &in); // worker of Vfile(1)
    void showKeptPassword(const QString &identity, const std::optional<QByteArray> &kept,
                          bool fromFile);
    bool keptPasswordPending = false; // Vfile(1) has not yet filled in the form

    // ---- login form (login.cpp) ----
    void pro_show();
    void check();
    void addLogin();
    void Login_pro(const WorkerInputs &in); // worker
    void passeor();
    void quit_show();
    bool textFieldShouldReturn(QLineEdit *textField);
    void setCheckBoxButton(UICheckBox *box);

    // ---- main menu (menu.cpp) ----
    void UIshow();
    QList<QWidget *> mainMenuViews() const;

    // ---- verification and consumption (verification.cpp) ----
    void addYan();
    void addYan_void();
    void YanBtn();
    void YAN(const WorkerInputs &in);                               // worker
    void tijiao(const WorkerInputs &in, const service::Json *data); // on the worker of YAN
    void buildConsumptionDialog(); // from UIshow: the dialog's views, hidden
    void tijiaoUI();
    void yes_btn();
    void tijiao_pro(const WorkerInputs &in); // worker
    void Btn_quit123();
    void testalert();
    void passeor123();
    void Btnquit();
    // The captions of the voucher texts, in the terminal's language.
    static service::VoucherLabels voucherLabels();

    // ---- query (query.cpp) ----
    void addSelect();
    void select_Btn();
    void select_Pro(const WorkerInputs &in); // worker
    void info();

    // ---- scanning (scanning.cpp) ----
    void addTab();
    void ScanBtn();
    void imagePickerController_didFinishPickingMediaWithInfo(CameraReader *reader,
                                                             const ReaderInfo &info) override;
    // Tests see every reader as it is created, to give it frames instead of a camera.
    std::function<void(CameraReader *)> readerCreated;

    // ---- at the counter (counter.cpp): hand-held and serial scanners, feedback, receipts ----
    void startCounterDevices(); // from viewDidLoad
    // A scanned code is taken on the verification and query screens and while the reader is
    // shown over them.
    bool wantsScan() const;
    void scannedCode(const QString &code);
    void giveFeedback(peripherals::Feedback feedback);
    // On the consumption worker, after "提交成功": the receipt, and "打印失败" if it fails.
    // A failure is told once `after` (the success alert) is dismissed, never over it.
    void printReceipt(const QString &printText, const QString &number, const QString &count,
                      const QPointer<QMessageBox> &after = {});
    std::shared_ptr<peripherals::FeedbackSink> feedbackSink;

    // ---- records (records.cpp) ----
    // A field and its button action cannot share a name in C++: the actions of the
    // buttons named History_Btn etc. carry the suffix _action.
    void createRecordsTables(); // tableView3 and tableView2, when the screen first opens
    void addRecord();
    void History_Table();
    void History_Btn_action();
    void State_Btn_action();
    void Record_Btn();
    void History_TodayBtn_action();
    void History_WeekBtn_action();
    void History_MonthBtn_action();
    void History_YearsBtn_action();
    void Today(const WorkerInputs &in);    // worker
    void WeekBtn(const WorkerInputs &in);  // worker
    void MonthBtn(const WorkerInputs &in); // worker
    void YearsBtn(const WorkerInputs &in); // worker
    void showload();
    void his();
    void today_show();
    void histry(const std::optional<service::Json> &answer);

    // ---- workers and busy overlays (workers.cpp) ----
    // Every worker is started the same way: on the main thread, what it needs is captured
    // into one value; the worker sends its request from that value, renders the answer and
    // applies the outcome on the main thread in one hand-over (onMain).
    using Worker = void (login_ViewController::*)(const WorkerInputs &);
    void startWorker(Worker worker);
    template <class F> void onMain(F &&step);
    // As onMain, without waiting for the step, for one whose outcome the worker does not need;
    // the steps of a worker still run in the order it hands them over.
    template <class F> void postToMain(F &&step);
    // The controller's workers, waited for by whoever must know they have all ended.
    platform::WorkerRegistry workers;
    bool allWorkersDone() const { return workers.allDone(); }
    // Before the controller goes (its window closed, the program ending): waits for the
    // workers still running, a little past the request bound, running their hand-overs.
    // A worker that does not end by then would reach a controller that is gone, so the
    // process ends at once instead. "退出" does not come here: it ends the process as it is.
    void endWorkers();
    // The program is closing at once: no worker hands anything over from now on.
    void abandonWorkers() { workers.abandon(); }

    // The busy overlay of the login and voucher screens: a new panel each time.
    void makeBusyOverlay(const QRect &frame, const QString &text);
    void hideBusyOverlay();

    // ---- login state and service answers ----
    QString IDstr;
    QString Str_PassWord;
    QString DeviceName;
    QString SupportTel;
    QString strdown;

    // ---- start-up and busy overlay ----
    QLabel *back_image = nullptr;
    QFrame *tableView1 = nullptr;
    QLabel *Lable_load = nullptr;

    // ---- login form and failure state ----
    QLabel *ID_Lable = nullptr;
    QLabel *Lable_zhongON = nullptr;
    QLabel *PassWord_Lable = nullptr;
    QLineEdit *PassWord_Text = nullptr;
    QPushButton *login_btn = nullptr;
    QPushButton *quit_btn = nullptr;
    UICheckBox *checkBoxButton = nullptr;
    QLabel *Pro_Lable = nullptr;
    QLabel *Say_Lable = nullptr;
    QLineEdit *ID_Text = nullptr;
    bool loginRunning = false; // a second "登入" while one runs starts nothing
    // The busy overlays of the logins since the last outcome: a login without an outcome
    // leaves its overlay, and the next outcome hides them all.
    QList<QPointer<QWidget>> loginOverlays;
    void hideLoginOverlays();

    // ---- main menu ----
    QPushButton *Yan_btn = nullptr;
    QLabel *yan_image = nullptr;
    QLabel *Lable_Y = nullptr;
    QPushButton *Select_btn = nullptr;
    QLabel *select_image = nullptr;
    QLabel *Lable_S = nullptr;
    QPushButton *Record_btn = nullptr;
    QLabel *Roce_image = nullptr;
    QLabel *Lable_R = nullptr;

    // ---- consumption dialog ----
    QLabel *tiaojiao_label1 = nullptr;
    QLabel *tiaojiao_label2 = nullptr;
    QLabel *tiaojiao_label3 = nullptr;
    QLabel *tiaojiao_label4 = nullptr;
    QLineEdit *tiaojiao_text1 = nullptr;
    QLabel *t1_image = nullptr;
    QPushButton *quit_btn_tijiao = nullptr;
    QLabel *Tijiao_image = nullptr;
    QString str_Info1;
    QString str_Info2;
    QString str_Info4;
    QString str_Info5;
    // One consumption at a time, each named by a request id: a tap on "提交" while one is on
    // its way is ignored, and the tap after a lost answer sends the same id again, so that a
    // service that keeps ids answers the first outcome instead of charging twice.
    bool consumptionInFlight = false;
    std::string consumptionRequestId;    // empty: the next "提交" is a new consumption
    bool serviceKeepsRequestIds = false; // an answer of this run echoed its RequestId
    void endConsumption(const std::string &requestId, bool echoed, bool settled);
    void uncertainConsumption();

    // ---- function screens ----
    QPushButton *Yan_Btn = nullptr;
    QLabel *y1_image = nullptr;
    QLabel *s1_image = nullptr;
    QPushButton *Btn_quit = nullptr;
    QLabel *btn_image = nullptr;
    QPushButton *Scan_Btn = nullptr;
    QLabel *Shao_image = nullptr;
    char Bzab = 0;
    QString str_Info123;

    // ---- records screen ----
    QTableView *tableView3 = nullptr;
    QFrame *tableView2 = nullptr;
    RecordsTableModel *recordsModel = nullptr;
    QStringList TimeArray;
    QStringList NumArray;
    QStringList TitleArray;
    QStringList NArray;
    char bhistory = 1;
    char Bhistory = 0;
    QPushButton *History_Btn = nullptr;
    QLabel *History_image = nullptr;
    QPushButton *State_Btn = nullptr;
    QLabel *State_image = nullptr;
    QPushButton *History_TodayBtn = nullptr;
    QPushButton *History_WeekBtn = nullptr;
    QPushButton *History_MonthBtn = nullptr;
    QPushButton *History_YearsBtn = nullptr;
    QLabel *Lable_time = nullptr;
    QLabel *Lable_num = nullptr;
    QLabel *Lable_title = nullptr;
    QLabel *Lable_ON = nullptr;
};

template <class F> void login_ViewController::onMain(F &&step) {
    // Once the program is closing, a worker finds the window gone and touches nothing;
    // a hand-over already queued is skipped when it comes to run.
    if (workers.abandoned())
        return;
    platform::handOver(this, [this, &step] {
        if (!workers.abandoned())
            step();
    });
}

template <class F> void login_ViewController::postToMain(F &&step) {
    if (workers.abandoned())
        return;
    QMetaObject::invokeMethod(
        this,
        [this, step = std::forward<F>(step)]() mutable {
            if (!workers.abandoned())
                step();
        },
        Qt::QueuedConnection);
}
