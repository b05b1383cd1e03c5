/*
 * Turns a long text into chapters and into the names and playlist of the files they are recorded
 * in. Headings come from headingsFromPattern or from the caller, and split cuts the text at them
 * into ranges that follow one another without gaps. Heading positions and chapter ranges are
 * UTF-16 indexes, so they hold only for the very text they were made from. The functions keep no
 * state; the naming and playlist parts work without the splitting.
 */
#include "ChapterSplit.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <algorithm>

QString ChapterSplit::openingTitle()
{
    return QCoreApplication::translate("ChapterSplit", "Opening");
}

// The whole line has to match, so "Chapter 12." and "Part Twenty-One" are headings while "Chapter
// 12: The Storm" is not. Roman numerals are checked only for their letters, not their order.
QString ChapterSplit::defaultPattern()
{
    // A word for the part, then its number in digits, Roman numerals or words.
    return QStringLiteral(
        R"((?i)(chapter|part|book)\s+(\d{1,4}|[ivxlcdm]{1,8}|(one|two|three|four|five|six|seven|eight|nine|ten|)"
        R"(eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|)"
        R"(fifty|sixty|seventy|eighty|ninety)([- ](one|two|three|four|five|six|seven|eight|nine))?)\.?)");
}

QString ChapterSplit::patternError(const QString& sPattern)
{
    // An empty string is a valid regular expression, so isValid() alone would accept it.
    if (sPattern.trimmed().isEmpty())
        return QCoreApplication::translate("ChapterSplit", "The pattern is empty.");
    // Compiled without the anchors added for matching, so that the error offset counts in the
    // pattern as it was given. The offset starts at 0, the message at 1.
    const QRegularExpression pattern(sPattern);
    if (!pattern.isValid())
        return QCoreApplication::translate("ChapterSplit", "%1 at character %2.")
            .arg(pattern.errorString())
            .arg(pattern.patternErrorOffset() + 1);
    return QString();
}

TextHeadings ChapterSplit::headingsFromPattern(const QString& sText, const QString& sPattern)
{
    TextHeadings headings;
    // A bad pattern gives the same empty list as a text without headings; patternError tells the
    // two apart.
    if (!patternError(sPattern).isEmpty())
        return headings;
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(sPattern));
    // A heading is a short line; longer ones are not tried.
    constexpr qsizetype kLongest = 200;
    qsizetype iLine = 0;
    while (iLine <= sText.size()) {
        qsizetype iEnd = sText.indexOf(u'\n', iLine);
        if (iEnd < 0)
            iEnd = sText.size();
        if (iEnd - iLine <= kLongest) {
            const QStringView line = QStringView(sText).sliced(iLine, iEnd - iLine);
            const QStringView trimmed = line.trimmed();
            // Only white space precedes the first character of the trimmed text, so its first
            // occurrence is where the heading starts: "  Part Two" on a line starting at 40 gives
            // position 42.
            if (!trimmed.isEmpty() && pattern.match(trimmed).hasMatch())
                headings.append({iLine + line.indexOf(trimmed.front()), trimmed.toString().simplified(), 1});
        }
        iLine = iEnd + 1;
    }
    return headings;
}

QList<ChapterSplit::Chapter> ChapterSplit::split(const QString& sText, const TextHeadings& headings)
{
    TextHeadings starts;
    for (const TextHeading& heading : headings) {
        // A heading at the very end would start an empty chapter. The range check also keeps the
        // first() and the chapter bounds below inside the text.
        if (heading.iLevel <= kDeepestLevel && heading.iPosition >= 0 && heading.iPosition < sText.size())
            starts.append(heading);
    }
    // Stable, so headings at one position keep their given order. Of two at 50, the first would
    // end at 50 and is dropped below; the last one names the chapter.
    std::stable_sort(starts.begin(), starts.end(),
                     [](const TextHeading& a, const TextHeading& b) { return a.iPosition < b.iPosition; });
    QList<Chapter> chapters;
    if (starts.isEmpty())
        return chapters;
    const QStringView opening = QStringView(sText).first(starts.front().iPosition);
    if (!opening.trimmed().isEmpty())
        chapters.append({openingTitle(), 0, starts.front().iPosition});
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // Headings at 10 and 40 in a text of 100 give the chapters 10 to 40 and 40 to 100.
        const qsizetype iEnd = i + 1 < starts.size() ? starts.at(i + 1).iPosition : sText.size();
        // Two headings at one place are one chapter.
        if (iEnd > starts.at(i).iPosition)
            chapters.append({starts.at(i).sTitle, starts.at(i).iPosition, iEnd});
    }
    return chapters;
}

QString ChapterSplit::safeName(const QString& sText, int iMaxUtf8Bytes)
{
    QString sName;
    sName.reserve(sText.size());
    for (const QChar ch : sText) {
        if (ch == u'/' || ch == u'\\')
            sName += u'-';
        else if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format ||
                 ch.isSpace())
            sName += u' ';
        else
            sName += ch;
    }
    sName = sName.simplified();
    while (sName.startsWith(u'.'))
        sName.remove(0, 1);
    // File systems count bytes; a name is cut at a whole character.
    qsizetype iBytes = 0;
    qsizetype i = 0;
    for (; i < sName.size(); ++i) {
        // A surrogate pair is measured as one character of 4 bytes and skipped as two units, so
        // the cut never falls between its halves. With a limit of 80, 40 letters of 2 bytes fit.
        const char32_t c = sName.at(i).isHighSurrogate() && i + 1 < sName.size()
                               ? QChar::surrogateToUcs4(sName.at(i), sName.at(i + 1))
                               : sName.at(i).unicode();
        const int iCharBytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (iBytes + iCharBytes > iMaxUtf8Bytes)
            break;
        iBytes += iCharBytes;
        if (c >= 0x10000)
            ++i;
    }
    sName.truncate(i);
    // The cut may have left a space at the end.
    return sName.trimmed();
}

QString ChapterSplit::fileName(const QString& sBook, int iNumber, int iCount, const QString& sTitle,
                               const QString& sExtension)
{
    // With 120 chapters number 7 becomes 007, with 9 it becomes 07, so sorting by name keeps the
    // reading order.
    const int iDigits = std::max(2, int(QString::number(iCount).size()));
    QString sName = safeName(sBook, 100);
    if (sName.isEmpty())
        sName = QStringLiteral("Book");
    sName += QStringLiteral(" - ") + QStringLiteral("%1").arg(iNumber, iDigits, 10, QLatin1Char('0'));
    const QString sSafeTitle = safeName(sTitle);
    if (!sSafeTitle.isEmpty())
        sName += QStringLiteral(" - ") + sSafeTitle;
    return sName + u'.' + sExtension;
}

bool ChapterSplit::writePlaylist(const QString& sFile, const QList<PlaylistEntry>& entries, QString& sError)
{
    QByteArray data = "#EXTM3U\n";
    for (const PlaylistEntry& entry : entries) {
        // A line break in a title would end the line early.
        const QString sTitle = entry.sTitle.simplified();
        data += "#EXTINF:" + QByteArray::number(entry.iSeconds < 0 ? -1 : entry.iSeconds) + ',' +
                sTitle.toUtf8() + '\n';
        data += entry.sFileName.toUtf8() + '\n';
    }
    QSaveFile file(sFile);
    // Until commit() succeeds the data is in a temporary file, so a failure leaves an earlier
    // playlist as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        sError = QCoreApplication::translate("ChapterSplit", "Cannot write the playlist \"%1\": %2")
                     .arg(sFile, file.errorString());
        return false;
    }
    return true;
}
