// The records screen, its lists and the period fetches.

#include "terminal/login_ViewController.h"

#include "terminal/screen_support.h"

#include "controls/TableCell.h"
#include "service/record_messages.h"
#include "terminal/record_lists.h"
#include "terminal/records_table_model.h"
#include "toolkit/alerts.h"
#include "toolkit/focus_moves.h"
#include "toolkit/toolkit.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QScroller>
#include <QTableView>

using namespace toolkit;

namespace {

using Action = void (login_ViewController::*)();
using Worker = login_ViewController::Worker;

QPushButton *button(login_ViewController &c, const QRect &frame, const QString &title,
                    Action action) {
    QPushButton *b = addRoundedRectButton(c.view, frame, title);
    QObject::connect(b, &QPushButton::clicked, &c, action);
    return b;
}

QLabel *heading(QWidget *view, const QRect &frame, const QString &text) {
    QLabel *label = addLabel(view, frame, text);
    setTextColor(label, black());
    setBackground(label, green());
    return label;
}

void hidePeriodButtons(login_ViewController &c) {
    for (QPushButton *b :
         {c.History_TodayBtn, c.History_WeekBtn, c.History_MonthBtn, c.History_YearsBtn})
        hide(b);
}

void clearLists(login_ViewController &c) {
    c.TimeArray = {};
    c.NumArray = {};
    c.TitleArray = {};
    c.NArray = {};
}

void switchMode(login_ViewController &c, char mode) {
    c.hideBusyOverlay();
    c.recordsModel->reload([&] {
        c.bhistory = mode;
        clearLists(c);
    });
    setImage(c.History_image, mode == 1 ? "hs1" : "hs2");
    setImage(c.State_image, mode == 1 ? "bao1" : "bao2");
    // The pictures show the chosen mode; assistive technology reads it as the checked button.
    for (QPushButton *b : {c.History_Btn, c.State_Btn}) {
        if (!b)
            continue;
        b->setCheckable(true);
        b->setChecked((b == c.History_Btn) == (mode == 1));
    }
    c.showload();
    c.his();
}

void choosePeriod(login_ViewController &c, Worker worker) {
    QWidget *focused = c.view->window()->focusWidget();
    const bool chosen = focused && (focused == c.History_TodayBtn || focused == c.History_WeekBtn ||
                                    focused == c.History_MonthBtn || focused == c.History_YearsBtn);
    hidePeriodButtons(c);
    if (chosen)
        giveFocus(c.Yan_Btn); // "选择时间" again, where the periods were opened from
    c.Bhistory = 0;
    c.startWorker(worker); // the mode is taken now, with the credentials
}

// One period fetch, on its worker. The one-day fetch also hides the loading panel, whatever
// the answer, and takes only "1" as rows; the others take any other decoded answer as one
// without rows. Every period tells of a fetch that got no answer.
void fetchRecords(login_ViewController &c, service::Period period, const WorkerInputs &in) {
    // No test for content first: no answer and an empty one decode to nothing alike.
    std::optional<service::Json> answer = service::readJson(
        send(c, service::recordsRequest(in.mode == 1 ? service::RecordMode::Record
                                                     : service::RecordMode::Report,
                                        period, in.deviceId, in.password)));
    const std::string result = service::resultText(answer);
    const bool oneDay = period == service::Period::Today;

    if (result == "0") {
        c.onMain([&] {
            if (oneDay)
                c.hideBusyOverlay();
            c.today_show();
        });
        return;
    }
    if (!answer) {
        // No answer (no connection, no answer in time, not JSON) is no result: the rows
        // stay as they are, and the clerk is told the fetch failed.
        c.onMain([&] {
            if (oneDay)
                c.hideBusyOverlay();
            showAlert(c.view, "提示", "网络连接失败，请稍后再试", "确定");
        });
        return;
    }
    if (oneDay && result != "1") {
        // An answer without a verdict: the rows stay, and so does nothing else.
        c.onMain([&] { c.hideBusyOverlay(); });
        return;
    }

    // Rows are read here, so the main thread only swaps the lists.
    RecordColumns columns = readRecordColumns(answer);
    answer.reset();
    c.onMain([&] {
        if (oneDay)
            c.hideBusyOverlay();
        fillRecordLists(c, columns);
    });
    // `columns` now holds the rows the table showed before; they are freed here.
}

} // namespace

void login_ViewController::createRecordsTables() {
    tableView3 = new QTableView(view);
    tableView3->setGeometry(0, 71, view->width(), 350);
    tableView3->hide();
    recordsModel = new RecordsTableModel(*this, tableView3);
    tableView3->setModel(recordsModel);
    tableView3->setItemDelegate(new TableCell(tableView3));
    tableView3->setFrameShape(QFrame::NoFrame);
    tableView3->setShowGrid(false);
    tableView3->setWordWrap(false);
    // A column for each of the row's texts, together as wide as the band.
    QHeaderView *columns = tableView3->horizontalHeader();
    columns->hide();
    columns->setMinimumSectionSize(1);
    for (int k = 0; k < TableCell::kColumns; ++k)
        columns->resizeSection(k, TableCell::columnWidth(k));
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setStretchLastSection(true);
    // Every row is 30 points: the view never asks a row for its height.
    QHeaderView *rows = tableView3->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(TableCell::kRowHeight);
    rows->setDefaultSectionSize(TableCell::kRowHeight);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    tableView3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the band is the full width
    tableView3->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView3->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView3->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab reaches the table in reading order and leaves it again; the arrows move by row and
    // the rows scroll with them.
    tableView3->setFocusPolicy(Qt::TabFocus);
    tableView3->setTabKeyNavigation(false);
    // Rows are dragged with a finger; a tap on a row does nothing.
    QScroller::grabGesture(tableView3->viewport(), QScroller::LeftMouseButtonGesture);

    renew(tableView2, addPanel(view, QRect(0, 421, view->width(), 60)));
    tableView2->hide();
}

void login_ViewController::addRecord() {
    // Made when the screen first opens, not at launch: the login form does not wait for
    // them. Made first, they lie beneath everything the screen adds, as they did.
    if (!tableView3)
        createRecordsTables();
    for (QWidget *w : mainMenuViews())
        hide(w);

    renew(History_Btn, button(*this, QRect(0, 0, 161, 40), tr("历史记录"),
                              &login_ViewController::History_Btn_action));
    renew(History_image, addImageView(view, QRect(0, 0, 161, 40), "hs1"));
    renew(State_Btn, button(*this, QRect(159, 0, 161, 40), tr("报表记录"),
                            &login_ViewController::State_Btn_action));
    renew(State_image, addImageView(view, QRect(159, 0, 161, 40), "bao1"));
    renew(Yan_Btn,
          button(*this, QRect(62, 421, 80, 35), tr("选择时间"), &login_ViewController::Record_Btn));
    setAlpha(Yan_Btn, 0.1);
    renew(Shao_image, addImageView(view, QRect(60, 420, 80, 35), "time"));
    renew(Btn_quit,
          button(*this, QRect(160, 420, 80, 32), tr("返回"), &login_ViewController::Btnquit));
    setAlpha(Btn_quit, 0.1);
    renew(btn_image, addImageView(view, QRect(158, 419, 80, 35), "quit_wtu"));

    History_Table();
    announceScreen(view, tr("交易记录"), bhistory == 1 ? History_Btn : State_Btn);

    if (bhistory == 1)
        History_Btn_action();
    else
        State_Btn_action();
}

void login_ViewController::History_Table() {
    renew(Lable_time, heading(view, QRect(1, 41, 72, 30), tr("消费时间")));
    renew(Lable_num, heading(view, QRect(74, 41, 100, 30), tr("凭证号")));
    renew(Lable_title, heading(view, QRect(175, 41, 75, 30), tr("凭证标题")));
    renew(Lable_ON, heading(view, QRect(251, 41, 70, 30), tr("消费次数")));
    show(tableView3);
    show(tableView2);
    for (QWidget *w : std::initializer_list<QWidget *>{tableView3, tableView2, Yan_Btn, Shao_image,
                                                       Btn_quit, btn_image})
        raise(w);
}

void login_ViewController::History_Btn_action() {
    switchMode(*this, 1);
}

void login_ViewController::State_Btn_action() {
    switchMode(*this, 0);
}

void login_ViewController::Record_Btn() {
    if (Bhistory) {
        hidePeriodButtons(*this);
        Bhistory = 0;
        giveFocus(Yan_Btn);
        return;
    }
    // New buttons each time: added last, they lie in front of everything else.
    renew(History_MonthBtn, button(*this, QRect(60, 340, 80, 40), tr("一个月"),
                                   &login_ViewController::History_MonthBtn_action));
    renew(History_YearsBtn, button(*this, QRect(141, 340, 80, 40), tr("一年"),
                                   &login_ViewController::History_YearsBtn_action));
    renew(History_TodayBtn, button(*this, QRect(60, 380, 80, 40), tr("当天"),
                                   &login_ViewController::History_TodayBtn_action));
    renew(History_WeekBtn, button(*this, QRect(141, 380, 80, 40), tr("一周"),
                                  &login_ViewController::History_WeekBtn_action));
    Bhistory = 1;
    giveFocus(History_MonthBtn); // the first of the periods, as they read
}

void login_ViewController::History_TodayBtn_action() {
    choosePeriod(*this, &login_ViewController::Today);
}

void login_ViewController::History_WeekBtn_action() {
    choosePeriod(*this, &login_ViewController::WeekBtn);
}

void login_ViewController::History_MonthBtn_action() {
    choosePeriod(*this, &login_ViewController::MonthBtn);
}

void login_ViewController::History_YearsBtn_action() {
    choosePeriod(*this, &login_ViewController::YearsBtn);
}

void login_ViewController::Today(const WorkerInputs &in) {
    fetchRecords(*this, service::Period::Today, in);
}

void login_ViewController::WeekBtn(const WorkerInputs &in) {
    fetchRecords(*this, service::Period::Week, in);
}

void login_ViewController::MonthBtn(const WorkerInputs &in) {
    fetchRecords(*this, service::Period::Month, in);
}

void login_ViewController::YearsBtn(const WorkerInputs &in) {
    fetchRecords(*this, service::Period::Year, in);
}

void login_ViewController::showload() {
    // A child of the table's viewport scrolls with the rows; placed at 100 in the content.
    QWidget *content = tableView3->viewport();
    tableView3->doItemsLayout(); // the offset of the rows now, not of those just cleared
    const int offset = tableView3->verticalScrollBar()->value();
    renew(tableView1, addPanel(content, QRect(70, 100 - offset, 180, 50)));
    setBackground(tableView1, black());
    renew(Lable_load, addLabel(tableView1, QRect(1, 5, 180, 50), tr("数据加载中，请稍后....")));
    setSystemFont(Lable_load, 16);
    setTextColor(Lable_load, white());
    setBackground(Lable_load, clear());
    announceBusy(tableView1, Lable_load);
}

void login_ViewController::his() {
    History_TodayBtn_action();
    recordsModel->reload();
}

void login_ViewController::today_show() {
    recordsModel->reload([this] { clearLists(*this); });
    showAlert(view, tr("提示"), tr("没有相关记录"), tr("确定"));
}

void login_ViewController::histry(const std::optional<service::Json> &answer) {
    RecordColumns columns = readRecordColumns(answer);
    fillRecordLists(*this, columns);
}
