#pragma once

#include <QByteArrayView>
#include <QString>

// A text file's bytes on disk, apart from any window.
namespace TextFile {

// Writes the bytes to sPath so that the old file stays whole unless the new content is complete:
// through a temporary file beside it, renamed over it. Where the folder takes no new file but
// the file itself may be written, the file is written in place instead. On failure, false and
// the system's reason in sReason.
bool save(const QString& sPath, QByteArrayView bytes, QString& sReason);

} // namespace TextFile
