#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <sndfile.h>

// The title, artist, album and track libsndfile reads from a file.
inline QStringList readTags(const QString& sFileName)
{
    SF_INFO info{};
    SNDFILE* handle = sf_open(QFile::encodeName(sFileName).constData(), SFM_READ, &info);
    if (!handle)
        return {QStringLiteral("<unreadable>")};
    QStringList tags;
    for (int iType : {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_ALBUM, SF_STR_TRACKNUMBER})
        tags << QString::fromUtf8(sf_get_string(handle, iType));
    sf_close(handle);
    return tags;
}
