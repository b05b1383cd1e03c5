#pragma once

#include "ImportText.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The attributes the element rules look at, however the parser spells them.
struct MarkupAttributes
{
    QString sRole;
    QString sClass;
    QString sHref;
    QString sEpubType;
    QString sAlt;
    QString sStart; // of an <ol>
    QString sValue; // of an <li>
    QString sType;  // an <ol>'s numbering: 1, a, A, i, I
    bool bAriaHidden = false;
    bool bReversed = false;

    // `name` as written in the markup, prefix included ("epub:type").
    void set(QStringView name, QStringView value);
};

// The text of (X)HTML in reading order: headings and paragraphs become lines, a heading starts a
// new section, and scripts, styles, navigation and other content no reader of the page hears are
// dropped: the page's own header and footer, skip-links, heading permalinks, footnote marks and
// their back-links. Ordered list items are read with their numbers, and an image inside a
// sentence by its alternative text.
class MarkupText
{
public:
    explicit MarkupText(ImportText& text) : m_text(text) {}

    // Whether headings are kept beside the text as where chapters start (on unless the caller
    // knows them otherwise, as a book's table of contents).
    void setKeepHeadings(bool bKeep) { m_bKeepHeadings = bKeep; }
    // An XHTML part (EPUB, .xhtml); false when it is no well-formed XML, with nothing added.
    bool addXhtml(const QByteArray& data);
    // An HTML page, tag soup included; `sText` is the page already decoded.
    void addHtml(const QString& sText);

    // The element rules, for whichever parser walks the tree. Names are lower-case local names.
    void startElement(QStringView name, const MarkupAttributes& attributes);
    void endElement(QStringView name);
    void characters(QStringView text);

private:
    // An open element whose text may still be taken back, or which counts something for those
    // around it.
    struct Frame
    {
        enum class Kind { Plain, Link, Sup, PageBox, List, Heading };
        Kind eKind = Kind::Plain;
        ImportText::Mark mark;    // before the element's own text (and, for a block, its break)
        bool bSectioning = false; // article, section, main...: a header inside is not the page's
        // A link
        bool bFragment = false; // points inside the page
        bool bNoteHint = false; // its class or target names a note
        bool bNoteRef = false;  // marked a note reference by its role
        bool bBackLink = false; // marked a back-link by its role
        bool bHoldsSup = false;
        // A superscript
        bool bHoldsFragmentLink = false;
        // The page's header or footer
        bool bHeading = false;
        bool bNavigation = false;
        qsizetype iLinkChars = 0;
        qsizetype iHeadingChars = 0;
        // An ordered list
        bool bNumbered = false;
        int iNext = 1;
        int iStep = 1;
        QChar cType = u'1';
    };

    void reset();
    void beforeWords();
    void breakLine();
    void breakSection();
    void settleImage();
    void dropSince(const ImportText::Mark& mark);
    Frame* innermost(Frame::Kind eKind);
    void startListItem(const MarkupAttributes& attributes);
    void endFrame(QStringView name, Frame& frame);

    ImportText& m_text;
    int m_iSkipDepth = 0;       // inside dropped content
    int m_iPreDepth = 0;        // inside preformatted text
    int m_iSectioningDepth = 0; // inside an article, a section...
    int m_iHeadingDepth = 0;
    std::vector<Frame> m_frames; // one per open element outside dropped content
    QString m_sItemNumber;       // said before the next words, which start a numbered item
    bool m_bKeepHeadings = true;
    bool m_bAfterDrop = false;   // a mark was taken out after the last words
    // Alternative text of images read so far on a line that holds nothing else: taken back if the
    // line ends so.
    bool m_bImageOnly = false;
    ImportText::Mark m_imageMark;
};

// The encoding of an HTML page: its byte-order mark, its declared charset, or else UTF-8 when its
// bytes are UTF-8 and windows-1252 when they are not, as browsers read it.
QString decodeHtml(const QByteArray& data);
