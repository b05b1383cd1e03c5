/*
 * Gives the program's identity strings and its build-time version numbers, and finds its data
 * files. DataFile only lists the folders in order of preference; FirstFile does the search, and
 * ModuleLibrary::path uses it too with folders of its own.
 */
#include "App.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace App {

QString Title() { return QStringLiteral("Parlavox"); }
QString Id() { return QStringLiteral("org.ostrandel.Parlavox"); }
int Major() { return PARLAVOX_VERSION_MAJOR; }
int Minor() { return PARLAVOX_VERSION_MINOR; }
int Revision() { return PARLAVOX_VERSION_REVISION; }

QString LegalCopyright()
{
    return QStringLiteral("Copyright \u00A9 2026 Ostrandel. Free to use, share and record with.");
}

QString Path() { return QCoreApplication::applicationDirPath(); }

QString DataFile(const QString& sName)
{
    return FirstFile({Path(), QDir(Path()).filePath(QStringLiteral(PARLAVOX_REL_DATADIR)),
                      QStringLiteral(PARLAVOX_DATADIR)},
                     sName);
}

QString FirstFile(const QStringList& folders, const QString& sName)
{
    for (const QString& folder : folders) {
        const QFileInfo file(QDir(folder).filePath(sName));
        // A folder of that name does not count, so the search goes on to the next one.
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return {};
}

} // namespace App
