/*
 * Turns INI settings into long options and inserts them between the program's name and its own
 * arguments, so that one parser handles both. withSettings takes the files in the order given and
 * matches their keys against the known options; the values themselves are not checked here.
 */
#include "app/settings_file.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QStringList settingsFiles() {
    return {QStringLiteral("/etc/voucher-terminal/terminal.conf"),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/voucher-terminal/terminal.conf")};
}

namespace {

// Matches the exact spelling and refuses one-letter names. A key inside an INI section arrives as
// "section/key" and finds nothing. The returned pointer leads into the caller's list.
const QCommandLineOption *optionNamed(const QList<QCommandLineOption> &options,
                                      const QString &name) {
    for (const QCommandLineOption &option : options)
        if (option.names().contains(name) && name.size() > 1)
            return &option;
    return nullptr;
}

bool isTrue(const QString &value) {
    const QString v = value.trimmed().toLower();
    return v == "true" || v == "yes" || v == "on" || v == "1";
}

} // namespace

QStringList withSettings(const QStringList &arguments, const QStringList &files,
                         const QList<QCommandLineOption> &options, QStringList *ignored) {
    QStringList fromFiles;
    for (const QString &file : files) {
        // A file that does not exist is no error and adds nothing.
        if (!QFileInfo(file).isFile())
            continue;
        const QSettings settings(file, QSettings::IniFormat);
        for (const QString &key : settings.allKeys()) {
            const QCommandLineOption *option = optionNamed(options, key);
            if (!option) {
                if (ignored)
                    ignored->append(file + ": " + key);
                continue;
            }
            // An unquoted value with commas reads as a list: it is one value here.
            const QVariant raw = settings.value(key);
            // For example, cups:front,back is read as two items and joined again to the same text.
            const QString value = raw.typeId() == QMetaType::QStringList
                                      ? raw.toStringList().join(',')
                                      : raw.toString();
            // An option without a value name is a flag and must be passed bare, since the parser
            // rejects "--fullscreen=true".
            if (option->valueName().isEmpty()) {
                if (isTrue(value))
                    fromFiles << "--" + key;
            } else {
                fromFiles << "--" + key << value;
            }
        }
    }
    // Without a program name there is no first element to keep in front, and first() must not be
    // called on an empty list.
    if (arguments.isEmpty())
        return fromFiles;
    // The program's name first, then the files, then the command line: of an option given
    // twice the parser takes the last.
    return QStringList{arguments.first()} + fromFiles + arguments.mid(1);
}
