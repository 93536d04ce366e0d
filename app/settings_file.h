#pragma once

// The settings files of the terminal: INI files whose keys are the long options' names
// ("service-url = http://shop:8471", "fullscreen = true"), so that a terminal started from the
// desktop menu, without arguments, still knows its service and interface.

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

// Where they are read, in order: the machine's, then the user's (a later file wins).
QStringList settingsFiles();

// The command line with the settings of `files` put ahead of its own arguments as long
// options, so that an option given on the command line wins over every file. A flag is given
// by a true value ("true", "yes", "on", "1") and left out by any other. Keys that name no
// option of `options` are left out and reported in `ignored` ("file: key").
QStringList withSettings(const QStringList &arguments, const QStringList &files,
                         const QList<QCommandLineOption> &options, QStringList *ignored = nullptr);
