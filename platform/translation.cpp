#include "platform/translation.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>

namespace toolkit {

namespace {
std::unique_ptr<QTranslator> installed;

QString translationFile(const QString &language) {
    return language == QLatin1String("en") ? QStringLiteral(":/i18n/voucher-terminal_en.qm")
                                           : QStringLiteral(":/i18n/voucher-terminal_zh_CN.qm");
}
} // namespace

bool useLanguage(const QString &language) {
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(translationFile(language)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

} // namespace toolkit
