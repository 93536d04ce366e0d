// The query screen.

#include "login_ViewController.h"

void login_ViewController::addSelect() {}
void login_ViewController::select_Btn() {}
void login_ViewController::select_Pro() {}
void login_ViewController::info() {}
