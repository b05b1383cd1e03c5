#include "WorkingFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray hiddenName(const QByteArray& folder)
{
    return folder + "/.parlavox-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
           ".part";
}

} // namespace

WorkingFile::~WorkingFile()
{
    discard();
}

QString WorkingFile::systemError(const char* pAction, int iErrno) const
{
    return QStringLiteral("%1 \"%2\": %3.").arg(QLatin1String(pAction), m_sTarget, qt_error_string(iErrno));
}

int WorkingFile::createIn(const QByteArray& folder, QByteArray& named) const
{
    // Unnamed where the file system allows it, so that nothing is left behind even if the
    // process dies; named and hidden elsewhere.
    named.clear();
#ifdef O_TMPFILE
    // Linking it in later goes through /proc; without /proc the file needs a name from the start.
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;
    }
#endif
    for (int i = 0; i < 100; ++i) {
        named = hiddenName(folder);
        const int fd = ::open(named.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WorkingFile::create(const QString& sTarget)
{
    discard();
    m_sError.clear();
    m_sTarget = sTarget;
    m_targetPath = QFile::encodeName(sTarget);
    m_folder = QFile::encodeName(QFileInfo(sTarget).absolutePath());
    // A folder in the target's place could never be replaced.
    struct stat target
    {
    };
    if (::stat(m_targetPath.constData(), &target) == 0 && S_ISDIR(target.st_mode)) {
        m_sError = systemError("Cannot create", EISDIR);
        return false;
    }
    m_fd = createIn(m_folder, m_tempPath);
    if (m_fd < 0) {
        m_sError = systemError("Cannot create", errno);
        return false;
    }
    return true;
}

bool WorkingFile::recreate(int& iOldFd)
{
    QByteArray named;
    const int fd = createIn(m_folder, named);
    if (fd < 0) {
        m_sError = systemError("Cannot write", errno);
        return false;
    }
    if (!m_tempPath.isEmpty())
        ::unlink(m_tempPath.constData());
    iOldFd = m_fd;
    m_fd = fd;
    m_tempPath = named;
    return true;
}

bool WorkingFile::replaceTarget()
{
    if (m_fd < 0)
        return false;
    // A file replaced keeps its permissions, as it would had it been written over.
    struct stat target
    {
    };
    if (::stat(m_targetPath.constData(), &target) == 0)
        ::fchmod(m_fd, target.st_mode & 07777);
    if (m_tempPath.isEmpty()) {
        // An unnamed file gets a hidden name first: linking cannot replace, renaming can.
        const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(m_fd);
        for (int i = 0; i < 100 && m_tempPath.isEmpty(); ++i) {
            const QByteArray named = hiddenName(m_folder);
            if (::linkat(AT_FDCWD, procPath.constData(), AT_FDCWD, named.constData(), AT_SYMLINK_FOLLOW) == 0)
                m_tempPath = named;
            else if (errno != EEXIST)
                break;
        }
        if (m_tempPath.isEmpty()) {
            m_sError = systemError("Cannot write", errno);
            return false;
        }
    }
    if (::rename(m_tempPath.constData(), m_targetPath.constData()) != 0) {
        m_sError = systemError("Cannot write", errno);
        return false;
    }
    m_tempPath.clear();
    ::close(m_fd);
    m_fd = -1;
    return true;
}

void WorkingFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.isEmpty()) {
        ::unlink(m_tempPath.constData());
        m_tempPath.clear();
    }
}
