#pragma once

// What the screen files of the controller share; nothing outside terminal/ includes this.

#include "service/answer.h"
#include "service/request.h"
#include "terminal/login_ViewController.h"
#include "terminal/workers.h"
#include "toolkit/toolkit.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>
#include <string>

// "%@" of an absent text reads (null).
inline QString textOf(const QString &s) {
    return s.isNull() ? QStringLiteral("(null)") : s;
}

inline QString fromUtf8(const std::string &s) {
    return QString::fromStdString(s);
}

// Sends one message through the controller's transport (on a worker).
inline service::Body send(const login_ViewController &c, const service::Request &request) {
    return c.config.transport(request);
}

// ---- the two voucher screens (verification.cpp) ----
// Opens the verification (mode 1) or query (mode 0) screen with its action button.
void openVoucherScreen(login_ViewController &c, char mode, const QString &title,
                       void (login_ViewController::*action)(), const QString &picture,
                       QLabel *&image);
// Disables the screen's buttons, shows the busy overlay and starts the lookup `worker`.
void startLookup(login_ViewController &c, const QString &busyText,
                 login_ViewController::Worker worker);
// On a lookup worker: sends the lookup; a failure is applied here alike for both screens,
// a found voucher goes to `found` with the answer's data, no outcome changes nothing.
void lookUpVoucher(login_ViewController &c, const WorkerInputs &in,
                   const std::function<void(const service::Json *data)> &found);
