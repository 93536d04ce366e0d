// The records screen, its lists and the period fetches.

#include "login_ViewController.h"

void login_ViewController::createRecordsTables() {}
void login_ViewController::addRecord() {}
void login_ViewController::History_Table() {}
void login_ViewController::History_Btn_action() {}
void login_ViewController::State_Btn_action() {}
void login_ViewController::Record_Btn() {}
void login_ViewController::History_TodayBtn_action() {}
void login_ViewController::History_WeekBtn_action() {}
void login_ViewController::History_MonthBtn_action() {}
void login_ViewController::History_YearsBtn_action() {}
void login_ViewController::Today() {}
void login_ViewController::WeekBtn() {}
void login_ViewController::MonthBtn() {}
void login_ViewController::YearsBtn() {}
void login_ViewController::showload() {}
void login_ViewController::his() {}
void login_ViewController::today_show() {}
void login_ViewController::histry(const std::optional<service::Json> &) {}
