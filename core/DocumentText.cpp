/*
 * Turns a file name into either its text or a sentence saying why there is none. Cheap checks on
 * the path come first, then importable kinds go to DocumentImport and return at once. Everything
 * else is read as bytes, decoded and given uniform line breaks.
 */
#include "DocumentText.h"

#include "DocumentImport.h"
#include "TextFileCodec.h"

#include <QFile>
#include <QFileInfo>

namespace {
// The document window's bound: larger files are refused there too.
constexpr qint64 kMaxFileBytes = qint64(256) << 20;
constexpr qint64 kHeadBytes = 64 << 10;

DocumentText failure(const QString& sFileName, const QString& sWhy)
{
    // The non-empty reason is what makes ok() false.
    return {QString(), QStringLiteral("Cannot open \"%1\": %2").arg(sFileName, sWhy)};
}
} // namespace

DocumentText DocumentText::read(const QString& sFileName)
{
    const QFileInfo info(sFileName);
    if (!info.exists())
        return failure(sFileName, QStringLiteral("No such file or directory."));
    if (info.isDir())
        return failure(sFileName, QStringLiteral("It is a folder, not a file."));
    // A pipe or a device could block the program or never end.
    if (!info.isFile())
        return failure(sFileName, QStringLiteral("It is not a regular file."));
    if (DocumentImport::isImportable(sFileName)) {
        const ImportResult result = DocumentImport::importFile(sFileName);
        if (!result.ok())
            return failure(sFileName, result.sReason);
        return {result.sText, QString()};
    }
    QFile file(sFileName);
    if (!file.open(QIODevice::ReadOnly))
        return failure(sFileName, file.errorString());
    if (file.size() > kMaxFileBytes)
        return failure(sFileName, QStringLiteral("It is larger than 256 MB."));
    const QString sBinary = QStringLiteral("It contains NUL characters and is not a plain text file.");
    // A binary file is refused after at most 64 KiB, before the rest is loaded.
    QByteArray bytes = file.read(kHeadBytes);
    if (TextFileCodec::startsAsBinary(bytes))
        return failure(sFileName, sBinary);
    // Continues where the head ended; the error check below covers both reads.
    bytes += file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(sFileName, file.errorString());
    // The file may have grown since size() was asked; exactly 256 MB still passes.
    if (bytes.size() > kMaxFileBytes)
        return failure(sFileName, QStringLiteral("It is larger than 256 MB."));
    TextFileCodec codec;
    QString sText = codec.decode(bytes);
    // Checked on decoded characters, so a NUL beyond the head is found too.
    if (sText.contains(QChar(u'\0')))
        return failure(sFileName, sBinary);
    // As the editor holds it: every line break one "\n".
    sText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Must follow the pair replacement: run first, it would turn "\r\n" into two breaks.
    sText.replace(u'\r', u'\n');
    return {sText, QString()};
}
