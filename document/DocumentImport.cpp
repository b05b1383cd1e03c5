#include "DocumentImport.h"

#include "ModuleLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <array>

namespace {

// One list for the filter and the question whether a file is one; the reader module reads them.
constexpr std::array<QStringView, 8> kExtensions = {u"pdf", u"epub", u"html", u"htm", u"xhtml", u"docx", u"odt", u"rtf"};

// The reader module's entry: the document's text, or why there is none.
using ReadDocument = void (*)(const QString& sFileName, const ImportControl& control, ImportResult& result);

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
    for (const QStringView extension : kExtensions)
        asPatterns << QStringLiteral("*.") + extension.toString();
    const QString sPatterns = asPatterns.join(u' ');
    return QStringLiteral("Documents (") + sPatterns + QStringLiteral(")|") + asPatterns.join(u';');
}

bool isImportable(const QString& sFileName)
{
    const QString sSuffix = QFileInfo(sFileName).suffix().toLower();
    return std::find(kExtensions.begin(), kExtensions.end(), sSuffix) != kExtensions.end();
}

ImportResult importFile(const QString& sFileName, const ImportControl& control)
{
    if (!isImportable(sFileName))
        return ImportResult::failure(QCoreApplication::translate(
            "DocumentImport", "It is not a document of a kind that can be read."));
    // The readers and the libraries they need (poppler, libzip, libxml2) come with the first
    // document that needs them.
    QString sError;
    const auto read = reinterpret_cast<ReadDocument>(
        ModuleLibrary::resolve(QStringLiteral("parlavox-documents"), "parlavox_read_document_1", sError));
    if (!read)
        return ImportResult::failure(sError);
    ImportResult result;
    read(sFileName, control, result);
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
