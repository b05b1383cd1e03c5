#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

// Turns the words of a PDF's pages, with their positions, into text as a person would read it
// aloud: the lines of a paragraph joined, words hyphenated at a line end made whole, running headers,
// footers and page numbers left out, dot leaders of a table of contents, list bullets and footnote
// marks dropped, and each footnote read after the paragraph that calls it.
//
// Pages are read one by one with readPage(), which touches nothing shared (several threads may read
// pages at once); text() then lays out the whole document, for what only shows across pages.
class PdfLayout
{
public:
    // A word of a page's text layer, in points from the page's top left corner.
    struct Word
    {
        QString sText;
        QRectF box;
        bool bSpaceAfter = true;
        // The boxes of its characters, given only where a raised mark may end the word (its last
        // character a digit or a note sign); empty otherwise.
        std::vector<QRectF> chars;
    };
    // A page's words line by line, in the reading order of the text layer.
    using WordLines = std::vector<std::vector<Word>>;

    struct Line
    {
        QString sText;
        QRectF box;
        qreal rHeight = 0;      // the size of its type: the middle height of its words
        qreal rTextLeft = 0;    // where its text starts after a list bullet or number
        qreal rFirstWord = 0;   // the width of its first word
        qreal rColumnRight = 0; // where its column ends
        bool bParagraphStart = false;
        bool bItem = false;     // starts a list item
        bool bTocEntry = false; // a table of contents entry, its dot leaders and page number dropped
        QString sLabel;         // the raised mark it starts with: a footnote's own number
        QStringList asMarks;    // footnote marks taken out of it
        QStringList asNotes;    // the footnotes it calls, read after its paragraph
    };
    using Page = std::vector<Line>;

    static Page readPage(const WordLines& words);
    // pPageStarts, given, receives for each page the text's size before any of that page's text.
    static QString text(std::vector<Page> pages, std::vector<qsizetype>* pPageStarts = nullptr);

private:
    static void dropRunningLines(std::vector<Page>& pages);
};
