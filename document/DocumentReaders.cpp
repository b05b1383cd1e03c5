/*
 * Reads a document by looking up its extension in a table of reader functions and calling the one
 * found. The HTML and XHTML readers share one routine here, while the other formats have readers
 * of their own. Every row has the same signature, but only the PDF reader is handed the control;
 * the others run to their end, and a cancel shows only afterwards.
 */
#include "DocumentReaders.h"

#include "EpubReader.h"
#include "MarkupText.h"
#include "OfficeReader.h"
#include "PdfReader.h"
#include "RtfReader.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>

namespace {

// An HTML page, or with bXhtml an XHTML one: a page called XHTML that is not well-formed is
// read as the HTML it then is.
ImportResult readMarkup(const QString& sFileName, bool bXhtml)
{
    const FileBytes file = readFileBytes(sFileName);
    if (!file.sError.isEmpty())
        return ImportResult::failure(file.sError);
    ImportText text;
    MarkupText markup(text);
    // The XHTML attempt takes the raw bytes; only the HTML path needs them decoded first.
    if (!bXhtml || !markup.addXhtml(file.data))
        markup.addHtml(decodeHtml(file.data));
    return text.result();
}

ImportResult readHtml(const QString& sFileName, const ImportControl&)
{
    return readMarkup(sFileName, false);
}

ImportResult readXhtml(const QString& sFileName, const ImportControl&)
{
    return readMarkup(sFileName, true);
}

struct Kind
{
    // Lower case and without the dot, as kindOf compares it with a lowered suffix.
    QStringView extension;
    ImportResult (*read)(const QString&, const ImportControl&);
};

// One table for the choice of reader (DocumentImport lists the same kinds).
template <ImportResult (*read)(const QString&)>
ImportResult unwatched(const QString& sFileName, const ImportControl&)
{
    // The reader is a template argument, so each instance is a plain function whose address fits
    // Kind::read.
    return read(sFileName);
}

// The size must equal the number of rows: a spare row would have an empty extension, matching a
// file without a suffix, and a null reader.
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
    // Only the part after the last dot counts: "book.v2.EPUB" gives "epub".
    const QString sSuffix = QFileInfo(sFileName).suffix().toLower();
    for (const Kind& kind : kKinds) {
        if (kind.extension == sSuffix)
            return &kind;
    }
    return nullptr;
}

} // namespace

namespace DocumentReaders {

ImportResult read(const QString& sFileName, const ImportControl& control)
{
    if (const Kind* pKind = kindOf(sFileName))
        return pKind->read(sFileName, control);
    return ImportResult::failure(
        QCoreApplication::translate("DocumentImport", "It is not a document of a kind that can be read."));
}

} // namespace DocumentReaders
