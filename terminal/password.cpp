// The remembered password: saved after a successful login, restored into the login form.

#include "terminal/login_ViewController.h"

#include "terminal/screen_support.h"

#include "controls/UICheckBox.h"
#include "service/utf8_text.h"
#include "toolkit/first_paint.h"

#include <QFile>

void login_ViewController::Vfile(int restore) {
    // Each terminal identity keeps its own password: the one that logged in, and the one the
    // login form shows.
    if (!restore) {
        // The password is kept only when the clerk asked for it; otherwise any earlier
        // one is forgotten. "Pass.txt" is never written.
        if (checkBoxButton && checkBoxButton->isChecked()) {
            config.credentials->write(IDstr, Str_PassWord.toUtf8()); // the one that logged in
            if (config.credentials->declined(IDstr))
                config.credentials->setDeclined(IDstr, false);
        } else {
            config.credentials->remove(IDstr);
            if (!config.credentials->declined(IDstr))
                config.credentials->setDeclined(IDstr, true);
        }
        return;
    }

    // A keyring may keep the form waiting (it answers over D-Bus, its libraries loaded first):
    // the form is shown at once, and the password read on a worker and filled in once known,
    // but not before the form is first drawn, which the keyring's loading would delay.
    keptPasswordPending = true;
    toolkit::afterFirstPaint(PassWord_Text, this,
                             [this] { startWorker(&login_ViewController::readKeptPassword); });
}

void login_ViewController::readKeptPassword(const WorkerInputs &in) {
    const QString identity = fromUtf8(in.identity);
    std::optional<QByteArray> kept = config.credentials->read(identity);
    bool fromFile = false;
    if (!kept && !config.documentsDirectory.isEmpty()) {
        QFile file(config.documentsDirectory + "/Pass.txt");
        if (file.open(QIODevice::ReadOnly)) {
            kept = file.readAll();
            fromFile = true;
        }
    }
    onMain([&] {
        keptPasswordPending = false;
        showKeptPassword(identity, kept, fromFile);
    });
}

void login_ViewController::showKeptPassword(const QString &identity,
                                            const std::optional<QByteArray> &kept, bool fromFile) {
    // Too late for a form that is gone, or that the clerk has typed into already.
    if (!PassWord_Text || PassWord_Text->isHidden() || PassWord_Text->isModified() ||
        !PassWord_Text->text().isEmpty())
        return;
    if (!kept || !service::isValidUtf8(std::string_view(kept->constData(), kept->size())))
        return;
    PassWord_Text->setText(QString::fromUtf8(*kept));
    // A clerk who unticked the box keeps it unticked, whatever "Pass.txt" holds.
    if (checkBoxButton && !kept->isEmpty() && !(fromFile && config.credentials->declined(identity)))
        checkBoxButton->setChecked(1);
}
