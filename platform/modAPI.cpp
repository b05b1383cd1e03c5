#include "modAPI.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace modAPI {

bool FileExists(const QString& sPath)
{
    if (sPath.isEmpty())
        return false;
    const QFileInfo info(sPath);
    return info.exists() && info.isFile();
}

bool DeleteFile(const QString& sPath)
{
    return QFile::remove(sPath) || !QFileInfo::exists(sPath);
}

bool SamePath(const QString& sPath1, const QString& sPath2)
{
    const QFileInfo file1(sPath1);
    const QFileInfo file2(sPath2);
    if (QDir::cleanPath(file1.absoluteFilePath()) == QDir::cleanPath(file2.absoluteFilePath()))
        return true;
    const QString sCanonical = file1.canonicalFilePath();
    return !sCanonical.isEmpty() && sCanonical == file2.canonicalFilePath();
}

} // namespace modAPI
