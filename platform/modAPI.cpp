#include "modAPI.h"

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

} // namespace modAPI
