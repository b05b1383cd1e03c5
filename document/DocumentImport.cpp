#include "DocumentImport.h"

#include "EpubReader.h"
#include "MarkupText.h"
#include "OfficeReader.h"
#include "PdfReader.h"
#include "RtfReader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <array>

namespace {

ImportResult readHtml(const QString& sFileName, const ImportControl&)
{
    const FileBytes file = readFileBytes(sFileName);
    if (!file.sError.isEmpty())
        return ImportResult::failure(file.sError);
    const QByteArray& data = file.data;
    ImportText text;
    MarkupText(text).addHtml(decodeHtml(data));
    return text.result();
}

ImportResult readXhtml(const QString& sFileName, const ImportControl&)
{
    const FileBytes file = readFileBytes(sFileName);
    if (!file.sError.isEmpty())
        return ImportResult::failure(file.sError);
    const QByteArray& data = file.data;
    ImportText text;
    MarkupText markup(text);
    // A page called XHTML that is not well-formed is read as the HTML it then is.
    if (!markup.addXhtml(data))
        markup.addHtml(decodeHtml(data));
    return text.result();
}

struct Kind
{
    QStringView extension;
    ImportResult (*read)(const QString&, const ImportControl&);
};

// One table for the filter and the choice of reader.
template <ImportResult (*read)(const QString&)>
ImportResult unwatched(const QString& sFileName, const ImportControl&)
{
    return read(sFileName);
}

constexpr std::array<Kind, 8> kKinds = {{{u"pdf", readPdf},
                                         {u"epub", unwatched<readEpub>},
                                         {u"html", readHtml},
                                         {u"htm", readHtml},
                                         {u"xhtml", readXhtml},
                                         {u"docx", unwatched<readDocx>},
                                         {u"odt", unwatched<readOdt>},
                                         {u"rtf", unwatched<readRtf>}}};

const Kind* kindOf(const QString& sFileName)
{
    const QString sSuffix = QFileInfo(sFileName).suffix().toLower();
    for (const Kind& kind : kKinds) {
        if (kind.extension == sSuffix)
            return &kind;
    }
    return nullptr;
}

// Characters no text of Parlavox holds: control codes other than tab and line ends (NUL makes a
// plain text file count as binary; the others are neither seen nor said) and the noncharacters the
// editor takes for its own separators. The headings move back with the text they stand in.
void removeForeignCharacters(ImportResult& result)
{
    const auto foreign = [](QChar ch) {
        const char16_t c = ch.unicode();
        return (ch.category() == QChar::Other_Control && c != u'\t' && c != u'\n' && c != u'\r') ||
               c == 0xFDD0 || c == 0xFDD1;
    };
    QString& sText = result.sText;
    if (result.headings.isEmpty()) {
        sText.removeIf(foreign);
        return;
    }
    qsizetype iOut = 0;
    qsizetype iHeading = 0;
    TextHeadings& headings = result.headings;
    for (qsizetype i = 0; i < sText.size(); ++i) {
        while (iHeading < headings.size() && headings.at(iHeading).iPosition <= i)
            headings[iHeading++].iPosition = iOut;
        if (!foreign(sText.at(i)))
            sText[iOut++] = sText.at(i);
    }
    while (iHeading < headings.size())
        headings[iHeading++].iPosition = iOut;
    sText.truncate(iOut);
}

} // namespace

namespace DocumentImport {

QString filter()
{
    QStringList asPatterns;
    for (const Kind& kind : kKinds)
        asPatterns << QStringLiteral("*.") + kind.extension.toString();
    const QString sPatterns = asPatterns.join(u' ');
    return QStringLiteral("Documents (") + sPatterns + QStringLiteral(")|") + asPatterns.join(u';');
}

bool isImportable(const QString& sFileName)
{
    return kindOf(sFileName) != nullptr;
}

ImportResult importFile(const QString& sFileName, const ImportControl& control)
{
    const Kind* pKind = kindOf(sFileName);
    if (!pKind)
        return ImportResult::failure(QCoreApplication::translate(
            "DocumentImport", "It is not a document of a kind that can be read."));
    ImportResult result = pKind->read(sFileName, control);
    if (control.cancelled())
        return ImportResult::cancelled();
    // Characters no text of Parlavox holds: control codes other than tab and line ends (NUL makes
    // a plain text file count as binary; the others are neither seen nor said) and the
    // noncharacters the editor takes for its own separators.
    if (result.ok())
        removeForeignCharacters(result);
    return result;
}

QString textFileName(const QString& sFileName)
{
    // The source's own extension stays: ug.html and ug.docx open side by side as two documents
    // with names, and recordings, of their own.
    return sFileName + QStringLiteral(".txt");
}

} // namespace DocumentImport
