/*
 * Finds a module's shared library, loads it on first use and looks up functions in it. resolve
 * calls path only for a module its table does not hold yet; later calls go straight to the symbol
 * lookup.
 */
#include "ModuleLibrary.h"

#include "App.h"

#include <QDir>
#include <QHash>
#include <QLibrary>

#include <mutex>

QString ModuleLibrary::path(const QString& sName)
{
    return App::FirstFile({QDir(App::Path()).filePath(QStringLiteral(PARLAVOX_REL_MODULEDIR)),
                           QStringLiteral(PARLAVOX_MODULEDIR)},
                          sName + QStringLiteral(".so"));
}

QFunctionPointer ModuleLibrary::resolve(const QString& sName, const char* pSymbol, QString& sError)
{
    static std::mutex mutex;
    // Loaded once and never unloaded: what a module made may outlive any caller, so the table
    // stays (reachable) to the very end, past every static destructor.
    static auto* const pLoaded = new QHash<QString, QLibrary*>;
    // Held through the search and the load, so two threads asking for one module at once cannot
    // both load and insert it.
    std::lock_guard lock(mutex);
    QLibrary* pLibrary = pLoaded->value(sName);
    if (!pLibrary) {
        const QString sPath = path(sName);
        if (sPath.isEmpty()) {
            sError = QStringLiteral("The module %1 is not installed (looked for in %2).")
                         .arg(sName, QDir::cleanPath(QDir(App::Path()).filePath(QStringLiteral(PARLAVOX_REL_MODULEDIR))));
            return nullptr;
        }
        auto* pNew = new QLibrary(sPath);
        if (!pNew->load()) {
            // The reason is read before the delete. Nothing enters the table, so the next call
            // searches and loads again.
            sError = QStringLiteral("The module %1 cannot be loaded: %2").arg(sPath, pNew->errorString());
            delete pNew;
            return nullptr;
        }
        pLoaded->insert(sName, pNew);
        pLibrary = pNew;
    }
    const QFunctionPointer function = pLibrary->resolve(pSymbol);
    // The library stays loaded and in the table even when the symbol is missing.
    if (!function)
        sError = QStringLiteral("The module %1 lacks %2.").arg(pLibrary->fileName(), QString::fromLatin1(pSymbol));
    return function;
}
