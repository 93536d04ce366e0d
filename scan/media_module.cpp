/*
 * Loads a shared library at the first request for one of its functions and resolves later requests
 * from the same library by name. The functions share one state record with the search directories,
 * the outcome of the single load attempt and an optional reader factory. createCameraReader()
 * tries that factory, then the library, then falls back to a built-in reader, so its callers
 * always get an object.
 */
#include "scan/media_module.h"

#include "scan/camera_reader.h"
#include "scan/unavailable_camera_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>

#ifndef VT_MEDIA_MODULE_DIR
#error "VT_MEDIA_MODULE_DIR: the installed directory of the media module, set by the build"
#endif
#ifndef VT_MEDIA_MODULE_FILE
#error "VT_MEDIA_MODULE_FILE: the file name of the media module, set by the build"
#endif

namespace {

// Once tried is set, library tells the outcome: non-null is a loaded module with the matching
// interface number, null a failure that is not repeated. dirsChosen keeps an explicitly chosen
// empty list apart from no choice, which means the default directories.
struct ModuleState {
    QStringList dirs;
    bool dirsChosen = false;
    bool tried = false;
    QLibrary *library = nullptr; // loaded; kept for the rest of the run
    CameraReaderFactory readerFactory = nullptr;
};

ModuleState &moduleState() {
    static ModuleState state;
    return state;
}

// The module from the first directory that has one, or null with the reason.
QLibrary *load(const QStringList &dirs, QString *error) {
    QStringList looked;
    for (const QString &dir : dirs) {
        const QString path = QDir(dir).filePath(mediaModuleFileName());
        if (!QFileInfo::exists(path)) {
            looked << path;
            continue;
        }
        // A module that is there but does not load is the answer: a later directory would
        // only hide what is wrong with it.
        auto *library = new QLibrary(path);
        // Symbols are bound during load(), so a missing one fails here with an error text instead
        // of at some later call into the module.
        library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library->load()) {
            *error = library->errorString();
            delete library;
            return nullptr;
        }
        using InterfaceFn = int (*)();
        // The interface number is checked before any other function is handed out, because the
        // casts to function types elsewhere hold only for a module with the same number.
        const auto interface =
            reinterpret_cast<InterfaceFn>(library->resolve("voucher_media_interface"));
        if (!interface) {
            *error = QStringLiteral("%1 is not a media module of this terminal").arg(path);
        } else if (const int version = interface(); version != kMediaModuleInterface) {
            *error = QStringLiteral("%1 was built for another version of the terminal "
                                    "(module interface %2, this terminal has %3)")
                         .arg(path)
                         .arg(version)
                         .arg(kMediaModuleInterface);
        } else {
            return library;
        }
        // Not unloaded: whatever it is, it may have started something that stays.
        delete library;
        return nullptr;
    }
    *error =
        QStringLiteral("no media module, looked for %1").arg(looked.join(QStringLiteral(", ")));
    return nullptr;
}

} // namespace

QString mediaModuleFileName() {
    return QStringLiteral(VT_MEDIA_MODULE_FILE);
}

QStringList defaultMediaModuleDirs() {
    QStringList dirs;
    // applicationDirPath() needs the application object; without one, only the installed directory
    // is searched.
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath();
    // Kept as plain bytes in the program, where the packages test looks for it.
    dirs << QString::fromUtf8(VT_MEDIA_MODULE_DIR);
    return dirs;
}

void lookForMediaModuleIn(const QStringList &dirs) {
    ModuleState &state = moduleState();
    // The whole record is reset, so the next request loads again, and a factory set earlier is
    // cleared: useCameraReaderFactory() has to follow this call to have an effect.
    state = ModuleState();
    state.dirs = dirs;
    state.dirsChosen = true;
}

void useCameraReaderFactory(CameraReaderFactory factory) {
    moduleState().readerFactory = factory;
}

void *mediaModuleFunction(const char *name) {
    ModuleState &state = moduleState();
    if (!state.tried) {
        // Set before loading, so a failure is reported once and later calls just return null.
        state.tried = true;
        QString error;
        state.library = load(state.dirsChosen ? state.dirs : defaultMediaModuleDirs(), &error);
        if (!state.library)
            std::fprintf(stderr,
                         "voucher-terminal: no camera reader and no scan tones, the media module "
                         "cannot be used: %s\n",
                         qPrintable(error));
    }
    return state.library ? reinterpret_cast<void *>(state.library->resolve(name)) : nullptr;
}

CameraReader *createCameraReader() {
    ModuleState &state = moduleState();
    CameraReaderFactory factory = state.readerFactory;
    // With a factory set, the module is not loaded for a reader.
    if (!factory)
        factory = reinterpret_cast<CameraReaderFactory>(
            mediaModuleFunction("voucher_media_create_camera_reader"));
    if (CameraReader *reader = factory ? factory() : nullptr)
        return reader;
    return new UnavailableCameraReader;
}
