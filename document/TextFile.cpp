#include "TextFile.h"

#include <QSaveFile>

bool TextFile::save(const QString& sPath, QByteArrayView bytes, QString& sReason)
{
    QSaveFile file(sPath);
    // A writable file in a read-only folder: no temporary file can be made beside it.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        sReason = file.errorString();
        return false;
    }
    // A short write carries no reason of its own (the system gives one only when nothing at all
    // was written), so the rest is written again until done or refused with the reason.
    while (!bytes.isEmpty()) {
        const qint64 iWritten = file.write(bytes.data(), bytes.size());
        if (iWritten <= 0) {
            sReason = file.errorString();
            return false;
        }
        bytes = bytes.sliced(iWritten);
    }
    // The commit ignores a failure to write out the buffer; the flush reports it.
    if (!file.flush() || !file.commit()) {
        sReason = file.errorString();
        return false;
    }
    return true;
}
