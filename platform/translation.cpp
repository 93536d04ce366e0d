/*
 * Holds the translators now installed, one for the program's texts and one for Qt's own.
 * useLanguage takes the old ones out first, then installs each new one only if its file loads.
 */
#include "platform/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace platform {

namespace {
std::unique_ptr<QTranslator> installed;
std::unique_ptr<QTranslator> installedQt; // Qt's own texts: the picture dialog, the keyring prompt

QString translationFile(const QString &language) {
    // Any value other than "en" selects the Chinese file.
    return language == QLatin1String("en") ? QStringLiteral(":/i18n/voucher-terminal_en.qm")
                                           : QStringLiteral(":/i18n/voucher-terminal_zh_CN.qm");
}
} // namespace

bool useLanguage(const QString &language) {
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (installedQt) {
        QCoreApplication::removeTranslator(installedQt.get());
        installedQt.reset();
    }
    // Qt writes its own texts in English; in Chinese they come from Debian's Qt translations.
    if (language != QLatin1String("en")) {
        auto qt = std::make_unique<QTranslator>();
        // A missing Qt file is no error: Qt's texts stay English and the result does not change.
        if (qt->load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt.get());
            installedQt = std::move(qt);
        }
    }
    auto translator = std::make_unique<QTranslator>();
    // By now the previous language is gone, so a failure leaves the texts as they stand in the
    // source.
    if (!translator->load(translationFile(language)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

} // namespace platform
