/*
 * Wraps file checks and the steps for writing a file without exposing a half-finished one.
 * CreateWorkingFile makes an empty file beside the target, the caller fills it, and then
 * ReplaceFile puts it over the target or MoveToFreeName gives it a name still free. Sharing the
 * target's folder matters because rename and link do not work across file systems.
 */
#include "modAPI.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // A file that was not there to begin with counts as deleted.
    return QFile::remove(sPath) || !QFileInfo::exists(sPath);
}

bool SamePath(const QString& sPath1, const QString& sPath2)
{
    const QFileInfo file1(sPath1);
    const QFileInfo file2(sPath2);
    if (QDir::cleanPath(file1.absoluteFilePath()) == QDir::cleanPath(file2.absoluteFilePath()))
        return true;
    const QString sCanonical = file1.canonicalFilePath();
    // Both canonical paths are empty when neither file exists; without the first test two
    // different missing files would count as the same.
    return !sCanonical.isEmpty() && sCanonical == file2.canonicalFilePath();
}

QString CreateWorkingFile(const QString& sBeside, const QString& sSuffix, QString* psError)
{
    const QString sFolder = QFileInfo(sBeside).absolutePath();
    // Starts as EEXIST to enter the loop. Only a name already taken is tried again, up to 100
    // names; another error, such as a missing folder, ends the loop at once.
    int iErrno = EEXIST;
    for (int i = 0; i < 100 && iErrno == EEXIST; ++i) {
        const QString sPath = sFolder + QStringLiteral("/.parlavox-") +
                              QString::number(QRandomGenerator::global()->generate64(), 36) + sSuffix;
        // 0666 less the umask, as any new file: the result may become a file of the user's.
        const int fd = ::open(QFile::encodeName(sPath).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return sPath;
        }
        iErrno = errno;
    }
    if (psError)
        *psError = qt_error_string(iErrno);
    return {};
}

bool ReplaceFile(const QString& sFrom, const QString& sTo, QString* psError)
{
    const QByteArray from = QFile::encodeName(sFrom);
    const QByteArray to = QFile::encodeName(sTo);
    // A file replaced keeps its permissions, as it would had it been written over.
    struct stat target{};
    // Done before the rename, so the new file never stands under the target's name with other
    // permissions.
    if (::stat(to.constData(), &target) == 0 && S_ISREG(target.st_mode))
        ::chmod(from.constData(), target.st_mode & 07777);
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    if (psError)
        *psError = qt_error_string(errno);
    return false;
}

bool MoveToFreeName(const QString& sFrom, const QString& sTo)
{
    const QByteArray from = QFile::encodeName(sFrom);
    const QByteArray to = QFile::encodeName(sTo);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // The name is taken: the answer is final, and the fallback below is not tried.
    if (errno == EEXIST)
        return false;
    // File systems without the flag: a hard link fails on an existing name just as well.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace modAPI
