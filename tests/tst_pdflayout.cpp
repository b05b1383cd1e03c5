// How PDF pages become text to listen to: made-up pages of positioned words for each rule of the
// layout, and real PDFs drawn at run time and read through poppler.

#include "ImportFixtures.h"
#include "PdfLayout.h"
#include "PdfReader.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ImportFixtures;

namespace {

using WordLine = std::vector<PdfLayout::Word>;

constexpr qreal kLeft = 50;
constexpr qreal kRight = 350;

// A line of words in type of the given height, its left end at x and its top at y; a character is
// half the height wide. Justified, the words spread to the right margin.
WordLine wordLine(const QString& sText, qreal rY, qreal rX = kLeft, qreal rHeight = 10,
                  bool bJustified = false)
{
    // Empty parts are skipped so that doubled spaces make no words of zero width; an empty text
    // gives an empty line.
    const QStringList asWords = sText.split(u' ', Qt::SkipEmptyParts);
    const qreal rChar = rHeight / 2;
    qreal rLetters = 0;
    for (const QString& sWord : asWords)
        rLetters += rChar * qreal(sWord.size());
    // The space left over is shared among the gaps between words. Nine words of 44 letters in type
    // of height 10 take 220 of the 300 points, so each of the 8 gaps is 10 wide. A single word has
    // no gap to share it, and the size check keeps the division from being by zero.
    const qreal rGap =
        bJustified && asWords.size() > 1 ? (kRight - rX - rLetters) / qreal(asWords.size() - 1) : rChar;
    WordLine line;
    qreal rAt = rX;
    for (const QString& sWord : asWords) {
        const qreal rWidth = rChar * qreal(sWord.size());
        // Each word is marked as followed by a space and carries no character boxes; tests that
        // need a raised mark or a missing space set those themselves.
        line.push_back({sWord, QRectF(rAt, rY, rWidth, rHeight), true, {}});
        rAt += rWidth + rGap;
    }
    return line;
}

// A paragraph set at a line spacing of 12 points from y: every line but its last justified.
std::vector<WordLine> paragraph(const QStringList& asLines, qreal rY, qreal rX = kLeft)
{
    std::vector<WordLine> lines;
    // The last line stays ragged, so a paragraph of one line is never justified. With type 10 high
    // and a step of 12, lines stand 2 points apart.
    for (qsizetype i = 0; i < asLines.size(); ++i)
        lines.push_back(wordLine(asLines.at(i), rY + 12 * qreal(i), rX, 10, i + 1 < asLines.size()));
    return lines;
}

// Positions are copied as they are, not moved down, so the caller has to choose tops that lie
// below what the page already holds.
void append(std::vector<WordLine>& page, const std::vector<WordLine>& more)
{
    page.insert(page.end(), more.begin(), more.end());
}

// Pages are read one by one, but the text is made from them together: running lines and words
// broken over a page show only when pages are compared.
QString layout(const std::vector<PdfLayout::WordLines>& pages)
{
    std::vector<PdfLayout::Page> read;
    for (const PdfLayout::WordLines& page : pages)
        read.push_back(PdfLayout::readPage(page));
    return PdfLayout::text(std::move(read));
}

// A raised mark glued to the end of a word, as the text layer gives it: one word whose last
// characters are smaller and stand higher.
PdfLayout::Word markedWord(const QString& sWord, const QString& sMark, qreal rX, qreal rY)
{
    // For "4.18" with the mark "1" at x 250 and y 100, the word's letters fill 250 to 270 and the
    // mark 270 to 273.5, its top at 98. The two texts together must not be empty, since the box is
    // built from the first and last character.
    PdfLayout::Word word;
    word.sText = sWord + sMark;
    for (qsizetype i = 0; i < sWord.size(); ++i)
        word.chars.push_back(QRectF(rX + 5 * qreal(i), rY, 5, 10));
    for (qsizetype i = 0; i < sMark.size(); ++i)
        word.chars.push_back(QRectF(rX + 5 * qreal(sWord.size()) + 3.5 * qreal(i), rY - 2, 3.5, 6.5));
    // Uniting the two end characters is enough: they hold the left and right ends, and the raised
    // last one the highest top. In the example the box runs from 98 to 110, so it is taller than a
    // plain word's.
    word.box = word.chars.front().united(word.chars.back());
    return word;
}

} // namespace

using PageWords = std::vector<WordLine>;
// QTest carries test data as meta-types, so the page type is declared before addColumn and QFETCH
// use it. The macro has to stand outside any namespace, which is why the alias does too.
Q_DECLARE_METATYPE(PageWords)

class tst_PdfLayout : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs each private slot as a test of its own. The class has no fields, so no test
    // depends on another having run.
    void runningLines();
    void changingHeaders();
    // A slot ending in _data is not a test: QTest calls it first to fill the table, then runs the
    // slot of the same name once for each row.
    void paragraphs_data();
    void paragraphs();
    void hyphens_data();
    void hyphens();
    void contentsAndItems();
    void footnotes();
    void headingAtPageTop();
    void realPdf();
};

// Headers that change with the chapter, alternate between left and right pages, and page numbers
// all go; a title in larger type on the first page, and a line found where headers stand but only
// once, stay.
void tst_PdfLayout::runningLines()
{
    std::vector<PdfLayout::WordLines> pages;
    QStringList asExpected;
    for (int i = 1; i <= 8; ++i) {
        PdfLayout::WordLines page;
        // Page 5 gets "5 Chapter 2: Commands" and page 6 "Manual 5.4 6": the number leads on one
        // side and trails on the other, so headers match only once their numbers are set aside and
        // pages of the same side are compared.
        const QString sHeader = i == 3 ? QStringLiteral("A line said once")
                                : i % 2 == 0
                                    ? QStringLiteral("Manual 5.4 %1").arg(i)
                                    : QStringLiteral("%1 Chapter %2: Commands").arg(i).arg(i < 5 ? 1 : 2);
        if (i == 1) {
            // These are the words of the even pages' header without the number, at the same top.
            // The height of 18 against 10 is what marks the line as a title.
            page.push_back(wordLine(QStringLiteral("Manual 5.4"), 20, kLeft, 18));
        } else {
            page.push_back(wordLine(sHeader, 20));
        }
        // The numbers are spelled out so that body lines differ from page to page in a word and
        // not just in a digit, as the running lines do. The table needs one entry for each page of
        // the loop.
        static const char* const kNames[] = {"one", "two", "three", "four", "five", "six", "seven", "eight"};
        const QString sFull =
            QStringLiteral("Text of page %1 runs over a whole line and").arg(QLatin1String(kNames[i - 1]));
        append(page, paragraph({sFull, QStringLiteral("then ends.")}, 60));
        const QString sBody = sFull + QStringLiteral(" then ends.");
        // The pages' texts are later joined by line breaks, which fits because each body ends its
        // sentence: no paragraph runs over a page break here.
        asExpected << (i == 1   ? QStringLiteral("Manual 5.4\n")
                       : i == 3 ? sHeader + u'\n'
                                : QString()) +
                          sBody;
        // The number stands alone near the middle of the column, far below the body, whose last
        // line is at 72.
        page.push_back(wordLine(QString::number(i), 500, 190));
        pages.push_back(page);
    }
    QCOMPARE(layout(pages), asExpected.join(u'\n'));
}

// Headers that change from page to page: a reference manual's names the entry beside the page's
// number, a book's names the chapter and then the section. Both go; what stands right under them on
// some pages (an entry's "Arguments") and the body stay.
void tst_PdfLayout::changingHeaders()
{
    // One entry for each of the twelve pages, so that no header's word comes back: what the
    // headers share is their place and a number that rises with the page.
    static const char* const kEntries[] = {"abbreviate", "agrep", "all",   "any",   "aperm",  "apply",
                                           "args",       "array", "arrows", "asin", "assign", "attach"};
    std::vector<PdfLayout::WordLines> entryPages;
    std::vector<PdfLayout::WordLines> chapterPages;
    QStringList asEntryText;
    QStringList asChapterText;
    for (int i = 0; i < 12; ++i) {
        const QString sBody = QStringLiteral("The body says what %1 does.").arg(QLatin1String(kEntries[i]));
        PdfLayout::WordLines entry;
        // Pages are numbered from 7 on, after front matter.
        entry.push_back(wordLine(QStringLiteral("%1 %2").arg(QLatin1String(kEntries[i])).arg(i + 7), 20));
        // This is true for pages 0, 4 and 8. The line thus repeats word for word at one height on
        // three of twelve pages, directly under the header, and still has to stay: repeating in
        // place is not enough to make a running line.
        const bool bArguments = i % 4 == 0;
        if (bArguments)
            entry.push_back(wordLine(QStringLiteral("Arguments"), 45));
        append(entry, paragraph({sBody, QStringLiteral("More of it.")}, 70));
        entryPages.push_back(entry);
        // The body's first line is spread to the margin and the second joins it with a space; the
        // expected text has neither the entry's name nor its number in front.
        asEntryText << (bArguments ? QStringLiteral("Arguments\n") : QString()) + sBody +
                           QStringLiteral(" More of it.");

        PdfLayout::WordLines chapter;
        // One argument fills both places, so the first page reads "CHAPTER 3. CHOOSING A DEBIAN
        // 3.1. QUESTION NUMBER 1". Here the number changes inside the line as well as at its end,
        // and the page's own number stands at the foot.
        chapter.push_back(
            wordLine(QStringLiteral("CHAPTER 3. CHOOSING A DEBIAN 3.%1. QUESTION NUMBER %1").arg(i + 1), 20));
        append(chapter, paragraph({sBody, QStringLiteral("More of it.")}, 60));
        chapter.push_back(wordLine(QString::number(i + 1), 500, 190));
        chapterPages.push_back(chapter);
        asChapterText << sBody + QStringLiteral(" More of it.");
    }
    QCOMPARE(layout(entryPages), asEntryText.join(u'\n'));
    QCOMPARE(layout(chapterPages), asChapterText.join(u'\n'));
}

void tst_PdfLayout::paragraphs_data()
{
    // The columns have to be added before the first row, with the same names and types that
    // paragraphs() fetches.
    QTest::addColumn<PageWords>("page");
    QTest::addColumn<QString>("sExpected");

    // The first line has 13 letters and is spread over the column, which leaves gaps of 117.5
    // points between its words. Such gaps must not break the line up, and a line that reaches the
    // margin goes on in the next.
    QTest::newRow("wrapped lines join")
        << paragraph({QStringLiteral("the same Python"), QStringLiteral("version 3.5 is used.")}, 100)
        << QStringLiteral("the same Python version 3.5 is used.");
    {
        std::vector<WordLine> page = paragraph(
            {QStringLiteral("One paragraph goes on and on over"), QStringLiteral("two lines.")}, 100);
        // The last line above is at 112, so this one comes 18 points further down instead of 12.
        append(page, paragraph({QStringLiteral("After a gap, another.")}, 130));
        QTest::newRow("vertical gap") << page
                                      << QStringLiteral("One paragraph goes on and on over two lines.\n"
                                                        "After a gap, another.");
    }
    {
        // The lines keep a step of 12 throughout, and the first paragraph ends without a full
        // stop, so the indent of 15 points is the sign that a new one starts.
        std::vector<WordLine> page = paragraph({QStringLiteral("The first paragraph ends here at the line's"),
                                                QStringLiteral("full width and not with a period and then")},
                                               100);
        append(page,
               paragraph({QStringLiteral("an indented line starts the next one"), QStringLiteral("here.")},
                         124, kLeft + 15));
        // paragraph() set both lines at the indent. The second is replaced by one at the left
        // margin, so that just the first line of the new paragraph is indented.
        page.back() = wordLine(QStringLiteral("here."), 136);
        QTest::newRow("indent") << page
                                << QStringLiteral(
                                       "The first paragraph ends here at the line's full width and not "
                                       "with a period and then\nan indented line starts the next one here.");
    }
    {
        // A paragraph whose lines stand as far apart as paragraphs do (taller type in one of them):
        // the spacing alone would part the word.
        std::vector<WordLine> page = paragraph({QStringLiteral("The first paragraph runs over the whole line to"),
                                                QStringLiteral("the end of the line and then once more to"),
                                                QStringLiteral("its end.")},
                                               100);
        // The tops are 100, 112, 124, 142 and 160. Both steps of 18 look like a paragraph's gap:
        // the first is one, but the second falls inside "coer-" and "cion", so the hyphen at the
        // end of a full line has to outweigh the spacing.
        page.push_back(wordLine(QStringLiteral("A second one keeps the selected elements after coer-"), 142, kLeft,
                                10, true));
        page.push_back(wordLine(QStringLiteral("cion, and no other attributes."), 160));
        QTest::newRow("a word broken at the line end goes on")
            << page
            << QStringLiteral("The first paragraph runs over the whole line to the end of the line and then once "
                              "more to its end.\n"
                              "A second one keeps the selected elements after coercion, and no other attributes.");
    }
    {
        // The line ends at x 105, far from the margin, and closes with a full stop. The next
        // follows at the usual step and the same left edge, so neither a gap nor an indent helps
        // to part them.
        std::vector<WordLine> page = paragraph({QStringLiteral("Ends short.")}, 100);
        page.push_back(
            wordLine(QStringLiteral("Averyveryveryverylongwordthatwouldnotfitafterit and more"), 112));
        QTest::newRow("short line ending a sentence")
            << page
            << QStringLiteral("Ends short.\nAveryveryveryverylongwordthatwouldnotfitafterit and more");
    }
    {
        std::vector<WordLine> page;
        // The heading is spread to the margin and ends at 114, one point above the body. It is
        // neither short nor set apart, which leaves the height of 14 against 10 to tell them
        // apart.
        page.push_back(wordLine(QStringLiteral("Heading in larger type"), 100, kLeft, 14, true));
        append(page, paragraph({QStringLiteral("body text right under it")}, 115));
        QTest::newRow("type size") << page
                                   << QStringLiteral("Heading in larger type\nbody text right under it");
    }
    {
        // This page is filled here, but its row is added at the end of the block, after three
        // other rows that have pages of their own.
        std::vector<WordLine> page = paragraph({QStringLiteral("Bullets are not read as words:")}, 100);
        // The bullet takes x 50 to 55 and the item's words are added to the same line from x 60.
        // The next line begins at 60 too, under the text and not under the bullet, and must not be
        // taken for an indented paragraph.
        page.push_back(wordLine(QStringLiteral("\u2022"), 112));
        for (const PdfLayout::Word& word : wordLine(
                 QStringLiteral("the first item runs over more than one line of"), 112, kLeft + 10, 10, true))
            page.back().push_back(word);
        page.push_back(wordLine(QStringLiteral("text, aligned after the bullet,"), 124, kLeft + 10));
        // A bullet the text layer set on a line of its own.
        page.push_back(wordLine(QStringLiteral("\u25E6"), 136));
        // It has the same top as the bullet before it but is a separate line, so the two have to
        // be brought together by position. The bullet leaves no empty line in the text.
        page.push_back(wordLine(QStringLiteral("the second item."), 136, kLeft + 10));
        std::vector<WordLine> heading;
        // The number ends at x 65 and the title starts at 75, as does its second line. The layout
        // is that of a bulleted item, but the number is text and is kept.
        heading.push_back(wordLine(QStringLiteral("2.7"), 100));
        for (const PdfLayout::Word& word :
             wordLine(QStringLiteral("Index vectors; selecting and modifying subsets of a data"), 100,
                      kLeft + 25, 10, true))
            heading.back().push_back(word);
        heading.push_back(wordLine(QStringLiteral("set"), 112, kLeft + 25));
        QTest::newRow("a heading's title hangs after its number")
            << heading << QStringLiteral("2.7 Index vectors; selecting and modifying subsets of a data set");
        std::vector<WordLine> unmapped;
        // U+0088 is a control character and not a bullet sign, so it cannot be known as one by its
        // character alone; it stands where a bullet would, with the text hanging after it, and has
        // to go.
        unmapped.push_back(wordLine(QStringLiteral("\u0088"), 100));
        for (const PdfLayout::Word& word :
             wordLine(QStringLiteral("Previous commands can be run again by their number. For"), 100,
                      kLeft + 10, 10, true))
            unmapped.back().push_back(word);
        unmapped.push_back(wordLine(QStringLiteral("example, history !5 runs the fifth."), 112, kLeft + 10));
        QTest::newRow("a bullet that comes as a control character")
            << unmapped
            << QStringLiteral("Previous commands can be run again by their number. For example, history !5 "
                              "runs the fifth.");
        // The term ends at x 95 and the description starts at 120, a gap of 25 where words are
        // normally 5 apart. The second line hangs 70 points in from the term, far more than an
        // indent, and still goes on with the sentence.
        std::vector<WordLine> term = {wordLine(QStringLiteral("-n nchars"), 100)};
        for (const PdfLayout::Word& word :
             wordLine(QStringLiteral("read returns after reading nchars characters rather"), 100, kLeft + 70,
                      10, true))
            term.back().push_back(word);
        term.push_back(wordLine(QStringLiteral("than waiting for a line."), 112, kLeft + 70));
        QTest::newRow("a term's description hangs after a gap")
            << term
            << QStringLiteral(
                   "-n nchars read returns after reading nchars characters rather than waiting for a line.");
        QTest::newRow("bullets") << page
                                 << QStringLiteral(
                                        "Bullets are not read as words:\nthe first item runs over more than "
                                        "one line of text, aligned after the bullet,\nthe second item.");
    }
}

void tst_PdfLayout::paragraphs()
{
    QFETCH(PageWords, page);
    QFETCH(QString, sExpected);
    // The document is a single page, so the result rests on that page's own lines, with no other
    // page to compare them with.
    QCOMPARE(layout({page}), sExpected);
}

void tst_PdfLayout::hyphens_data()
{
    QTest::addColumn<QString>("sHead");
    QTest::addColumn<QString>("sTail");
    QTest::addColumn<QString>("sElsewhere");
    QTest::addColumn<QString>("sExpected");

    // sHead ends a full line, sTail opens the next, and sElsewhere is a separate paragraph that
    // may show how the document writes the word. This row has no such evidence, so the small
    // letter after the hyphen decides.
    QTest::newRow("lowercase goes on: joined") << "coer-"
                                               << "cion rules."
                                               << ""
                                               << "coercion rules.";
    // "cion" and "compiled" both start with a small letter, so evidence in the document has to
    // come before the rule for small letters.
    QTest::newRow("written with a hyphen elsewhere: kept") << "byte-"
                                                           << "compiled files."
                                                           << "Any byte-compiled file."
                                                           << "byte-compiled files.";
    // The other way round: a capital would keep the hyphen, as in the next row, but the whole word
    // found elsewhere removes it.
    QTest::newRow("written whole elsewhere: joined") << "Post-"
                                                     << "Script output."
                                                     << "A PostScript file."
                                                     << "PostScript output.";
    QTest::newRow("a capital goes on, no evidence: kept") << "Emacs-"
                                                          << "Lisp code."
                                                          << ""
                                                          << "Emacs-Lisp code.";
}

// A word split at a line end and one split over a page break, decided from the document itself.
void tst_PdfLayout::hyphens()
{
    QFETCH(QString, sHead);
    QFETCH(QString, sTail);
    QFETCH(QString, sElsewhere);
    QFETCH(QString, sExpected);
    // With "coer-" the line has 48 letters in 15 words, 240 points, so the gaps shrink to about
    // 4.3 for it to end exactly at the margin. The split word has to be the last thing on a full
    // line.
    const QString sFirst =
        QStringLiteral("Here the words run to the end of the line and at its end ") + sHead;
    const QString sPrefix = QStringLiteral("Here the words run to the end of the line and at its end ");
    // The halves are at 100 and 112, and the evidence at 140, far enough down to be a paragraph of
    // its own.
    std::vector<WordLine> onePage = paragraph({sFirst, sTail}, 100);
    if (!sElsewhere.isEmpty())
        append(onePage, paragraph({sElsewhere}, 140));
    // The evidence is part of the page and is read as well, so it belongs in the expected text
    // after the joined word.
    const QString sOwn = sElsewhere.isEmpty() ? QString() : u'\n' + sElsewhere;
    QCOMPARE(layout({onePage}), sPrefix + sExpected + sOwn);

    // Over a page break, with a running header between.
    std::vector<WordLine> first = {wordLine(QStringLiteral("Top line of the page."), 100),
                                   wordLine(sFirst, 112, kLeft, 10, true)};
    // The second half opens this page, and the evidence comes after it. Whether the hyphen stays
    // can thus be settled only once the later page has been read.
    std::vector<WordLine> second = paragraph({sTail}, 100);
    if (!sElsewhere.isEmpty())
        append(second, paragraph({sElsewhere}, 140));
    QCOMPARE(layout({first, second}), QStringLiteral("Top line of the page.\n") + sPrefix + sExpected + sOwn);
}

// Dot leaders and their page numbers go, each contents entry its own line; a numbered item starts
// a line of its own.
void tst_PdfLayout::contentsAndItems()
{
    std::vector<WordLine> page;
    // Each dot is a word of its own here, spread out with the rest. The leading "1" is kept as the
    // entry's number, while the "1" after the dots goes.
    page.push_back(wordLine(QStringLiteral("1 Introduction . . . . . . . . . . 1"), 100, kLeft, 10, true));
    page.push_back(
        wordLine(QStringLiteral("1.1 The R environment . . . . . . . 2"), 112, kLeft + 10, 10, true));
    // Here the dots are glued to "software", so they have to be cut from inside a word, and the
    // page number is a Roman one.
    page.push_back(wordLine(QStringLiteral("1.2 Related software.......... iv"), 124, kLeft + 10, 10, true));
    page.push_back(
        wordLine(QStringLiteral("Steps to take are as follows, all of them in"), 150, kLeft, 10, true));
    // This short line goes on with the sentence above, though the numbered lines under it, at the
    // same step and left edge, each start anew. Their numbers stay in the text, unlike bullets.
    page.push_back(wordLine(QStringLiteral("turn:"), 162));
    page.push_back(wordLine(QStringLiteral("1. Read it."), 174));
    page.push_back(wordLine(QStringLiteral("2. Hear it."), 186));
    QCOMPARE(layout({page}),
             QStringLiteral("1 Introduction\n1.1 The R environment\n1.2 Related software\n"
                            "Steps to take are as follows, all of them in turn:\n1. Read it.\n"
                            "2. Hear it."));
}

// A raised mark glued to its word, or set apart by the text layer, leaves the sentence; the note it
// calls is read after the paragraph, not where the page sets it.
void tst_PdfLayout::footnotes()
{
    std::vector<WordLine> page;
    WordLine first = wordLine(QStringLiteral("It needs kernel >="), 100, kLeft, 10, true);
    // The words added after this one make the line go on, so the space between ">=" and "4.18" has
    // to be there for the expected text.
    first.back().bSpaceAfter = true;
    // The word's text is "4.181"; only the boxes of its characters tell that the last "1" is a
    // mark and not a digit of the version.
    first.push_back(markedWord(QStringLiteral("4.18"), QStringLiteral("1"), 250, 100));
    first.back().bSpaceAfter = true;
    first.push_back({QStringLiteral("and"), QRectF(300, 100, 15, 10), true, {}});
    first.push_back({QStringLiteral("GCC"), QRectF(320, 100, 15, 10), true, {}});
    page.push_back(first);
    WordLine second = wordLine(QStringLiteral("10"), 112);
    // No space follows the word, and the mark comes as a word of its own directly after it. Both
    // read "10", so the smaller height of 6.5 and the top 2 points higher are what tell the mark
    // from the number that must stay.
    second.back().bSpaceAfter = false;
    second.push_back({QStringLiteral("10"), QRectF(60, 110, 7, 6.5), true, {}});
    second.push_back({QStringLiteral("or"), QRectF(70, 112, 10, 10), true, {}});
    second.push_back({QStringLiteral("later."), QRectF(85, 112, 30, 10), true, {}});
    page.push_back(second);
    append(page, paragraph({QStringLiteral("The next paragraph.")}, 140));
    // The notes, in smaller type at the foot, each opened by its raised number.
    WordLine note = {{QStringLiteral("1"), QRectF(kLeft, 398, 3.5, 5.5), true, {}}};
    for (const PdfLayout::Word& word :
         wordLine(QStringLiteral("Or a kernel with the patch"), 400, kLeft + 5, 8, true))
        note.push_back(word);
    page.push_back(note);
    // The note's second line starts at the note's text, not under its number, and joins the first.
    page.push_back(wordLine(QStringLiteral("applied."), 410, kLeft + 5, 8));
    // The second note's number has two digits and is 7 wide, so its text starts 8 points in
    // instead of 5. It opens a new note although the line above is just 10 points away.
    WordLine other = {{QStringLiteral("10"), QRectF(kLeft, 418, 7, 5.5), true, {}}};
    for (const PdfLayout::Word& word : wordLine(QStringLiteral("Released in 2020."), 420, kLeft + 8, 8))
        other.push_back(word);
    page.push_back(other);
    // Both marks are called in the first paragraph, so both notes follow it in order, without
    // their numbers and ahead of the paragraph that stands above them on the page.
    QCOMPARE(layout({page}), QStringLiteral("It needs kernel >= 4.18 and GCC 10 or later.\n"
                                            "Or a kernel with the patch applied.\nReleased in 2020.\n"
                                            "The next paragraph."));
}

// A page that opens with a heading starts a paragraph with it, though the page before ended in a
// full line; so does a page whose page before ended a sentence.
void tst_PdfLayout::headingAtPageTop()
{
    // The page ends without a full stop, so its wording would allow the sentence to go on over the
    // break.
    const std::vector<WordLine> first =
        paragraph({QStringLiteral("Top of the first page, and the words go on"),
                   QStringLiteral("until the page ends: not even POSIX is required")},
                  100);
    std::vector<WordLine> second;
    // The heading has the same type height as the body, so its size gives no sign; it starts with
    // a number and stands 30 points above the next line.
    second.push_back(wordLine(QStringLiteral("2 ASN.1 structure handling"), 100));
    append(second, paragraph({QStringLiteral("The body of the section.")}, 130));
    std::vector<WordLine> third = paragraph({QStringLiteral("This manual is for you.")}, 100);
    append(third, paragraph({QStringLiteral("Then a paragraph.")}, 130));
    std::vector<WordLine> secondEnd = second;
    // The page now ends in a line spread to the margin that closes with a bracket and not a full
    // stop. The third page must still start a paragraph of its own.
    secondEnd.push_back(wordLine(QStringLiteral("Write to us (help@example.org)"), 142, kLeft, 10, true));
    QCOMPARE(
        layout({first, secondEnd, third}),
        QStringLiteral("Top of the first page, and the words go on until the page ends: not even POSIX is "
                       "required\n2 ASN.1 structure handling\nThe body of the section.\n"
                       "Write to us (help@example.org)\nThis manual is for you.\nThen a paragraph."));
}

// Drawn by QPdfWriter and read back through poppler: a title, contents with dot leaders, running
// headers on alternate sides, page numbers, a word hyphenated over a page break, a footnote mark in
// smaller raised type with its note at the foot, and a bulleted list.
void tst_PdfLayout::realPdf()
{
    QTemporaryDir dir;
    const QString sPdf = dir.filePath(QStringLiteral("manual.pdf"));
    {
        // The writer and painter live in an inner block so that the file is finished before it is
        // read. The painter is declared last and so is destroyed first, while the writer it draws
        // on still exists.
        QPdfWriter writer(sPdf);
        writer.setPageSize(QPageSize(QPageSize::A5));
        // At 72 dots an inch one unit is one point, so the offsets below are in the same measure
        // as the font sizes.
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont body(QStringLiteral("DejaVu Serif"));
        body.setPointSizeF(10);
        QFont small = body;
        small.setPointSizeF(6);
        QFont noteFont = body;
        noteFont.setPointSizeF(8);
        QFont title = body;
        title.setPointSizeF(18);
        // Measured for the writer and not for the screen, so that the widths used to place text
        // match what is drawn. Positions come from these metrics, which keeps the page consistent
        // whatever font the system supplies.
        const QFontMetricsF metrics(body, &writer);
        const qreal rLine = metrics.lineSpacing();
        const qreal rLeft = 40;
        const QStringList asParagraph = {
            QStringLiteral("The program reads a document aloud to you with a"),
            QStringLiteral("voice of your choice, and it reads every word as it"),
            QStringLiteral("was written, though a long book takes some coer-")};
        qreal rColumn = 0;
        // The widest of the three lines sets the column, so it needs no extra spacing and the
        // others are stretched to it.
        for (const QString& sLine : asParagraph)
            rColumn = std::max(rColumn, metrics.horizontalAdvance(sLine));
        // Full lines of a paragraph spread to the column's width, as a typesetter sets them.
        const auto justified = [&](const QString& sText, qreal rY) {
            QFont spread = body;
            // The missing width is divided among the spaces, so the text must hold at least one.
            // The body font is put back afterwards, since later drawing relies on it.
            spread.setWordSpacing((rColumn - metrics.horizontalAdvance(sText)) / qreal(sText.count(u' ')));
            painter.setFont(spread);
            painter.drawText(QPointF(rLeft, rY), sText);
            painter.setFont(body);
        };
        // drawText takes the baseline, so the ascent is added to bring the top of the letters to
        // 40.
        const qreal rTop = 40 + metrics.ascent();
        // The writer starts with its first page open, so a new page is asked for from the second
        // on.
        for (int iPage = 1; iPage <= 5; ++iPage) {
            if (iPage > 1)
                writer.newPage();
            painter.setFont(body);
            if (iPage > 1) {
                // Whole-number division gives "Chapter 1" on page 3 and "Chapter 2" on page 5.
                // These stand at the right edge, and the guide's name on pages 2 and 4 at the
                // left.
                const QString sHeader = iPage % 2 ? QStringLiteral("Chapter %1: Using it").arg(iPage / 2)
                                                  : QStringLiteral("The Listener's Guide");
                painter.drawText(
                    QPointF(iPage % 2 ? rLeft + rColumn - metrics.horizontalAdvance(sHeader) : rLeft, rTop),
                    sHeader);
            }
            painter.drawText(QPointF(rLeft + rColumn / 2, writer.height() - 40.0), QString::number(iPage));
            qreal rY = rTop + 3 * rLine;
            switch (iPage) {
            case 1:
                painter.setFont(title);
                // The title has the words and the baseline of the later left-hand headers; its
                // 18-point type is what keeps it in the text.
                painter.drawText(QPointF(rLeft, rTop), QStringLiteral("The Listener's Guide"));
                painter.setFont(body);
                painter.drawText(QPointF(rLeft, rY), QStringLiteral("Contents"));
                painter.drawText(QPointF(rLeft, rY + rLine),
                                 QStringLiteral("1 Starting . . . . . . . . . . . . . 2"));
                painter.drawText(QPointF(rLeft, rY + 2 * rLine),
                                 QStringLiteral("2 Listening . . . . . . . . . . . . 3"));
                break;
            case 2:
                // The paragraph ends the page on "coer-", and page 3 opens with "cion". The page
                // number and the next header lie between the halves, so both have to go before the
                // word can be joined.
                for (const QString& sLine : asParagraph) {
                    justified(sLine, rY);
                    rY += rLine;
                }
                break;
            case 3: {
                painter.drawText(QPointF(rLeft, rY),
                                 QStringLiteral("cion free, since words are hyphenated."));
                rY += 2 * rLine;
                // "enough¹,": the mark in smaller type, raised, straight after the word.
                const QString sBefore = QStringLiteral("It runs on a kernel new enough");
                // The mark starts where the word's measured width ends, with no space between, and
                // is raised by 4 points. The comma then follows at the mark's own width, so the
                // line reads "enough, and" once the mark is gone.
                const qreal rX = rLeft + metrics.horizontalAdvance(sBefore);
                painter.drawText(QPointF(rLeft, rY), sBefore);
                painter.setFont(small);
                painter.drawText(QPointF(rX, rY - 4), QStringLiteral("1"));
                const qreal rAfter =
                    rX + QFontMetricsF(small, &writer).horizontalAdvance(QStringLiteral("1"));
                painter.setFont(body);
                painter.drawText(QPointF(rAfter, rY), QStringLiteral(", and no more."));
                // The note stands 50 points above the page number, so the two are separate lines
                // at the foot.
                const qreal rFoot = writer.height() - 90.0;
                painter.setFont(small);
                painter.drawText(QPointF(rLeft, rFoot - 3), QStringLiteral("1"));
                painter.setFont(noteFont);
                painter.drawText(QPointF(rLeft + 5, rFoot), QStringLiteral("Any kernel of this decade."));
                break;
            }
            case 4:
                for (const QString& sItem : {QStringLiteral("Open a file."), QStringLiteral("Press Play.")}) {
                    // The bullet and its text are drawn by separate calls 12 points apart, and how
                    // they are grouped into lines is left to the reader.
                    painter.drawText(QPointF(rLeft, rY), QStringLiteral("\u2022"));
                    painter.drawText(QPointF(rLeft + 12, rY), sItem);
                    rY += rLine;
                }
                break;
            default:
                painter.drawText(QPointF(rLeft, rY), QStringLiteral("The end."));
            }
        }
    }
    const ImportResult result = readPdf(sPdf);
    // Checked first, so that a failed import reports its reason instead of a long difference
    // between texts.
    QVERIFY2(result.ok(), qPrintable(result.sReason));
    QCOMPARE(result.sText,
             QStringLiteral(
                 "The Listener's Guide\nContents\n1 Starting\n2 Listening\n"
                 "The program reads a document aloud to you with a voice of your choice, and it reads every "
                 "word as it was written, though a long book takes some coercion free, since words are "
                 "hyphenated.\nIt runs on a kernel new enough, and no more.\nAny kernel of this decade.\n"
                 "Open a file.\nPress Play.\nThe end."));
}

// The drawing test needs fonts, and so a GUI application object, which this macro creates when Qt
// GUI is linked. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(tst_PdfLayout)
#include "tst_pdflayout.moc"
