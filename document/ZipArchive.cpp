/*
 * Uses libzip to open a container, vet it once and unpack single parts into memory. The
 * constructor ends either with an open handle or with a null one and a reason, and the lookups
 * test that handle before they touch libzip. Resolving a reference works on names alone, with no
 * archive needed, and yields a name that can then be read.
 */
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QUrl>

#include <zip.h>

namespace {

QString tr(const char* pText)
{
    return QCoreApplication::translate("ZipArchive", pText);
}

// A name that climbs out of the container or starts at the root would, unpacked, land elsewhere.
bool leavesContainer(const QString& sName)
{
    // A backslash counts as a separator too, so "a\..\b" is caught. Only a whole ".." between
    // separators matters: "a..b" passes, while "a/../b" is refused although it would stay inside.
    if (sName.startsWith(u'/') || sName.startsWith(u'\\'))
        return true;
    const QStringList asParts = QString(sName).replace(u'\\', u'/').split(u'/');
    return asParts.contains(QStringLiteral(".."));
}

QString zipReason(int iCode)
{
    switch (iCode) {
    case ZIP_ER_NOZIP:
        return tr("It is not a zip container.");
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return tr("It is damaged or incomplete.");
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
        return tr("It is protected by a password.");
    case ZIP_ER_COMPNOTSUPP:
        return tr("It uses a compression method that is not supported.");
    default: {
        zip_error_t error;
        zip_error_init_with_code(&error, iCode);
        // The message may belong to the error object, so it is copied into a QString before
        // zip_error_fini() releases it.
        const QString sReason = QString::fromLocal8Bit(zip_error_strerror(&error)) + u'.';
        zip_error_fini(&error);
        return sReason;
    }
    }
}

} // namespace

ZipArchive::ZipArchive(const QString& sFileName)
{
    int iError = ZIP_ER_OK;
    m_pZip = zip_open(QFile::encodeName(sFileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &iError);
    if (!m_pZip) {
        m_sError = zipReason(iError);
        // A zip file's first entry is there but its directory, at the end, is not: cut off.
        QFile file(sFileName);
        if (iError == ZIP_ER_NOZIP && file.open(QIODevice::ReadOnly) && file.read(4) == "PK\x03\x04")
            m_sError = zipReason(ZIP_ER_EOF);
        return;
    }
    const zip_int64_t iEntries = zip_get_num_entries(m_pZip, 0);
    QString sError;
    // The count is tested first, so an oversized directory is refused without walking its names.
    if (iEntries > kMaxEntries) {
        sError = tr("It holds more than %1 parts.").arg(QLocale().toString(kMaxEntries));
    } else {
        for (zip_int64_t i = 0; i < iEntries && sError.isEmpty(); ++i) {
            const char* pName = zip_get_name(m_pZip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
            const QString sName = QString::fromUtf8(pName ? pName : "");
            if (leavesContainer(sName))
                sError = tr("It holds a part named \"%1\", which points outside the container.").arg(sName);
        }
    }
    if (!sError.isEmpty()) {
        // Closing and nulling the handle makes isOpen() false and keeps the destructor from
        // discarding it twice.
        zip_discard(m_pZip);
        m_pZip = nullptr;
        m_sError = sError;
    }
}

ZipArchive::~ZipArchive()
{
    if (m_pZip)
        zip_discard(m_pZip);
}

bool ZipArchive::contains(const QString& sName) const
{
    return m_pZip && zip_name_locate(m_pZip, sName.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
}

// A success leaves errorString() as it was, so only the return value tells whether this call
// worked. Without an open archive the constructor's reason stays.
bool ZipArchive::read(const QString& sName, QByteArray& data)
{
    data.clear();
    if (!m_pZip)
        return false;
    const zip_int64_t iIndex = zip_name_locate(m_pZip, sName.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (iIndex < 0) {
        m_sError = tr("Its part \"%1\" is missing.").arg(sName);
        return false;
    }
    const QString sTooBig = tr("Its part \"%1\" unpacks to more than %2 MB.")
                                .arg(sName, QString::number(kMaxPartBytes / (1024 * 1024)));
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A declared size over the limit is refused before anything is unpacked, which also bounds the
    // reservation below. Exactly the limit is accepted.
    if (zip_stat_index(m_pZip, zip_uint64_t(iIndex), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > zip_uint64_t(kMaxPartBytes)) {
        m_sError = sTooBig;
        return false;
    }
    zip_file_t* pFile = zip_fopen_index(m_pZip, zip_uint64_t(iIndex), 0);
    if (!pFile) {
        m_sError = zipReason(zip_error_code_zip(zip_get_error(m_pZip)));
        return false;
    }
    if (stat.valid & ZIP_STAT_SIZE)
        data.reserve(qsizetype(stat.size));
    // The declared size may lie: the bytes actually unpacked are what is counted.
    const qint64 iChunk = 1 << 16;
    bool bOk = true;
    for (;;) {
        const qsizetype iOld = data.size();
        data.resize(iOld + iChunk);
        const zip_int64_t iRead = zip_fread(pFile, data.data() + iOld, zip_uint64_t(iChunk));
        if (iRead < 0) {
            m_sError = tr("Its part \"%1\" is damaged: %2")
                           .arg(sName, zipReason(zip_error_code_zip(zip_file_get_error(pFile))));
            bOk = false;
            break;
        }
        // Trimmed before the end test, or the last, empty read would leave 65536 stray bytes. A
        // part of 100000 bytes grows to 165536 on that read and is cut back to 100000.
        data.resize(iOld + iRead);
        if (iRead == 0)
            break;
        // Tested after each chunk, so the buffer passes the limit by at most 64 KiB.
        if (data.size() > kMaxPartBytes) {
            m_sError = sTooBig;
            bOk = false;
            break;
        }
    }
    zip_fclose(pFile);
    if (!bOk)
        data.clear();
    return bOk;
}

// From "OEBPS/content.opf", "../Images/a%20b.png#x" becomes "OEBPS/../Images/a b.png" and then
// "Images/a b.png". The fragment is cut before unescaping, so a "%23" stays in the name as '#'.
QString ZipArchive::resolve(const QString& sFrom, const QString& sHref)
{
    // A reference carries URL escapes and may point at a place inside the part.
    QString sPath = QUrl::fromPercentEncoding(sHref.section(u'#', 0, 0).toUtf8());
    if (sPath.isEmpty() || sPath.startsWith(u'/') || sPath.contains(QStringLiteral("://")))
        return QString();
    const qsizetype iSlash = sFrom.lastIndexOf(u'/');
    if (iSlash >= 0)
        sPath = sFrom.left(iSlash + 1) + sPath;
    QStringList asOut;
    for (const QString& sPart : sPath.split(u'/')) {
        if (sPart.isEmpty() || sPart == u".")
            continue;
        if (sPart == u"..") {
            // Nothing is left to step out of, so the path would climb above the container's root.
            if (asOut.isEmpty())
                return QString();
            asOut.removeLast();
            continue;
        }
        asOut << sPart;
    }
    return asOut.join(u'/');
}
