// The remembered password: saved after a successful login, restored into the login form.

#include "terminal/login_ViewController.h"

#include "terminal/screen_support.h"

#include "controls/UICheckBox.h"
#include "service/utf8_text.h"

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

    const QString identity = Lable_zhongON ? Lable_zhongON->text() : QString();
    std::optional<QByteArray> kept = config.credentials->read(identity);
    bool fromFile = false;
    if (!kept && !config.documentsDirectory.isEmpty()) {
        QFile file(config.documentsDirectory + "/Pass.txt");
        if (file.open(QIODevice::ReadOnly)) {
            kept = file.readAll();
            fromFile = true;
        }
    }
    if (!kept) {
        PassWord_Text->setText(QString());
        return;
    }
    if (!service::isValidUtf8(std::string_view(kept->constData(), kept->size()))) {
        PassWord_Text->setText(QString());
        return;
    }
    PassWord_Text->setText(QString::fromUtf8(*kept));
    // A clerk who unticked the box keeps it unticked, whatever "Pass.txt" holds.
    if (checkBoxButton && !kept->isEmpty() && !(fromFile && config.credentials->declined(identity)))
        checkBoxButton->setChecked(1);
}
