#pragma once

#include <QString>
#include <QStringList>

class CameraReader;

// The media module holds what needs Qt Multimedia and zbar: the camera reader and the scan
// tones. The terminal loads it the first time it needs one of them, so a start-up, and a
// terminal that never reads a code with the camera, load neither. Main thread only.

// Changes whenever CameraReader, the tone player or the module's functions change: a module
// built for another version is not loaded.
constexpr int kMediaModuleInterface = 2;

// A new reader, not yet presented. When the module cannot be loaded the reader says that
// there is no usable camera; the reason went to the console when the module was tried.
CameraReader *createCameraReader();

// A function of the module by its name, the module loaded if it was not yet; null when the
// module cannot be loaded or has no such function. The module is tried once per run.
void *mediaModuleFunction(const char *name);

// Where the module is looked for, first match wins: next to the executable (a build tree, or
// a copy carried beside the program), then the installed private library directory.
QStringList defaultMediaModuleDirs();
// The module's file name in those directories.
QString mediaModuleFileName();

// The module is looked for in these directories instead, at the next need of it.
void lookForMediaModuleIn(const QStringList &dirs);
// For programs that link the reader in: readers come from this factory, not from the module.
using CameraReaderFactory = CameraReader *(*)();
void useCameraReaderFactory(CameraReaderFactory factory);
