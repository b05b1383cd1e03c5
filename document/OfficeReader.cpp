/*
 * Turns the XML inside a .docx or .odt zip container into one ImportText: text in document order,
 * headings marked, notes gathered after the body. Each reader checks for password protection,
 * loads an XML part into a byte array and walks it once with a QXmlStreamReader, keeping its place
 * in flags and depth counters instead of a tree. For docx one walker serves the body and then each
 * notes part; in odt the notes sit inside the body, so output switches between two ImportText
 * objects. Whether raised text is a note mark shows only once it has ended, so both walkers take a
 * mark before adding it and roll back if needed. On failure the text gathered so far is dropped
 * and a message is returned.
 */
#include "OfficeReader.h"

#include "ZipArchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace {

// Free functions have no class to supply a translation context, so a fixed one is named here; a
// translation filed under another context would not be found.
QString tr(const char* pText)
{
    return QCoreApplication::translate("OfficeReader", pText);
}

// Office encrypts a password-protected document into a compound file instead of a zip container.
bool isCompoundFile(const QString& sFileName)
{
    QFile file(sFileName);
    // A file that cannot be opened or holds fewer than eight bytes gives false, so readDocx goes
    // on to ZipArchive and reports the error from there.
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

QString damaged(const QString& sPart, const QXmlStreamReader& reader)
{
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the part name
    // or the parser's message is not replaced in turn.
    return tr("Its part \"%1\" is damaged: %2").arg(sPart, reader.errorString());
}

// Attributes are looked up by this URI, so the prefix a part binds to it does not matter; elements
// are compared by local name alone.
const QString kWordNs = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// An on/off property is on by its mere presence: <w:vanish/> has no value and counts as true,
// while val="0" turns it off. A caller for whom a missing attribute means "off" must test for
// empty first.
bool isTrue(QStringView value)
{
    return value.isEmpty() || (value != u"0" && value != u"false" && value != u"off");
}

// The paragraphs of a WordprocessingML part: the body, or the footnotes (skipping the separators).
bool addWordParagraphs(const QByteArray& data, const QString& sPart, ImportText& text, QString& sError)
{
    QXmlStreamReader reader(data);
    int iParagraphDepth = 0;
    bool bHeading = false;
    int iHeadingLevel = 1;
    ImportText::Mark headingStart; // before the heading paragraph's first run
    bool bParagraphEmpty = true;
    bool bHiddenRun = false;
    bool bMarkRun = false; // a note's mark written out (a custom mark, or a run in the mark's style)
    int iSkipDepth = 0; // a separator footnote, or the fallback copy of a text box
    // Raised runs in a row, taken back when they turn out to be a bracketed note mark ("[1]").
    bool bSuperRun = false;
    // True from the first raised run until the stretch is settled; raisedStart means something
    // only while this is set.
    bool bRaised = false;
    ImportText::Mark raisedStart;
    // Judges the whole stretch at once, since "[", "1" and "]" may come as three runs, none of
    // them a mark by itself. Does nothing when no stretch is open, so it can be called at every
    // boundary.
    auto settleRaised = [&] {
        if (bRaised && isPlainNoteMark(text.since(raisedStart).trimmed()))
            text.rollBack(raisedStart);
        bRaised = false;
    };
    auto addRun = [&](QStringView run) {
        if (bSuperRun && !bRaised) {
            bRaised = true;
            // Taken before the run is added, so that a rollback removes this run too.
            raisedStart = text.mark();
        } else if (!bSuperRun) {
            // Must come before the plain run is added: after "[1]" the text since the mark is
            // still just "[1]", whereas with the next words appended it would no longer pass as a
            // mark.
            settleRaised();
        }
        // The section is opened by the heading's first run and not by its style, so an empty
        // paragraph in a heading style starts none. The mark follows endSection(), so it stands in
        // the new section.
        if (bParagraphEmpty && bHeading) {
            text.endSection();
            headingStart = text.mark();
        }
        bParagraphEmpty = false;
        text.addText(run);
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType eToken = reader.readNext();
        if (eToken == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (iSkipDepth > 0 || name == u"Fallback" ||
                ((name == u"footnote" || name == u"endnote") &&
                 !attributes.value(kWordNs, QStringLiteral("type")).isEmpty() &&
                 attributes.value(kWordNs, QStringLiteral("type")) != u"normal")) {
                // Counts every element opened within the skipped one, so its own end tag is the
                // one that returns to zero: a separator footnote makes 1, its paragraph 2, and the
                // two end tags lead back to 0.
                ++iSkipDepth;
                continue;
            }
            if (name == u"p") {
                ++iParagraphDepth;
                settleRaised();
                text.endLine();
                bHeading = false;
                bParagraphEmpty = true;
            } else if (name == u"pStyle") {
                const QStringView style = attributes.value(kWordNs, QStringLiteral("val"));
                bHeading = style.startsWith(u"Heading", Qt::CaseInsensitive) ||
                           style.startsWith(u"Title", Qt::CaseInsensitive);
                // "Heading1", "heading 2": the level is the style's number; a title is on top.
                const QStringView digits = style.sliced(std::min<qsizetype>(style.size(), 7)).trimmed();
                // Seven is the length of "Heading": "heading 2" leaves " 2", trimmed to level 2.
                // "Title" is shorter, hence the min() above, and leaves nothing; toInt() then
                // gives 0, which the clamp lifts to 1.
                iHeadingLevel = std::clamp(digits.toInt(), 1, 9);
            } else if (name == u"outlineLvl") {
                bHeading = true;
                // The stored outline level counts from zero, so 0 becomes level 1.
                iHeadingLevel = std::clamp(attributes.value(kWordNs, QStringLiteral("val")).toInt() + 1, 1, 9);
            } else if (name == u"r") {
                // Run properties arrive as children of the run, ahead of its text, and a plain run
                // may have none. Without this reset a hidden or raised run would pass its state on
                // to the next.
                bHiddenRun = false;
                bMarkRun = false;
                bSuperRun = false;
            } else if (name == u"vertAlign") {
                bSuperRun = attributes.value(kWordNs, QStringLiteral("val")) == u"superscript";
            } else if (name == u"rStyle") {
                const QStringView style = attributes.value(kWordNs, QStringLiteral("val"));
                bMarkRun = style == u"FootnoteReference" || style == u"EndnoteReference" ||
                           style == u"FootnoteCharacters" || style == u"EndnoteCharacters";
            } else if (name == u"footnoteReference" || name == u"endnoteReference") {
                const QStringView custom = attributes.value(kWordNs, QStringLiteral("customMarkFollows"));
                // A missing attribute must be ruled out first, since isTrue() takes empty as true.
                // The flag is only set here, never cleared, so a mark style found earlier in the
                // run still counts.
                if (!custom.isEmpty() && isTrue(custom))
                    bMarkRun = true;
            } else if (name == u"vanish") {
                bHiddenRun = isTrue(attributes.value(kWordNs, QStringLiteral("val")));
            } else if (name == u"t" && !bHiddenRun && !bMarkRun) {
                // readElementText() also consumes the closing tag, so the loop sees no end element
                // for a text that was read.
                addRun(reader.readElementText());
            } else if (name == u"tab") {
                addRun(u" ");
            } else if (name == u"br" || name == u"cr") {
                text.endLine();
            }
        } else if (eToken == QXmlStreamReader::EndElement) {
            // Tested before the paragraph check, so that the end of a skipped paragraph neither
            // ends a line nor records a heading.
            if (iSkipDepth > 0) {
                --iSkipDepth;
                continue;
            }
            if (reader.name() == u"p" && iParagraphDepth > 0) {
                --iParagraphDepth;
                // Settled before addHeading(), so that a note mark closing the heading is gone by
                // the time the heading is recorded.
                settleRaised();
                if (bHeading && !bParagraphEmpty)
                    text.addHeading(headingStart, iHeadingLevel);
                text.endLine();
            }
        }
    }
    // atEnd() turns true on a parse error as well, so only this tells a finished part from a
    // broken one. The caller's text may already hold paragraphs by then; both calls in readDocx
    // return a failure instead of using them.
    if (reader.hasError()) {
        sError = damaged(sPart, reader);
        return false;
    }
    return true;
}

} // namespace

ImportResult readDocx(const QString& sFileName)
{
    if (isCompoundFile(sFileName))
        return ImportResult::failure(tr("It is protected by a password, or it is an older binary document."));
    ZipArchive archive(sFileName);
    if (!archive.isOpen())
        return ImportResult::failure(archive.errorString());

    ImportText text;
    QByteArray data;
    QString sError;
    const QString sBody = QStringLiteral("word/document.xml");
    if (!archive.read(sBody, data))
        return ImportResult::failure(tr("It is not a Word document: %1").arg(archive.errorString()));
    if (!addWordParagraphs(data, sBody, text, sError))
        return ImportResult::failure(sError);

    for (const QString& sNotes :
         {QStringLiteral("word/footnotes.xml"), QStringLiteral("word/endnotes.xml")}) {
        // Both notes parts are optional, but one that is present and cannot be read fails the
        // whole import.
        if (!archive.contains(sNotes))
            continue;
        if (!archive.read(sNotes, data))
            return ImportResult::failure(archive.errorString());
        // Collected apart from the body, so that a part holding only separators stays empty and
        // opens no section.
        ImportText notes;
        if (!addWordParagraphs(data, sNotes, notes, sError))
            return ImportResult::failure(sError);
        if (!notes.isEmpty()) {
            text.endSection();
            text.addPreformatted(notes.take());
        }
    }
    return text.result();
}

ImportResult readOdt(const QString& sFileName)
{
    ZipArchive archive(sFileName);
    if (!archive.isOpen())
        return ImportResult::failure(archive.errorString());

    QByteArray data;
    // An encrypted document still opens as a zip container; its manifest tells.
    if (archive.contains(QStringLiteral("META-INF/manifest.xml")) &&
        archive.read(QStringLiteral("META-INF/manifest.xml"), data) && data.contains("encryption-data"))
        return ImportResult::failure(tr("It is protected by a password."));

    const QString sContent = QStringLiteral("content.xml");
    if (!archive.read(sContent, data))
        return ImportResult::failure(tr("It is not an OpenDocument text: %1").arg(archive.errorString()));

    ImportText text;
    ImportText notes;
    // Where text goes now: the document, or the notes while a note's body is open. Raised
    // stretches and headings are tracked for the document only.
    ImportText* pOut = &text;
    int iSkipDepth = 0; // tracked changes, comments, note numbers
    int iNoteDepth = 0; // inside a note's body, which goes after the document's text
    bool bInBody = false;
    // Text styles that raise their text, and the spans open in the body with whether each raises.
    QSet<QString> raisingStyles;
    QString sStyle;
    // Holds an entry for plain spans too, because an end tag does not say which style it closes;
    // popping the entry tells whether to lower iRaisedDepth.
    std::vector<bool> spans;
    int iRaisedDepth = 0;
    bool bRaised = false;
    ImportText::Mark raisedStart;
    ImportText::Mark headingStart; // before a heading's text
    int iHeadingLevel = 0;         // of the heading open in the body; 0 outside one
    // Raised text in a row that turns out a bracketed note mark ("[1]") is taken back.
    auto settleRaised = [&] {
        if (bRaised && isPlainNoteMark(text.since(raisedStart).trimmed()))
            text.rollBack(raisedStart);
        bRaised = false;
    };
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType eToken = reader.readNext();
        if (eToken == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            if (name == u"body")
                bInBody = true;
            // Up to the body only style definitions matter. They precede it, so raisingStyles is
            // filled before the first span asks for it.
            if (!bInBody) {
                if (name == u"style") {
                    sStyle = reader.attributes().value(QStringLiteral("style:name")).toString();
                } else if (name == u"text-properties") {
                    const QStringView position = reader.attributes().value(QStringLiteral("style:text-position"));
                    // The position is a keyword or a percentage: "super 58%" and "33% 58%" raise
                    // the text, while "sub 58%", "-33% 58%" and "0% 100%" do not.
                    if (position.startsWith(u"super") ||
                        (!position.isEmpty() && position.front().isDigit() && !position.startsWith(u"0")))
                        raisingStyles.insert(sStyle);
                }
                continue;
            }
            if (iSkipDepth > 0 || name == u"tracked-changes" || name == u"annotation" ||
                name == u"note-citation" || name == u"sequence-decls" || name == u"forms" ||
                name == u"desc" || name == u"title") {
                ++iSkipDepth;
                continue;
            }
            if (name == u"note-body") {
                // Only the outermost note body switches the output, and only its end switches it
                // back.
                if (iNoteDepth++ == 0)
                    pOut = &notes;
            } else if (name == u"span") {
                spans.push_back(
                    raisingStyles.contains(reader.attributes().value(QStringLiteral("text:style-name")).toString()));
                if (spans.back())
                    ++iRaisedDepth;
            } else if (name == u"h") {
                settleRaised();
                pOut->endSection();
                if (pOut == &text) {
                    headingStart = text.mark();
                    // A missing outline level reads as 0 and is lifted to 1. The lower bound also
                    // matters because 0 stands for "no heading open" when the end tag is handled.
                    iHeadingLevel = std::clamp(
                        reader.attributes().value(QStringLiteral("text:outline-level")).toInt(), 1, 9);
                }
            } else if (name == u"p") {
                settleRaised();
                pOut->endLine();
            } else if (name == u"s" || name == u"tab") {
                pOut->addText(u" ");
            } else if (name == u"line-break") {
                pOut->endLine();
            }
        } else if (eToken == QXmlStreamReader::EndElement) {
            if (!bInBody)
                continue;
            if (iSkipDepth > 0) {
                --iSkipDepth;
                continue;
            }
            const QStringView name = reader.name();
            if (name == u"span" && !spans.empty()) {
                if (spans.back())
                    --iRaisedDepth;
                spans.pop_back();
            } else if (name == u"h" || name == u"p") {
                settleRaised();
                if (name == u"h" && pOut == &text && iHeadingLevel > 0) {
                    // Recorded once the heading is complete and its raised text settled, but
                    // before the line is ended. A paragraph end inside a note does not get here,
                    // since pOut then points at the notes.
                    text.addHeading(headingStart, iHeadingLevel);
                    iHeadingLevel = 0;
                }
                pOut->endLine();
            } else if (name == u"note-body" && iNoteDepth > 0 && --iNoteDepth == 0) {
                pOut->endLine();
                pOut = &text;
            } else if (name == u"body") {
                bInBody = false;
            }
        } else if (eToken == QXmlStreamReader::Characters && bInBody && iSkipDepth == 0) {
            // Text that is only whitespace neither opens nor closes a raised stretch, so blanks
            // between raised spans leave it in one piece; settleRaised() trims them before
            // judging.
            if (pOut == &text && !reader.isWhitespace()) {
                if (iRaisedDepth > 0 && !bRaised) {
                    bRaised = true;
                    // The mark has to precede the addText() below, just as settling does in the
                    // other branch, or the text compared would be the wrong stretch.
                    raisedStart = text.mark();
                } else if (iRaisedDepth == 0) {
                    settleRaised();
                }
            }
            pOut->addText(reader.text());
        }
    }
    if (reader.hasError())
        return ImportResult::failure(damaged(sContent, reader));
    // Raised text not followed by a paragraph or heading boundary is still open here. It is
    // settled before the notes are appended, which would otherwise count as part of the stretch.
    settleRaised();
    if (!notes.isEmpty()) {
        text.endSection();
        text.addPreformatted(notes.take());
    }
    return text.result();
}
