#pragma once

// What a worker of the controller is started with, and the busy overlay it may hide: shared by
// the screen files through terminal/screen_support.h.

#include "terminal/login_ViewController.h"
#include "toolkit/toolkit.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>

#include <string>

// A busy overlay: its panel and its text. Guarded: a later overlay renews the fields, and the
// one a worker was started with may be released before that worker hands over.
struct BusyOverlay {
    QPointer<QFrame> panel;
    QPointer<QLabel> label;
};

// What a worker needs from the controller, captured on the main thread as it starts; a
// worker reads nothing else of the controller but its fixed configuration until it hands its
// outcome over.
struct WorkerInputs {
    std::string deviceId;      // IDstr, "(null)" before the first login
    std::string password;      // Str_PassWord, likewise
    std::string voucherNumber; // the voucher field as typed
    std::string count;         // the count field of the consumption dialog as typed
    char mode = 1;             // bhistory: 1 the records, 0 the reports
    std::string requestId;     // the consumption's request id (consumptionRequestId)
    std::string identity;      // the terminal identity the login form shows (Lable_zhongON)
    BusyOverlay overlay;       // the overlay made for this worker, if any
};

// Hides the overlay a worker was started with: each overlay belongs to its action, and a
// later action's overlay stays until that action ends.
inline void hideBusyOverlays(login_ViewController &, const BusyOverlay &own) {
    toolkit::hide(own.panel);
    toolkit::hide(own.label);
}
