#pragma once

#include <QByteArray>
#include <QString>

// A recording's file while it is being written: it lives in the target's folder (so that the
// final rename cannot cross file systems) and takes the target's place only once complete, so a
// failed or abandoned recording leaves an existing file as it was and nothing of its own behind.
// Every writer of a recording format goes through this class.
class WorkingFile
{
public:
    WorkingFile() = default;
    // Drops a file that was not put in place.
    ~WorkingFile();
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;

    // Creates the working file for sTarget. False (errorString() says why) when the target is a
    // folder or its folder takes no new file.
    bool create(const QString& sTarget);
    int fd() const { return m_fd; }
    QString target() const { return m_sTarget; }
    // Starts a new, empty working file in the same folder; the old one loses its name and its
    // descriptor goes to iOldFd, for the caller to read from and close.
    bool recreate(int& iOldFd);
    // Puts the complete file in the target's place, keeping the permissions of a file replaced.
    bool replaceTarget();
    // Closes and removes the working file; the target stays as it was.
    void discard();
    QString errorString() const { return m_sError; }
    // "Cannot write "<target>": <the system's reason>."
    QString systemError(const char* pAction, int iErrno) const;

private:
    int createIn(const QByteArray& folder, QByteArray& named) const;

    int m_fd = -1;
    QString m_sTarget;
    QByteArray m_targetPath; // encoded
    QByteArray m_folder;     // encoded
    QByteArray m_tempPath;   // named working file, or empty while it has no name
    QString m_sError;
};
