// The verification screen and the consumption dialog.

#include "login_ViewController.h"

void login_ViewController::addYan() {}
void login_ViewController::addYan_void() {}
void login_ViewController::YanBtn() {}
void login_ViewController::YAN() {}
void login_ViewController::tijiao(const service::Json *) {}
void login_ViewController::tijiaoUI() {}
void login_ViewController::yes_btn() {}
void login_ViewController::tijiao_pro() {}
void login_ViewController::Btn_quit123() {}
void login_ViewController::testalert() {}
void login_ViewController::passeor123() {}
void login_ViewController::Btnquit() {}
