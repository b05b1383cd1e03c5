#include "DocumentSource.h"

#include "DocumentImport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <array>

namespace {

// A document holds at most this much: the editor needs several times a file's size in memory.
constexpr qint64 kMaxFileBytes = qint64(256) << 20;
// Binary data is recognised from this many first bytes, before the rest is read.
constexpr qint64 kHeadBytes = 64 << 10;
// Files are read in parts of this size.
constexpr qint64 kChunkBytes = 1 << 20;

// Characters besides CR and LF that the editor takes for the end of a line: the paragraph
// separator, and the two it uses to mark frames.
constexpr std::array<char16_t, 3> kEditorBreaks = {0x2029, 0xFDD0, 0xFDD1};

QString tr(const char* pText)
{
    return QCoreApplication::translate("DocumentSource", pText);
}

QString tooLarge(qint64 iBytes)
{
    const QLocale locale;
    return tr("It is %1, and a document may hold at most %2.")
        .arg(locale.formattedDataSize(iBytes, 1, QLocale::DataSizeTraditionalFormat),
             locale.formattedDataSize(kMaxFileBytes, 0, QLocale::DataSizeTraditionalFormat));
}

DocumentSource::Result failure(const QString& sReason)
{
    DocumentSource::Result result;
    result.sReason = sReason;
    return result;
}

DocumentSource::Result cancelled()
{
    DocumentSource::Result result;
    result.bCancelled = true;
    return result;
}

DocumentSource::Result readImported(const QString& sPath, const ImportControl& control)
{
    ImportResult imported = DocumentImport::importFile(sPath, control);
    DocumentSource::Result result;
    result.sText = std::move(imported.sText);
    result.sReason = std::move(imported.sReason);
    result.bCancelled = imported.bCancelled;
    result.headings = std::move(imported.headings);
    result.bImported = true;
    if (result.ok())
        result.sTitle = DocumentImport::textFileName(sPath);
    return result;
}

DocumentSource::Result readPlainText(const QString& sPath, const ImportControl& control)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return failure(file.errorString());
    const qint64 iSize = file.size();
    if (iSize > kMaxFileBytes)
        return failure(tooLarge(iSize));
    const QString sBinary = tr("It contains NUL characters and is not a plain text file.");

    // Binary data shows in its first bytes: refused before the rest is read.
    QByteArray bytes = file.read(kHeadBytes);
    bool bRead = file.error() == QFileDevice::NoError;
    if (bRead && TextFileCodec::startsAsBinary(bytes))
        return failure(sBinary);
    if (bRead && !file.atEnd()) {
        bytes.reserve(iSize);
        while (bRead && !file.atEnd() && bytes.size() <= kMaxFileBytes) {
            if (control.cancelled())
                return cancelled();
            const QByteArray chunk = file.read(kChunkBytes);
            bRead = file.error() == QFileDevice::NoError && !chunk.isEmpty();
            bytes += chunk;
            control.report(bytes.size(), std::max(iSize, bytes.size()));
        }
    }
    if (!bRead)
        return failure(file.errorString());
    if (bytes.size() > kMaxFileBytes) // it grew while being read
        return failure(tooLarge(bytes.size()));
    file.close();
    if (control.cancelled())
        return cancelled();

    DocumentSource::Result result;
    result.sText = result.codec.decode(bytes);
    bytes = QByteArray();
    if (result.sText.contains(QChar(u'\0')))
        return failure(sBinary);
    // The editor makes a line break of these, so saving would change the file.
    const QString& sText = result.sText;
    const auto itBreak = std::find_if(sText.cbegin(), sText.cend(), [](QChar ch) {
        return std::find(kEditorBreaks.begin(), kEditorBreaks.end(), ch.unicode()) != kEditorBreaks.end();
    });
    if (itBreak != sText.cend()) {
        const QString sCode = QString::number(itBreak->unicode(), 16).toUpper();
        return failure(tr("It contains the character U+%1, which the editor would turn into a line "
                          "break, so saving would change the file.")
                           .arg(sCode));
    }
    result.sTitle = sPath;
    return result;
}

} // namespace

DocumentSource::Result DocumentSource::read(const QString& sPath, const ImportControl& control)
{
    const QFileInfo info(sPath);
    if (info.isDir())
        return failure(tr("It is a folder, not a file."));
    // A pipe or a device could block the reader or never end.
    if (info.exists() && !info.isFile())
        return failure(tr("It is not a regular file."));
    if (DocumentImport::isImportable(sPath))
        return readImported(sPath, control);
    return readPlainText(sPath, control);
}

qint64 DocumentSource::maxFileBytes()
{
    return kMaxFileBytes;
}
