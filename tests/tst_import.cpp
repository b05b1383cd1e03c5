// The text of documents read aloud, from fixtures made at run time; no widgets.
#include "ChapterSplit.h"
#include "DocumentImport.h"
#include "DocumentSource.h"
#include "ImportFixtures.h"
#include "ZipArchive.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <tuple>

using namespace ImportFixtures;

namespace {

// Names OEBPS/content.opf as the package, so any fixture that uses this container file must keep
// its package under exactly that name. The zip bomb test relies on it too: the oversized part
// there bears the package's name, so that the reader is sent to it.
const QByteArray kContainer = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>)";

// Wraps raw manifest and spine markup into a minimal package document. Both arguments are pasted
// in unescaped, so the caller must pass well-formed elements with attributes already escaped. The
// bad-input rows call this to swap in a package with a different spine while the rest of the book
// stays good.
QByteArray opf(const QByteArray& manifest, const QByteArray& spine)
{
    return R"(<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Book</dc:title></metadata>
  <manifest>)" +
           manifest + "</manifest><spine>" + spine + "</spine></package>";
}

// A small valid book. The order of its entries is part of its contract: refusesBadInput_data
// removes entry 1 (the container file) and overwrites entry 2 (the package) by index, so new parts
// belong after those.
QList<ZipPart> epubParts()
{
    // The package refers to "text/one%20a.xhtml" while the zip entry is named with a real space,
    // so the chapter is found only if the link is decoded. The navigation page stands first in the
    // spine, yet the expected text holds "Chapter One" once: its list of links must not be read
    // out. It lists just the first chapter, which is why keepsHeadings expects one heading here
    // and two without it.
    return {
        {QStringLiteral("mimetype"), "application/epub+zip"},
        {QStringLiteral("META-INF/container.xml"), kContainer},
        // The manifest lists the chapters out of order: the spine's order is the reading order.
        {QStringLiteral("OEBPS/content.opf"),
         opf(R"(<item id="c2" href="text/two.xhtml" media-type="application/xhtml+xml"/>
                <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
                <item id="c1" href="text/one%20a.xhtml" media-type="application/xhtml+xml"/>)",
             R"(<itemref idref="nav"/><itemref idref="c1"/><itemref idref="c2"/>)")},
        {QStringLiteral("OEBPS/nav.xhtml"),
         R"(<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>
              <nav epub:type="toc"><ol><li><a href="text/one%20a.xhtml">Chapter One</a></li></ol></nav>
            </body></html>)"},
        {QStringLiteral("OEBPS/text/one a.xhtml"),
         R"(<?xml version="1.0" encoding="utf-8"?>
            <html xmlns="http://www.w3.org/1999/xhtml"><head><title>Book</title>
            <style>p { margin: 0 }</style></head><body>
            <h1>Chapter   One</h1>
            <p>The first
               paragraph.</p><p>A <em>second</em> one.</p><script>var x = "not read";</script>
            </body></html>)"},
        // Not well-formed (an HTML entity, an unclosed break): read as the HTML it is.
        {QStringLiteral("OEBPS/text/two.xhtml"),
         R"(<html xmlns="http://www.w3.org/1999/xhtml"><body><section><h2>Chapter Two</h2>
            <p>Last&nbsp;line &#x2014; done.<br>The end.</p></section></body></html>)"},
    };
}

// Entry 1 must stay the main document, because the broken XML row cuts bytes off its end by index.
// The expected text shows what the runs test: "Hello " and "world" join with their space kept, the
// vanished run is left out, the tab becomes one space, and the note's text follows the body after
// a blank line. The footnotes with ids -1 and 0 are separators, so even the word "cont" in one of
// them must not appear.
QList<ZipPart> docxParts()
{
    // Both XML parts are pieced together around this declaration; a part without it would use an
    // undeclared prefix and not parse as namespaced XML.
    const QByteArray ns = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    return {
        {QStringLiteral("[Content_Types].xml"), "<Types/>"},
        {QStringLiteral("word/document.xml"), "<w:document " + ns + R"(><w:body>
            <w:p><w:pPr><w:pStyle w:val="Title"/></w:pPr><w:r><w:t>The Title</w:t></w:r></w:p>
            <w:p><w:r><w:t xml:space="preserve">Hello </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>world</w:t></w:r>
                 <w:r><w:rPr><w:vanish/></w:rPr><w:t>hidden</w:t></w:r><w:r><w:t>,</w:t><w:tab/><w:t>again.</w:t></w:r>
                 <w:r><w:footnoteReference w:id="1"/></w:r></w:p>
            <w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Part Two</w:t></w:r></w:p>
            <w:p><w:r><w:t>Line one</w:t><w:br/><w:t>line two.</w:t></w:r></w:p>
            </w:body></w:document>)"},
        {QStringLiteral("word/footnotes.xml"), "<w:footnotes " + ns + R"(>
            <w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>
            <w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:t>cont</w:t></w:r></w:p></w:footnote>
            <w:footnote w:id="1"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> A footnote.</w:t></w:r></w:p></w:footnote>
            </w:footnotes>)"},
    };
}

// Notes whose marks Word writes out as text: custom marks, and runs in the mark's style.
QList<ZipPart> customMarkDocxParts()
{
    // Same namespace declaration as in docxParts, needed by each part that uses the prefix.
    const QByteArray ns = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    // The character style that tells a written-out mark from ordinary text. It is put on the first
    // reference and on the star inside note 1, but left off the second reference, so that one has
    // to be recognised by its customMarkFollows attribute alone.
    const QByteArray style = R"(<w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr>)";
    // A citation raised in pieces, one of them a link; an exponent stays.
    const QByteArray raised = R"(<w:rPr><w:vertAlign w:val="superscript"/></w:rPr>)";
    // No single run here holds the whole "[1]": the brackets and the digit are three raised runs,
    // the middle one inside a hyperlink, so the mark can be seen only across runs. The last raised
    // run, a bare 6 after "10", must survive, which gives "Area 106 km." in the expected text.
    const QByteArray raisedParagraph = "<w:p><w:r><w:t>Alphabet (IPA)</w:t></w:r><w:r>" + raised +
                                       R"(<w:t>[</w:t></w:r><w:hyperlink w:anchor="r1"><w:r>)" + raised +
                                       "<w:t>1</w:t></w:r></w:hyperlink><w:r>" + raised +
                                       "<w:t>]</w:t></w:r><w:r><w:t>. Area 10</w:t></w:r><w:r>" + raised +
                                       R"(<w:t>6</w:t></w:r><w:r><w:t xml:space="preserve"> km.</w:t></w:r></w:p>)";
    // The two references spell the same XML boolean as "1" and as "true", and both must count. In
    // each case the text after the reference in its run, a star or a dagger, is the mark and is
    // dropped, leaving "Word and more." Note 2 has no mark in its own text, so nothing may be cut
    // from "Dagger note."
    return {
        {QStringLiteral("[Content_Types].xml"), "<Types/>"},
        {QStringLiteral("word/document.xml"), "<w:document " + ns + "><w:body><w:p><w:r><w:t>Word</w:t></w:r><w:r>" +
                                                  style + R"(<w:footnoteReference w:customMarkFollows="1" w:id="1"/>)" +
                                                  R"(<w:t>*</w:t></w:r><w:r><w:t xml:space="preserve"> and more</w:t></w:r>)" +
                                                  R"(<w:r><w:footnoteReference w:customMarkFollows="true" w:id="2"/>)" +
                                                  R"(<w:t>†</w:t></w:r><w:r><w:t>.</w:t></w:r></w:p>)" + raisedParagraph + "</w:body></w:document>"},
        {QStringLiteral("word/footnotes.xml"),
         "<w:footnotes " + ns + R"(><w:footnote w:id="1"><w:p><w:r>)" + style +
             R"(<w:t>*</w:t></w:r><w:r><w:t xml:space="preserve"> Starred note.</w:t></w:r></w:p></w:footnote>)" +
             R"(<w:footnote w:id="2"><w:p><w:r><w:t>Dagger note.</w:t></w:r></w:p></w:footnote></w:footnotes>)"},
    };
}

// Two callers depend on the order: the password row overwrites entry 1, the manifest, and
// raisedOdtParts replaces the last entry, content.xml. Appending a part after content.xml would
// make the latter overwrite the wrong one.
QList<ZipPart> odtParts()
{
    // The repeated space element stands for three spaces, which the expected "First paragraph."
    // shows folded into one. The note sits in the middle of that paragraph, so its citation must
    // vanish, its body must move to the end of the text, and the full stop after it must still
    // join the word before. The text inside the automatic styles must not be read at all.
    return {
        {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
        {QStringLiteral("META-INF/manifest.xml"),
         R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">
            <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
            </manifest:manifest>)"},
        {QStringLiteral("content.xml"),
         R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
              xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">
            <office:automatic-styles><style>not text</style></office:automatic-styles>
            <office:body><office:text>
              <text:sequence-decls><text:sequence-decl text:name="Table"/></text:sequence-decls>
              <text:h text:outline-level="1">Heading</text:h>
              <text:p>First<text:s text:c="3"/><text:span>para</text:span>graph<text:note text:id="n1"><text:note-citation>1</text:note-citation><text:note-body><text:p>The note.</text:p></text:note-body></text:note>.</text:p>
              <text:list><text:list-item><text:p>An item</text:p></text:list-item></text:list>
              <text:p>Tab<text:tab/>and<text:line-break/>break.</text:p>
            </office:text></office:body></office:document-content>)"},
    };
}

// A citation raised by an automatic style, in pieces; an exponent stays.
QList<ZipPart> raisedOdtParts()
{
    // Starts from the good document to keep its other parts, then replaces just the content. This
    // holds while content.xml is the last entry of odtParts.
    QList<ZipPart> parts = odtParts();
    // The raising is not visible on the spans themselves: they name style T1, and only the style's
    // text position says "super". A reader therefore has to collect the automatic styles before it
    // can judge the text. The line break between "Area" and "10" is source layout and becomes a
    // single space.
    parts.last().second =
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
              xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
              xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:xlink="http://www.w3.org/1999/xlink">
            <office:automatic-styles><style:style style:name="T1" style:family="text">
              <style:text-properties style:text-position="super 58%"/></style:style></office:automatic-styles>
            <office:body><office:text>
              <text:p>Alphabet (IPA)<text:span text:style-name="T1">[</text:span><text:a xlink:href="#r1"><text:span
              text:style-name="T1">1</text:span></text:a><text:span text:style-name="T1">]</text:span>. Area
              10<text:span text:style-name="T1">6</text:span> km.</text:p>
            </office:text></office:body></office:document-content>)";
    return parts;
}

// A page in the way of hand-written HTML: unclosed paragraphs, a navigation list, and a script
// whose string contains paragraph tags that must not open a paragraph or reach the text.
QByteArray htmlPage()
{
    // The two raw bytes, E9 and 80, mean é and € in the windows-1252 charset the page declares;
    // neither would be valid UTF-8 here. Each is followed by a space, which also ends the C++ hex
    // escape: such an escape runs on for as long as hex digits follow, so a letter from a to f
    // directly after it would be swallowed.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><title>Page</title>\n"
           "<style>p { color: red }</style><script>var s = '<p>no</p>';</script></head>\n"
           "<body><nav><ul><li><a href=\"/\">Home</a></li><li>About</li></ul></nav>\n"
           "<h1>Caf\xe9 menu</h1><p>Coffee costs 2 \x80 <b>only</b>.<br>Tea&nbsp;too.\n"
           "<p>Unclosed &amp; fine<script>document.write('no')</script></body></html>";
}

// Covers layout that turns into lines. The break element and the line break inside the
// preformatted block each give a new line, but the block's indentation goes, and the two cells of
// a table row come out on one line as "a b".
QByteArray xhtmlPage()
{
    return "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>\n"
           "<h1>Title</h1><p>One<br/>two</p><pre>  kept\n  lines</pre>\n"
           "<table><tr><td>a</td><td>b</td></tr></table></body></html>";
}

// Also serves the truncated RTF row, which keeps the first half of these bytes and expects the
// reader to notice that the outermost group never closes. The closing brace at the very end is
// what makes the full version valid.
QByteArray rtfDocument()
{
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}"
           "{\\colortbl;\\red255\\green0\\blue0;}{\\info{\\title Not read}{\\author Nobody}}"
           "{\\*\\generator Writer;}\\pard\\f0\\fs24 Caf\\'e9 costs 2\\~\\u8364?"
           " {\\v hidden }only.\\par\n{\\pict\\pngblip 89504e47}"
           "\\uc2 \\u1055\\'3f\\'3f\\u1088??ivet\\par\n\\b Bold\\b0  \\{braces\\}.}";
}

// Footnote marks as HTML writers make them: a noteref link around or inside a superscript, a
// bracketed superscript, a note class; the notes end with back-links. An exponent stays.
QByteArray footnotePage()
{
    // The cases to keep apart are close to each other. A superscript 3 in brackets is a mark and
    // goes, while the bare superscript in x2 stays; a linked 5 with a footnote class goes, while
    // the linked 2 after "see" stays, having neither class nor superscript. The group of two
    // bracketed links is raised as one and goes as one, with the comma between them and the space
    // before it. The notes keep their list numbers but lose their back-links.
    return R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<p>Needs kernel &gt;= 4.18<a href="#fn1" class="footnote-ref" id="fnref1" role="doc-noteref"><sup>1</sup></a>
and GCC 10<sup><a href="#fn2">2</a></sup>, state<sup>[3]</sup>; x<sup>2</sup> stays, as in IPA <sup>[<a href="#r1">6</a>], [<a href="#r2">7</a>]</sup>.</p>
<p>Texinfo<a class="footnote" id="DOCF1" href="#FOOT1"><sup>4</sup></a> and
docutils<a class="footnote-reference brackets" href="#id3" id="id1">5</a> too; see <a href="#s2">2</a>.</p>
<section class="footnotes" role="doc-endnotes"><hr><ol>
<li id="fn1"><p>First note.<a href="#fnref1" class="footnote-back" role="doc-backlink">&#x21A9;&#xFE0E;</a></p></li>
<li id="fn2"><p>Second note. <a href="#fnref2">&#x21A9;</a></p></li></ol></section>
</body></html>)";
}

// A book's chapter: the note reference points into another part.
QByteArray noterefXhtml()
{
    // The mark has no superscript, only its type, and its target is in another part, so it must be
    // recognised without looking up the note. In the aside the "1." is itself the back-link and
    // goes with it, leaving "The note."
    return R"(<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>
<p>A word<a epub:type="noteref" href="notes.xhtml#n1">1</a> here.</p>
<aside epub:type="footnote" id="n1"><p><a epub:type="backlink" role="doc-backlink" href="#r1">1.</a> The note.</p></aside>
</body></html>)";
}

// What a browser shows around a page's text, and what it shows inside it.
QByteArray furniturePage()
{
    // Pairs of look-alikes with opposite outcomes. The site's header and footer are dropped, but
    // those inside the article are read. An image's alternative text is read where it stands amid
    // words, as in "Press the red key twice.", and not where images are all the paragraph holds.
    // List numbers follow start, type and value: 3 and 4, a and b, then IV and V because the first
    // item is set to 4. The plain bullet list gets no mark.
    return R"(<!DOCTYPE html><html><head><title>T</title></head><body>
<a href="#main" class="skip-link">Skip to content</a>
<header><a href="/">Site</a> <ul><li><a href="/a">About</a></li><li><a href="/b">Blog</a></li></ul></header>
<div role="navigation"><a href="/x">Prev</a> <a href="/y">Next</a></div>
<span aria-hidden="true">&#x2630;</span>
<main id="main"><article><header><h1>Real title<a class="headerlink" href="#t">&#xB6;</a></h1><p>By Ann</p></header>
<h2 id="s">Setup <a href="#s" aria-hidden="true">#</a><a class="anchor" href="#s">#</a></h2>
<ol start="3"><li>Open the box.</li><li><p>Press <img src="k.png" alt="the red key"> twice.</p></li></ol>
<ol type="a"><li>one</li><li>two</li></ol><ol type="I"><li value="4">four</li><li>five</li></ol>
<p><img src="photo.jpg" alt="A photo of the box"></p>
<p><a href="/ci"><img src="badge.svg" alt="build passing"></a> <img src="b2.svg" alt="coverage"></p>
<p><img src="warn.png" alt="Warning:"> hot.</p>
<ul><li>plain</li></ul>
<footer><p>Posted in Boxes</p></footer></article></main>
<footer><p>Copyright 2026 Site</p></footer>
</body></html>)";
}

// The EPUB fixture with its table of contents taken away: its parts' own headings count.
QList<ZipPart> epubWithoutToc()
{
    // Works on a copy of the list, so epubParts stays as it is for other rows.
    QList<ZipPart> parts = epubParts();
    for (ZipPart& part : parts) {
        // Takes away just the property that marks the navigation page; the item keeps its place in
        // manifest and spine. The search text, with its leading space, must match the literal in
        // epubParts exactly: a replace that finds nothing changes nothing and reports nothing, and
        // the row would then test the ordinary book again.
        if (part.first.endsWith(u"content.opf"))
            part.second.replace(R"( properties="nav")", "");
    }
    return parts;
}

// An EPUB 2 book whose NCX names both parts, the second by a fragment inside it.
QList<ZipPart> epubWithNcx()
{
    // Built on the variant without a navigation page, so that the NCX is the one table of contents
    // left to use.
    QList<ZipPart> parts = epubWithoutToc();
    for (ZipPart& part : parts) {
        if (part.first.endsWith(u"content.opf")) {
            // The spine's toc attribute points at the manifest item with the same id, added just
            // below. Both edits are needed: either alone would leave the NCX unlinked.
            part.second.replace("<spine>", R"(<spine toc="ncx">)");
            part.second.replace("</manifest>",
                                R"(<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/></manifest>)");
        }
    }
    // Appended after the loop, since growing the list while walking it by reference would
    // invalidate that reference. The nested "Inside" entry points into a part that "The Start"
    // already names, and keepsHeadings expects no heading for it. Neither remaining title is in
    // the text of its part, hence the "@" before both there, and the extra spaces in the first
    // label are folded.
    parts.append({QStringLiteral("OEBPS/toc.ncx"), R"(<?xml version="1.0"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1"><navMap>
  <navPoint id="a"><navLabel><text>The   Start</text></navLabel><content src="text/one%20a.xhtml"/>
    <navPoint id="b"><navLabel><text>Inside</text></navLabel><content src="text/one%20a.xhtml#p2"/></navPoint>
  </navPoint>
  <navPoint id="c"><navLabel><text>The End</text></navLabel><content src="text/two.xhtml#top"/></navPoint>
</navMap></ncx>)"});
    return parts;
}

// A two-page PDF with an outline, written by hand (QPdfWriter writes none): the first entry is
// its page's first line, the second names no line of its page.
QByteArray outlinePdf()
{
    // Builds one content stream: the heading at 24 points, then the body at 12 points, 40 units
    // lower. The length is taken from the finished content because it must be its exact byte
    // count. The two strings go into PDF literal strings unescaped, so they must hold no
    // parentheses or backslashes.
    const auto page = [](const char* pHeading, const char* pBody) {
        const QByteArray content = QByteArray("BT /F1 24 Tf 72 700 Td (") + pHeading + ") Tj 0 -40 Td /F1 12 Tf (" +
                                   pBody + ") Tj ET";
        return "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    };
    // The object numbers come from the positions: the entry at index i is written as object i + 1.
    // References such as "6 0 R" are fixed text, so inserting or moving an entry means renumbering
    // them. Objects 6 and 10 are the page contents, 7 to 9 the outline.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 10 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        page("Chapter One", "The first page of words."),
        "<< /Type /Outlines /First 8 0 R /Last 9 0 R /Count 2 >>",
        "<< /Title (Chapter One) /Parent 7 0 R /Next 9 0 R /Dest [3 0 R /XYZ 0 792 0] >>",
        "<< /Title (Two) /Parent 7 0 R /Prev 8 0 R /Dest [4 0 R /Fit] >>",
        page("The Second", "More words on the second page."),
    };
    // This header is 9 bytes long, so object 1 starts at offset 9, and its line in the
    // cross-reference table reads "0000000009 00000 n".
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the table needs the offset of the object's
        // first byte.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    // The table's own offset, which the end of the document must repeat after startxref for a
    // reader to find the table.
    const qsizetype iXref = pdf.size();
    // The count is one more than the objects, 11 for the 10 here, because object 0 heads the list
    // of free entries. Lines in this table must be exactly 20 bytes, so the space before each line
    // break is not optional.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype iOffset : offsets)
        pdf += QByteArray::number(iOffset).rightJustified(10, '0') + " 00000 n \n";
    // Size again counts object 0, and Root names the catalog, which must therefore remain the
    // first object.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(iXref) + "\n%%EOF\n";
    return pdf;
}

// One good document and the exact text it must give. The maker writes the file at the path it is
// handed, so a fixture can be built on demand instead of being stored.
struct Fixture
{
    const char* pName;
    // The extension matters: it belongs to what is tested, as the html, htm and xhtml rows show.
    // The base name is free, and a later row may overwrite a file of the same name.
    QString sFileName;
    // Returns false if the file could not be written, which extractsText reports as a failure of
    // the fixture and not of the import.
    std::function<bool(const QString&)> make;
    QString sExpected;
};

// Called once to name the rows and again for each row that runs, so it must give the same entries
// in the same order each time: a row carries just its index.
QList<Fixture> fixtures()
{
    return {
        {"pdf", QStringLiteral("paper.pdf"), [](const QString& s) { return writePaperPdf(s); },
         paperPdfText()},
        // Page numbers that differ on every page in more than their digits.
        {"pdf, Roman page numbers", QStringLiteral("preface.pdf"),
         [](const QString& s) { return writePaperPdf(s, true); }, paperPdfText()},
        {"epub", QStringLiteral("book.epub"), [](const QString& s) { return writeZip(s, epubParts()); },
         QStringLiteral(
             "Chapter One\nThe first paragraph.\nA second one.\n\nChapter Two\nLast line — done.\nThe end.")},
        {"docx", QStringLiteral("letter.docx"), [](const QString& s) { return writeZip(s, docxParts()); },
         QStringLiteral("The Title\nHello world, again.\n\nPart Two\nLine one\nline two.\n\nA footnote.")},
        {"docx, footnote marks written out", QStringLiteral("marks.docx"),
         [](const QString& s) { return writeZip(s, customMarkDocxParts()); },
         QStringLiteral("Word and more.\nAlphabet (IPA). Area 106 km.\n\nStarred note.\nDagger note.")},
        {"odt", QStringLiteral("letter.odt"), [](const QString& s) { return writeZip(s, odtParts()); },
         QStringLiteral("Heading\nFirst paragraph.\nAn item\nTab and\nbreak.\n\nThe note.")},
        {"html", QStringLiteral("page.html"), [](const QString& s) { return writeFile(s, htmlPage()); },
         QStringLiteral("Café menu\nCoffee costs 2 € only.\nTea too.\nUnclosed & fine")},
        {"odt, raised citation", QStringLiteral("raised.odt"),
         [](const QString& s) { return writeZip(s, raisedOdtParts()); },
         QStringLiteral("Alphabet (IPA). Area 106 km.")},
        {"htm, UTF-16 with its mark", QStringLiteral("page.htm"),
         [](const QString& s) {
             // utf16() yields 16-bit units, while QByteArray counts bytes, hence the size times
             // two: 22 units here, 44 bytes, and 46 with the two bytes of the mark. Without the
             // explicit size the copy would stop at the first zero byte.
             const QString sPage = QStringLiteral("<p>Zoë &amp; Søren</p>");
             return writeFile(s,
                              QByteArray("\xFF\xFE") +
                                  QByteArray(reinterpret_cast<const char*>(sPage.utf16()), sPage.size() * 2));
         },
         QStringLiteral("Zoë & Søren")},
        {"html without a charset", QStringLiteral("plain.html"),
         [](const QString& s) {
             // U+FDD0 is a Unicode noncharacter. It arrives through a character reference, so it
             // appears only once the HTML has been parsed, and must still be gone from "Zoë". The
             // ë itself checks that UTF-8 is recognised with no charset given.
             return writeFile(s, QStringLiteral("<title>T</title><p>Zo&#xFDD0;ë</p>").toUtf8());
         },
         QStringLiteral("Zoë")},
        {"xhtml", QStringLiteral("page.xhtml"), [](const QString& s) { return writeFile(s, xhtmlPage()); },
         QStringLiteral("Title\nOne\ntwo\nkept\nlines\na b")},
        // Enough pages for several threads, each with a document of its own: still in page order.
        {"pdf, forty pages", QStringLiteral("forty.pdf"),
         [](const QString& s) {
             // The pages differ in nothing but their number, which makes them look like a repeated
             // line, yet each must be kept; the running title passed to writePdf must not be in
             // the text. The expected value joins the lines with spaces, so a page boundary alone
             // does not start a new line.
             QList<QStringList> pages;
             for (int i = 1; i <= 40; ++i)
                 pages << QStringList{QStringLiteral("Words of page %1.").arg(i)};
             return writePdf(s, pages, QStringLiteral("A Running Title"));
         },
         [] {
             QStringList asLines;
             for (int i = 1; i <= 40; ++i)
                 asLines << QStringLiteral("Words of page %1.").arg(i);
             return asLines.join(u' ');
         }()},
        // Deeper than the HTML parser's own limit: nothing after the depth is lost.
        {"html nested 300 deep", QStringLiteral("deep.html"),
         [](const QString& s) {
             // The first division closes the open paragraph, so "Before." ends its line there, and
             // "After." has to come back out at the top level once the 300 closing tags are done.
             return writeFile(s, "<p>Before." + QByteArray("<div>").repeated(300) + "Deep." +
                                     QByteArray("</div>").repeated(300) + "<p>After.");
         },
         QStringLiteral("Before.\nDeep.\nAfter.")},
        // Entity declarations are no text; their plain values stand in for their references.
        {"html with entity declarations", QStringLiteral("dtd.html"),
         [](const QString& s) {
             // An HTML parser ends a document type at its first closing angle bracket, here the
             // end of the first entity, and would take the rest for text. The second entity is
             // made of references to the first and is never used in the body; just the plain one
             // is expected to be replaced.
             return writeFile(s, "<!DOCTYPE html [\n<!ENTITY product \"Parlavox\">\n"
                                 "<!ENTITY lol \"&product;&product;\">]>\n<p>About &product; &amp; more.</p>");
         },
         QStringLiteral("About Parlavox & more.")},
        {"html footnote marks and back-links", QStringLiteral("notes.html"),
         [](const QString& s) { return writeFile(s, footnotePage()); },
         QStringLiteral(
             "Needs kernel >= 4.18 and GCC 10, state; x2 stays, as in IPA.\nTexinfo and docutils too; see 2.\n"
             "1. First note.\n2. Second note.")},
        {"xhtml noteref into another part", QStringLiteral("chapter.xhtml"),
         [](const QString& s) { return writeFile(s, noterefXhtml()); },
         QStringLiteral("A word here.\nThe note.")},
        {"html page furniture", QStringLiteral("furniture.html"),
         [](const QString& s) { return writeFile(s, furniturePage()); },
         QStringLiteral("Real title\nBy Ann\n\nSetup\n3. Open the box.\n4. Press the red key twice.\na. one\n"
                        "b. two\nIV. four\nV. five\nWarning: hot.\nplain\nPosted in Boxes")},
        // The title block of a converted document is the page's header, and its title.
        {"html page header holding the title", QStringLiteral("title.html"),
         [](const QString& s) {
             // The header element alone does not make page furniture: this one holds the title and
             // no links, and both its lines are read.
             return writeFile(s, "<body><header id=\"title-block-header\"><h1 class=\"title\">My Title</h1>"
                                 "<p class=\"author\">Ann</p></header><p>Body.</p></body>");
         },
         QStringLiteral("My Title\nAnn\nBody.")},
        {"html site header with a heading among links", QStringLiteral("site.html"),
         [](const QString& s) {
             // Compared with the row above, the header now has a list of links beside its heading,
             // and the page has another heading after it. The header then goes as a whole, "Docs
             // v1" included.
             return writeFile(s, "<body><header><h1>Docs v1</h1><ul><li><a href=\"i.html\">Index</a></li>"
                                 "<li><a href=\"all.html\">View on one page</a></li></ul></header>"
                                 "<h1>Zlib</h1><p>Body.</p></body>");
         },
         QStringLiteral("Zlib\nBody.")},
        {"html without a charset in windows-1252", QStringLiteral("legacy.html"),
         [](const QString& s) {
             // A lone E9 before a space is not valid UTF-8, so the text cannot be taken for it,
             // and windows-1252 is expected instead. There 93 and 94 are the curly quotes and 80
             // is €.
             return writeFile(s, "<title>T</title><p>Caf\xe9 \x93quoted\x94 costs 5 \x80.</p>");
         },
         QStringLiteral("Café “quoted” costs 5 €.")},
        {"html labelled Latin-1", QStringLiteral("latin1.html"),
         [](const QString& s) {
             // In ISO-8859-1 proper, the bytes 92 and 80 are control characters. The web
             // convention reads that label as windows-1252, which turns them into the apostrophe
             // and the euro sign expected here.
             return writeFile(s,
                              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
                              "<p>It\x92s 5 \x80, na\xefve.</p>");
         },
         QStringLiteral("It’s 5 €, naïve.")},
        {"html with control characters", QStringLiteral("control.html"),
         [](const QString& s) {
             // C2 90 is the UTF-8 form of the control character U+0090. The literal is split after
             // it because the "ee" that follows would otherwise be read as more hex digits. Just
             // the control characters go: the visible "[0m" left by the escape sequence stays, and
             // the tab becomes a space.
             return writeFile(s, "<p>One\x01 two\x1b[0m\x7f thr\xc2\x90"
                                 "ee\ttab.</p>");
         },
         QStringLiteral("One two[0m three tab.")},
        {"html bullets written as text", QStringLiteral("bullets.html"),
         [](const QString& s) {
             // The bytes are UTF-8 for •, ◦ and –. A line made up of nothing but such a mark is
             // joined to the line after it, whichever elements the two came from; the dash inside
             // the last sentence shows that the mark must stand alone for this.
             return writeFile(s, "<meta charset=\"utf-8\"><div>\xe2\x80\xa2</div><div>First item</div>"
                                 "<div>\xe2\x97\xa6 </div><p>Second</p><p>\xe2\x80\x93</p><p>Third</p>"
                                 "<p>A \xe2\x80\x93 dash stays.</p>");
         },
         QStringLiteral("• First item\n◦ Second\n– Third\nA – dash stays.")},
        // Footnotes as word processors write them, their marks raised or numbered automatically.
        {"rtf footnotes", QStringLiteral("notes.rtf"),
         [](const QString& s) {
             // The first mark is numbered automatically and the second is a typed 2 right before
             // its note; both go. So does the "[1]" raised in three groups, while the exponent 6
             // stays. The escapes 01 and 07 are control characters and vanish from "Next.", and
             // the bullet alone in its paragraph joins "Item". The notes follow the body after one
             // blank line.
             return writeFile(s, "{\\rtf1\\ansi Word{\\super\\chftn}{\\*\\footnote\\chftn\\pard\\plain The "
                                 "note.} and more{\\super 2}{\\*\\footnote \\pard Second note.}.\\par Next"
                                 "\\'01\\'07.\\par\\bullet\\par Item\\par "
                                 "Alphabet (IPA){\\super [}{\\super 1}{\\super ]}. Area 10{\\super 6} km.\\par}");
         },
         QStringLiteral("Word and more.\nNext.\n• Item\nAlphabet (IPA). Area 106 km.\n\nThe note.\nSecond note.")},
        {"rtf", QStringLiteral("note.rtf"), [](const QString& s) { return writeFile(s, rtfDocument()); },
         QStringLiteral("Café costs 2 € only.\nПрivet\nBold {braces}.")},
    };
}

} // namespace

// Qt Test runs each private slot as a test and takes the rows for it from the slot of the same
// name ending in _data. One temporary folder serves the whole run and is removed with the object.
// Tests reuse names in it, so each must write its file before reading it.
class tst_Import : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Composes a path and creates nothing; the folder must exist for the caller's write to
    // succeed, as the "gone" folder in writesPlaylist shows.
    QString path(const QString& sName) const { return m_dir.filePath(sName); }

private slots:
    void extractsText_data();
    void extractsText();
    void refusesBadInput_data();
    void refusesBadInput();
    void zipBombIsRefused();
    void containerPaths_data();
    void containerPaths();
    void kindsAndNames();
    void sourceReadsAnyFile_data();
    void sourceReadsAnyFile();
    void sourceCancelsAndReports();
    void keepsHeadings_data();
    void keepsHeadings();
    void chapterLines_data();
    void chapterLines();
    void splitsChapters();
    void chapterFileNames_data();
    void chapterFileNames();
    void writesPlaylist();
};

// A row holds just an index, which spares registering the fixture type with the meta-type system.
// extractsText looks the fixture up again in a new list.
void tst_Import::extractsText_data()
{
    QTest::addColumn<int>("index");
    const QList<Fixture> all = fixtures();
    for (qsizetype i = 0; i < all.size(); ++i)
        QTest::newRow(all.at(i).pName) << int(i);
}

void tst_Import::extractsText()
{
    QFETCH(int, index);
    const Fixture fixture = fixtures().at(index);
    const QString sFile = path(fixture.sFileName);
    QVERIFY(fixture.make(sFile));
    const ImportResult result = DocumentImport::importFile(sFile);
    // Compared before the text on purpose: a failing QCOMPARE leaves the function, so a refused
    // document shows its reason in the output and not merely an empty text.
    QCOMPARE(result.sReason, QString());
    QCOMPARE(result.sText, fixture.sExpected);
}

void tst_Import::refusesBadInput_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<std::function<bool(const QString&)>>("make");
    QTest::addColumn<QString>("reason");

    using Maker = std::function<bool(const QString&)>;
    // These helpers return closures that run later, when the row is executed and this function has
    // already returned. That is why they capture their data, parts or inner maker by copy; a
    // reference would dangle by then.
    auto bytes = [](const QByteArray& data) -> Maker {
        return [data](const QString& s) { return writeFile(s, data); };
    };
    // The first half of a good fixture, as an interrupted download leaves it.
    auto truncated = [](Maker make) -> Maker {
        return [make](const QString& s) {
            // A fixture that cannot be written must fail the row here, or the halving below would
            // work on whatever an earlier row left under the same name.
            if (!make(s))
                return false;
            const QByteArray data = readFile(s);
            return writeFile(s, data.left(data.size() / 2));
        };
    };
    auto zip = [](const QList<ZipPart>& parts) -> Maker {
        return [parts](const QString& s) { return writeZip(s, parts); };
    };
    // The extra part is not in the manifest, and the rest of the book is good. The refusal thus
    // has to come from looking at the entry names, not from following a link.
    QList<ZipPart> climbing = epubParts();
    climbing << ZipPart(QStringLiteral("../x"), "outside");
    // The loop adds 10,001 empty parts, f0 to f10000, which passes the limit of 10,000 even
    // without counting the container file.
    QList<ZipPart> crowded = {{QStringLiteral("META-INF/container.xml"), kContainer}};
    for (int i = 0; i <= 10000; ++i)
        crowded << ZipPart(QStringLiteral("f%1").arg(i), QByteArray());
    // Links are resolved from the package's folder, OEBPS. The first ".." reaches the root of the
    // container and the second would leave it. The reason quotes the link as it is written in the
    // manifest.
    QList<ZipPart> escapingSpine = epubParts();
    escapingSpine[2].second =
        opf(R"(<item id="c1" href="../../etc/passwd" media-type="application/xhtml+xml"/>)",
            R"(<itemref idref="c1"/>)");
    QList<ZipPart> noContainer = epubParts();
    noContainer.removeAt(1);
    QList<ZipPart> brokenDocx = docxParts();
    // The document ends in 22 characters of closing tags, for the body and for the document.
    // Cutting 20 leaves a bare "</", so the XML stops inside a tag and the parser reports a
    // premature end, while the zip around it remains intact.
    brokenDocx[1].second.chop(20);
    QList<ZipPart> encryptedOdt = odtParts();
    // The content itself is still readable here. The encryption element on its manifest entry is
    // what must cause the refusal, so the manifest has to be consulted before the content.
    encryptedOdt[1].second =
        R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">
        <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml">
        <manifest:encryption-data manifest:checksum-type="SHA1"/></manifest:file-entry></manifest:manifest>)";

    // Shared by the truncated zip rows. A zip keeps its directory at its end, so half of one has
    // lost it but still opens with a zip signature. That sets it apart from the plain text row,
    // whose reason is that it is no zip at all.
    const QString sDamaged = QStringLiteral("It is damaged or incomplete.");
    QTest::newRow("pdf: not a PDF") << "a.pdf" << bytes("%PDF-1.4\nnothing else")
                                    << "It is damaged or it is not a PDF document.";
    QTest::newRow("pdf: truncated") << "a.pdf" << truncated([](const QString& s) { return writePaperPdf(s); })
                                    << "It is damaged or it is not a PDF document.";
    QTest::newRow("pdf: password") << "a.pdf" << bytes(encryptedPdf())
                                   << "It is protected by a password, and its text cannot be read.";
    QTest::newRow("pdf: scanned")
        << "a.pdf" << Maker(writeScannedPdf)
        << "It has no text layer (it may be a scanned document), so there is nothing to read.";
    QTest::newRow("epub: not a zip") << "a.epub" << bytes("plain text") << "It is not a zip container.";
    QTest::newRow("epub: truncated") << "a.epub" << truncated(zip(epubParts())) << sDamaged;
    QTest::newRow("epub: ../x entry")
        << "a.epub" << zip(climbing) << "It holds a part named \"../x\", which points outside the container.";
    QTest::newRow("epub: 10,001 entries") << "a.epub" << zip(crowded) << "It holds more than 10,000 parts.";
    QTest::newRow("epub: spine leaves the container")
        << "a.epub" << zip(escapingSpine)
        << "Its spine names \"../../etc/passwd\", which points outside the container.";
    QTest::newRow("epub: no container file")
        << "a.epub" << zip(noContainer)
        << "It is not an EPUB book: Its part \"META-INF/container.xml\" is missing.";
    // These eight bytes open the compound file format, which holds password-protected documents of
    // this kind as well as the older binary ones. The signature cannot tell which, so the reason
    // names both. The 504 zeros bring the file to 512 bytes.
    QTest::newRow("docx: password") << "a.docx"
                                    << bytes(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") +
                                             QByteArray(504, '\0'))
                                    << "It is protected by a password, or it is an older binary document.";
    QTest::newRow("docx: broken XML")
        << "a.docx" << zip(brokenDocx)
        << "Its part \"word/document.xml\" is damaged: Premature end of document.";
    QTest::newRow("docx: truncated") << "a.docx" << truncated(zip(docxParts())) << sDamaged;
    QTest::newRow("odt: password") << "a.odt" << zip(encryptedOdt) << "It is protected by a password.";
    QTest::newRow("odt: no content")
        << "a.odt" << zip({{QStringLiteral("mimetype"), "x"}})
        << "It is not an OpenDocument text: Its part \"content.xml\" is missing.";
    QTest::newRow("rtf: truncated") << "a.rtf"
                                    << truncated([](const QString& s) { return writeFile(s, rtfDocument()); })
                                    << "It ends before its last group closes: it is damaged or incomplete.";
    QTest::newRow("rtf: not RTF") << "a.rtf" << bytes("just text") << "It is not an RTF document.";
    // The one spine entry leads back to the package document. It must be neither followed in a
    // circle nor read for its title "Book", so the book ends up with no text and is refused for
    // that.
    QList<ZipPart> selfSpine = epubParts();
    selfSpine[2].second = opf(R"(<item id="opf" href="content.opf" media-type="application/oebps-package+xml"/>)",
                              R"(<itemref idref="opf"/>)");
    QTest::newRow("epub: its spine names its package")
        << "a.epub" << zip(selfSpine) << "The parts its package lists hold no text.";
    // The claimed count is the largest 32-bit signed integer, so the reader must not size or loop
    // by it before checking it against the pages it can reach.
    QTest::newRow("pdf: a page tree claiming 2,147,483,647 pages")
        << "a.pdf" << bytes(pdfClaimingPages(2147483647)) << "It is damaged: its list of pages cannot be read.";
}

// Many rows write to the same name, such as a.pdf or a.epub. Each maker replaces the earlier
// content, so rows stay independent and can be run singly.
void tst_Import::refusesBadInput()
{
    QFETCH(QString, fileName);
    QFETCH(std::function<bool(const QString&)>, make);
    QFETCH(QString, reason);
    const QString sFile = path(fileName);
    QVERIFY(make(sFile));
    const ImportResult result = DocumentImport::importFile(sFile);
    QCOMPARE(result.sReason, reason);
    // A refusal must be complete: a reason, ok() false and no text, so that a caller cannot end up
    // with part of a document.
    QVERIFY(!result.ok());
    QCOMPARE(result.sText, QString());
}

// A part that inflates past the limit is refused before it is unpacked: its size is declared.
void tst_Import::zipBombIsRefused()
{
    // A real file of zeros serves as the source, so that the part does not have to be held in
    // memory while the archive is made.
    const QString sZeros = path(QStringLiteral("zeros"));
    {
        // The inner block closes the file before libzip opens it by name.
        QFile zeros(sZeros);
        QVERIFY(zeros.open(QIODevice::WriteOnly));
        QVERIFY(zeros.resize(ZipArchive::kMaxPartBytes + 1)); // sparse: no disk used
    }
    const QString sFile = path(QStringLiteral("bomb.epub"));
    int iError = 0;
    zip_t* pZip = zip_open(QFile::encodeName(sFile).constData(), ZIP_CREATE | ZIP_TRUNCATE, &iError);
    QVERIFY(pZip);
    // The last argument, 0, means libzip neither copies nor frees the buffer. The bytes must stay
    // valid until zip_close reads them, which a constant of the whole program does.
    zip_source_t* pContainer =
        zip_source_buffer(pZip, kContainer.constData(), zip_uint64_t(kContainer.size()), 0);
    QVERIFY(zip_file_add(pZip, "META-INF/container.xml", pContainer, 0) >= 0);
    // From offset 0, and -1 for reading to the end of the file. Once zip_file_add succeeds, the
    // archive owns the source, so it is not freed here.
    zip_source_t* pZeros = zip_source_file(pZip, QFile::encodeName(sZeros).constData(), 0, -1);
    const zip_int64_t iIndex = zip_file_add(pZip, "OEBPS/content.opf", pZeros, 0);
    QVERIFY(iIndex >= 0);
    // Level 1 is the fastest, and still shrinks a run of zeros several hundredfold.
    QCOMPARE(zip_set_file_compression(pZip, zip_uint64_t(iIndex), ZIP_CM_DEFLATE, 1), 0);
    // libzip does its reading, compressing and writing at this point; before it, no archive exists
    // on disk. The size check that follows shows that the file is small, so its size alone cannot
    // give the bomb away.
    QCOMPARE(zip_close(pZip), 0);
    QVERIFY(QFileInfo(sFile).size() < 1024 * 1024);

    const QString sTooBig = QStringLiteral("Its part \"OEBPS/content.opf\" unpacks to more than 200 MB.");
    QCOMPARE(DocumentImport::importFile(sFile).sReason, sTooBig);

    // The same part declaring a size of 1000 bytes, in its local header and in the central
    // directory: the bytes unpacked are what counts.
    QByteArray bomb = readFile(sFile);
    const QByteArray name = "OEBPS/content.opf";
    int iPatched = 0;
    // For each kind of header: its signature, the offset of the part's name and the offset of its
    // unpacked size. In a local header the name is at 30 and the size at 22; in the central
    // directory they are at 46 and 24.
    for (const auto& [signature, iNameAt, iSizeAt] :
         {std::tuple<QByteArray, int, int>{"PK\x03\x04", 30, 22}, {"PK\x01\x02", 46, 24}}) {
        // The signature bytes may also turn up by chance or belong to the container file's entry,
        // so a match counts only if the part's name stands at the expected offset after it.
        for (qsizetype i = bomb.indexOf(signature); i >= 0; i = bomb.indexOf(signature, i + 1)) {
            if (bomb.mid(i + iNameAt, name.size()) != name)
                continue;
            // Zip numbers are little-endian on any machine. The four bytes are overwritten in
            // place, so no offset in the archive moves.
            qToLittleEndian<quint32>(1000, bomb.data() + i + iSizeAt);
            ++iPatched;
        }
    }
    // One local header and one directory entry. Any other count would mean the forgery did not
    // land as intended, and the last check would prove nothing.
    QCOMPARE(iPatched, 2);
    QVERIFY(writeFile(sFile, bomb));
    QCOMPARE(DocumentImport::importFile(sFile).sReason, sTooBig);
}

// The link is resolved against the folder of the part in "from"; an empty "from" stands for the
// container's root. From OEBPS/text/a.xhtml, "../img/b.xhtml" gives OEBPS/img/b.xhtml. Escapes are
// decoded and the fragment is cut off. An empty result means the link does not lead to a part: it
// climbs out, is absolute or is remote.
void tst_Import::containerPaths_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("part");
    QTest::newRow("beside") << "OEBPS/content.opf"
                            << "ch1.xhtml"
                            << "OEBPS/ch1.xhtml";
    QTest::newRow("below, escaped") << "OEBPS/content.opf"
                                    << "text/a%20b.xhtml#p2"
                                    << "OEBPS/text/a b.xhtml";
    QTest::newRow("up within") << "OEBPS/text/a.xhtml"
                               << "../img/b.xhtml"
                               << "OEBPS/img/b.xhtml";
    QTest::newRow("root file") << ""
                               << "OEBPS/content.opf"
                               << "OEBPS/content.opf";
    QTest::newRow("up and out") << "OEBPS/content.opf"
                                << "../../x"
                                << "";
    QTest::newRow("absolute") << "OEBPS/content.opf"
                              << "/etc/passwd"
                              << "";
    QTest::newRow("remote") << "OEBPS/content.opf"
                            << "http://example.org/x"
                            << "";
}

void tst_Import::containerPaths()
{
    QFETCH(QString, from);
    QFETCH(QString, href);
    QFETCH(QString, part);
    QCOMPARE(ZipArchive::resolve(from, href), part);
}

// The filter string lists the patterns twice, once to be shown and once to be matched, so a new
// format changes both halves. Importable is decided by the extension of the last path component,
// ignoring case, so a folder named "a.pdf" does not count.
void tst_Import::kindsAndNames()
{
    QCOMPARE(DocumentImport::filter(),
             QStringLiteral("Documents (*.pdf *.epub *.html *.htm *.xhtml *.docx *.odt *.rtf)|"
                            "*.pdf;*.epub;*.html;*.htm;*.xhtml;*.docx;*.odt;*.rtf"));
    QVERIFY(DocumentImport::isImportable(QStringLiteral("/a/Paper.PDF")));
    QVERIFY(!DocumentImport::isImportable(QStringLiteral("/a/notes.txt")));
    QVERIFY(!DocumentImport::isImportable(QStringLiteral("/a.pdf/notes")));
    // The extension is added, not exchanged, so that paper.pdf and paper.epub in one folder do not
    // get the same text file name.
    QCOMPARE(DocumentImport::textFileName(QStringLiteral("/home/u/paper.pdf")),
             QStringLiteral("/home/u/paper.pdf.txt"));
    QCOMPARE(DocumentImport::textFileName(QStringLiteral("/home/u/my.book.epub")),
             QStringLiteral("/home/u/my.book.epub.txt"));
}

void tst_Import::sourceReadsAnyFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("imported");
    QTest::addColumn<QString>("reason");

    // Line ends are normalised: the CRLF in the bytes is a single line feed in the text.
    QTest::newRow("text, UTF-8 with CRLF") << "a.txt" << QByteArray("caf\xC3\xA9\r\nend") << "café\nend" << false
                                           << QString();
    // The size of 6 is given because the bytes contain zeros; built from the bare literal, the
    // array would end after the "h". The binary row below passes its size for the same reason.
    QTest::newRow("text, UTF-16 with its mark")
        << "b.txt" << QByteArray("\xFF\xFE" "h\0i\0", 6) << "hi" << false << QString();
    QTest::newRow("text, Windows-1252") << "c" << QByteArray("na\xEFve") << "naïve" << false << QString();
    QTest::newRow("text, binary") << "d.txt" << QByteArray("a\0b", 3) << QString() << false
                                  << "It contains NUL characters and is not a plain text file.";
    // The literal is split before the "b", which is a hex digit and would otherwise become part of
    // the escape. Here a file is refused although it can be decoded, because the text could not be
    // written back unchanged.
    QTest::newRow("text, a line break the editor would add")
        << "e.txt" << QByteArray("a\xE2\x80\xA9" "b") << QString() << false
        << "It contains the character U+2029, which the editor would turn into a line break, so saving "
           "would change the file.";
    QTest::newRow("html") << "f.html" << QByteArray("<p>Hello <b>there</b></p>") << "Hello there" << true
                          << QString();
    QTest::newRow("pdf, damaged") << "g.pdf" << QByteArray("%PDF-1.4\n") << QString() << true
                                  << "It is damaged or it is not a PDF document.";
}

// One call reads a plain text file or an imported document alike, and names its caption.
void tst_Import::sourceReadsAnyFile()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, imported);
    QFETCH(QString, reason);
    const QString sFile = path(fileName);
    QVERIFY(writeFile(sFile, bytes));
    const DocumentSource::Result result = DocumentSource::read(sFile);
    QCOMPARE(result.sReason, reason);
    QCOMPARE(result.ok(), reason.isEmpty());
    QCOMPARE(result.bCancelled, false);
    QCOMPARE(result.sText, text);
    // The remaining fields are compared only for a successful read, so the "imported" value in the
    // rows that expect a reason is not checked.
    if (reason.isEmpty()) {
        QCOMPARE(result.bImported, imported);
        // An imported document is titled with the name of the text file it would become, a plain
        // text file with its own path.
        QCOMPARE(result.sTitle, imported ? DocumentImport::textFileName(sFile) : sFile);
    }
}

// Covers reads that end without text, by refusal and by cancellation, and the progress reports
// between. The two share one ImportControl, which is given a new callback halfway.
void tst_Import::sourceCancelsAndReports()
{
    // Missing, a folder, too large: a reason each.
    QVERIFY(!DocumentSource::read(path(QStringLiteral("missing.txt"))).sReason.isEmpty());
    QCOMPARE(DocumentSource::read(m_dir.path()).sReason, QStringLiteral("It is a folder, not a file."));
    const QString sHuge = path(QStringLiteral("huge.txt"));
    QVERIFY(writeFile(sHuge, "x"));
    // Grows a one-byte file to one byte past the limit instead of writing that much. The limit is
    // taken from the code, while the next line expects it to be worded as 256 MB.
    QVERIFY(QFile::resize(sHuge, DocumentSource::maxFileBytes() + 1));
    QVERIFY(DocumentSource::read(sHuge).sReason.contains(QStringLiteral("256 MB")));

    // A text of several parts reports each, in bytes, and ends at its size.
    const QString sText = path(QStringLiteral("long.txt"));
    // 3 << 20 is 3,145,728 bytes. In plain ASCII that is also the number of characters, so the
    // same figure serves for the text and for the final report.
    QVERIFY(writeFile(sText, QByteArray(3 << 20, 'a')));
    QList<std::pair<qint64, qint64>> reports;
    ImportControl control;
    control.progress = [&reports](qint64 iDone, qint64 iTotal) { reports.append({iDone, iTotal}); };
    const DocumentSource::Result read = DocumentSource::read(sText, control);
    QVERIFY(read.ok());
    QCOMPARE(read.sText.size(), 3 << 20);
    // At least two reports show that the file is read in pieces; their exact number is left open
    // so that the size of a piece may change.
    QVERIFY(reports.size() >= 2);
    QCOMPARE(reports.last(), std::make_pair(qint64(3 << 20), qint64(3 << 20)));

    // Asked to stop, a read gives neither text nor a reason: of a text file and of a PDF.
    std::atomic_bool bCancel = false;
    control.pCancel = &bCancel;
    // The first report raises the flag, so the read is stopped while under way and not before it
    // begins. This callback replaces the one that filled the list of reports.
    control.progress = [&bCancel](qint64, qint64) { bCancel = true; };
    const QString sPdf = path(QStringLiteral("paper.pdf"));
    QVERIFY(writePaperPdf(sPdf));
    for (const QString& sFile : {sText, sPdf}) {
        // The previous pass left the flag raised; without this the second read would be told to
        // stop from the outset.
        bCancel = false;
        const DocumentSource::Result result = DocumentSource::read(sFile, control);
        QVERIFY2(result.bCancelled, qPrintable(sFile));
        QVERIFY(!result.ok());
        // Cancelling is a third outcome beside success and refusal: ok() is false, but the reason
        // stays empty, so a caller has to look at bCancelled before showing an error.
        QCOMPARE(result.sReason, QString());
        QCOMPARE(result.sText, QString());
    }
}

// A row fills either the bytes or the parts; with both empty, keepsHeadings writes the paper PDF
// instead. The same fixtures as in the text tests are used, so a change to one of them can alter
// the expectations in both places.
void tst_Import::keepsHeadings_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");      // a file as it is, or
    QTest::addColumn<QList<ZipPart>>("parts"); // a container
    // "level title", in order; each starts a line of the text that begins with its title, unless
    // the title is a table of contents' own ("@" before it).
    QTest::addColumn<QStringList>("expected");
    const QList<ZipPart> none;
    QTest::newRow("epub: its table of contents") << "book.epub" << QByteArray() << epubParts()
                                                 << QStringList{"1 Chapter One"};
    QTest::newRow("epub: headings without one") << "book.epub" << QByteArray() << epubWithoutToc()
                                                << QStringList{"1 Chapter One", "2 Chapter Two"};
    QTest::newRow("epub 2: NCX titles at part starts")
        << "book.epub" << QByteArray() << epubWithNcx() << QStringList{"@1 The Start", "@1 The End"};
    QTest::newRow("docx: title and heading styles")
        << "letter.docx" << QByteArray() << docxParts() << QStringList{"1 The Title", "1 Part Two"};
    QTest::newRow("odt: outline levels") << "letter.odt" << QByteArray() << odtParts() << QStringList{"1 Heading"};
    QTest::newRow("html") << "page.html" << htmlPage() << none << QStringList{"1 Café menu"};
    QTest::newRow("html: permalinks and page furniture dropped")
        << "furniture.html" << furniturePage() << none << QStringList{"1 Real title", "2 Setup"};
    // Characters taken out of the text before a heading move it back with the text.
    QTest::newRow("html: control characters before headings")
        << "control.html" << QByteArray("<p>A\x01\x02B</p><h2>Next <i>one</i></h2><p>x</p><h3>Deep</h3><p>y</p>") << none
        << QStringList{"2 Next one", "3 Deep"};
    QTest::newRow("xhtml") << "page.xhtml" << xhtmlPage() << none << QStringList{"1 Title"};
    QTest::newRow("pdf: its outline") << "outline.pdf" << outlinePdf() << none << QStringList{"1 Chapter One", "@1 Two"};
    QTest::newRow("pdf without an outline") << "forty.pdf" << QByteArray() << none << QStringList();
}

void tst_Import::keepsHeadings()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<ZipPart>, parts);
    QFETCH(QStringList, expected);
    const QString sFile = path(fileName);
    // The last row's file name is just a name: with neither bytes nor parts the document is the
    // paper PDF, which is expected to have no headings.
    if (bytes.isEmpty() && parts.isEmpty())
        QVERIFY(writePaperPdf(sFile));
    else
        QVERIFY(parts.isEmpty() ? writeFile(sFile, bytes) : writeZip(sFile, parts));
    const DocumentSource::Result result = DocumentSource::read(sFile);
    QCOMPARE(result.sReason, QString());
    QStringList found;
    for (const TextHeading& heading : result.headings) {
        // Checked first because the two lines after it index into the text with this position.
        QVERIFY(heading.iPosition >= 0 && heading.iPosition < result.sText.size());
        QVERIFY2(heading.iPosition == 0 || result.sText.at(heading.iPosition - 1) == u'\n', qPrintable(heading.sTitle));
        // Tells a heading found in the text from a title that exists only in a table of contents.
        // In the outline PDF, "Chapter One" is the first line of its page and gives "1 Chapter
        // One", while "Two" points at a page that begins "The Second" and gives "@1 Two".
        const bool bOwnText = result.sText.sliced(heading.iPosition).startsWith(heading.sTitle);
        found << (bOwnText ? QString() : QStringLiteral("@")) + QString::number(heading.iLevel) + u' ' + heading.sTitle;
    }
    QCOMPARE(found, expected);
}

// The default pattern must match a whole line: surrounding blanks and a final full stop are
// allowed, further words are not. Numbers may be digits, Roman numerals or words.
void tst_Import::chapterLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("starts");
    QTest::newRow("Chapter 12") << "Chapter 12" << true;
    QTest::newRow("CHAPTER XII.") << "  CHAPTER XII.  " << true;
    QTest::newRow("Part Two") << "Part Two" << true;
    QTest::newRow("Chapter twenty-one") << "Chapter twenty-one" << true;
    QTest::newRow("Book 3") << "Book 3" << true;
    QTest::newRow("in a sentence") << "In chapter 12 we saw it." << false;
    QTest::newRow("a title after it") << "Chapter 12 and more" << false;
    QTest::newRow("no number") << "Chapter" << false;
    QTest::newRow("Partner 2") << "Partner 2" << false;
}

void tst_Import::chapterLines()
{
    QFETCH(QString, line);
    QFETCH(bool, starts);
    // Text is put before and after the line so that the pattern has to work line by line, and so
    // that a position of 0 cannot pass by accident.
    const QString sText = QStringLiteral("Opening words.\n") + line + QStringLiteral("\nText.\n");
    const TextHeadings headings = ChapterSplit::headingsFromPattern(sText, ChapterSplit::defaultPattern());
    QCOMPARE(headings.size(), starts ? 1 : 0);
    if (starts) {
        QCOMPARE(headings.first().sTitle, line.simplified());
        // The heading starts at its first visible character, not at the start of the line. The
        // opening line takes 15 characters, so for "  CHAPTER XII.  " the position is 17.
        QCOMPARE(headings.first().iPosition, sText.indexOf(line.trimmed()));
    }

    // A pattern the engine refuses says why; none is found with it.
    QVERIFY(ChapterSplit::patternError(ChapterSplit::defaultPattern()).isEmpty());
    QVERIFY(!ChapterSplit::patternError(QStringLiteral("Chapter (")).isEmpty());
    // An empty pattern counts as an error too, although a regular expression engine would accept
    // it and match everywhere.
    QVERIFY(!ChapterSplit::patternError(QString()).isEmpty());
    QVERIFY(ChapterSplit::headingsFromPattern(sText, QStringLiteral("Chapter (")).isEmpty());
    QCOMPARE(ChapterSplit::headingsFromPattern(sText, QStringLiteral("Text\\.")).size(), 1);
}

// In this text "Chapter 1" is at 9 and "Chapter 2" at 24, of 38 characters. The three chapters are
// therefore 0 to 9, 9 to 24 and 24 to 38, each end being exclusive. The level 3 heading at 19
// makes no cut, while level 2 does.
void tst_Import::splitsChapters()
{
    const QString sText = QStringLiteral("My Book\n\nChapter 1\nOne.\nChapter 2\nTwo.");
    const qsizetype iOne = sText.indexOf(u"Chapter 1");
    const qsizetype iTwo = sText.indexOf(u"Chapter 2");
    // The words before the first chapter are a file of their own; deeper headings stay inside.
    QList<ChapterSplit::Chapter> chapters =
        ChapterSplit::split(sText, {{iOne, QStringLiteral("Chapter 1"), 1},
                                    {iOne + 10, QStringLiteral("Section"), 3},
                                    {iTwo, QStringLiteral("Chapter 2"), 2}});
    QCOMPARE(chapters.size(), 3);
    QCOMPARE(chapters.at(0).sTitle, ChapterSplit::openingTitle());
    QCOMPARE(sText.mid(chapters.at(0).iStart, chapters.at(0).iEnd - chapters.at(0).iStart), QStringLiteral("My Book\n\n"));
    QCOMPARE(sText.mid(chapters.at(1).iStart, chapters.at(1).iEnd - chapters.at(1).iStart),
             QStringLiteral("Chapter 1\nOne.\n"));
    QCOMPARE(chapters.at(2).iEnd, sText.size());
    // Every character is in exactly one chapter.
    for (qsizetype i = 1; i < chapters.size(); ++i)
        QCOMPARE(chapters.at(i).iStart, chapters.at(i - 1).iEnd);

    // Only blank text before the first: no opening file. No headings: no chapters.
    chapters = ChapterSplit::split(QStringLiteral("\n Chapter 1\nx"), {{2, QStringLiteral("Chapter 1"), 1}});
    // The line break and the space before the heading belong to no chapter here, as the start of 2
    // shows; blank text is dropped, not turned into an opening file.
    QCOMPARE(chapters.size(), 1);
    QCOMPARE(chapters.first().iStart, 2);
    QVERIFY(ChapterSplit::split(sText, {}).isEmpty());
    // With no heading high enough to cut at, the result is empty, and not a single opening chapter
    // that holds the whole text.
    QVERIFY(ChapterSplit::split(sText, {{iOne, QStringLiteral("Deep"), 3}}).isEmpty());
}

// The number is padded to two digits, or to as many as the count has: 7 of 120 becomes 007, so
// that sorting by name keeps the order of the chapters.
void tst_Import::chapterFileNames_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Book" << 1 << 12 << "Chapter One" << "Book - 01 - Chapter One.mp3";
    QTest::newRow("three digits past 99") << "Book" << 7 << 120 << "X" << "Book - 007 - X.mp3";
    // Slashes become hyphens and control characters become spaces. The literal is split before the
    // "E" because that is a hex digit and would be taken into the escape.
    QTest::newRow("slashes and control characters")
        << "Book" << 2 << 2 << "A/B\\C\tD\x01" "E" << "Book - 02 - A-B-C D E.mp3";
    // Leading dots go, since they would hide the file on Unix. A title of nothing but dots is
    // empty after that, and its separator is dropped along with it.
    QTest::newRow("leading dots") << "..Book" << 1 << 1 << "..." << "Book - 01.mp3";
    QTest::newRow("no title") << "Book" << 3 << 3 << " " << "Book - 03.mp3";
    QTest::newRow("no book name") << "" << 1 << 1 << "T" << "Book - 01 - T.mp3";
}

void tst_Import::chapterFileNames()
{
    QFETCH(QString, book);
    QFETCH(int, number);
    QFETCH(int, count);
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(ChapterSplit::fileName(book, number, count, title, QStringLiteral("mp3")), expected);

    // However long the title, the name stays within what file systems take, cut at a character.
    const QString sLong = QString(QStringLiteral("é😀")).repeated(200);
    const QString sName = ChapterSplit::fileName(sLong, 1, 1, sLong, QStringLiteral("flac"));
    // The limit is in bytes of UTF-8, not in characters, because that is how common file systems
    // count the 255 they allow for a name.
    QVERIFY(sName.toUtf8().size() <= 255);
    QVERIFY(!sName.toUtf8().isEmpty());
    // A surrogate cut from its partner cannot be encoded and would come back as a replacement
    // character, so the round trip would differ.
    QCOMPARE(QString::fromUtf8(sName.toUtf8()), sName); // no half surrogate pair
}

// The second entry has a length of -1, which stands for unknown in this format, and a title with a
// line break. The format is read line by line, so the break must become a space, or "lines" would
// be taken for a file name.
void tst_Import::writesPlaylist()
{
    const QString sFile = path(QStringLiteral("Book.m3u"));
    QString sError;
    QVERIFY(ChapterSplit::writePlaylist(sFile,
                                        {{QStringLiteral("Book - 01 - Café.mp3"), QStringLiteral("Café"), 61},
                                         {QStringLiteral("Book - 02 - B.mp3"), QStringLiteral("Two\nlines"), -1}},
                                        sError));
    QCOMPARE(readFile(sFile), QByteArray("#EXTM3U\n#EXTINF:61,Caf\xC3\xA9\nBook - 01 - Caf\xC3\xA9.mp3\n"
                                         "#EXTINF:-1,Two lines\nBook - 02 - B.mp3\n"));
    // Into a folder that is not there: a reason, and no file.
    const QString sMissing = path(QStringLiteral("gone/Book.m3u"));
    QVERIFY(!ChapterSplit::writePlaylist(sMissing, {}, sError));
    QVERIFY(sError.contains(sMissing));
    QVERIFY(!QFileInfo::exists(sMissing));
}

// Supplies main(). The moc output is included after it because the test class, with its Q_OBJECT
// macro, is declared in a source file and not in a header.
QTEST_MAIN(tst_Import)
#include "tst_import.moc"
