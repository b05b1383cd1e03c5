/*
 * Groups timed words into subtitle cues. The text is first cut into sentences and each word is
 * matched to one; the words are then taken greedily into cues, each candidate being wrapped to see
 * whether it still fits. Text ranges come from word positions and times from word frames, so the
 * words must arrive in the order spoken, with ascending positions.
 */
#include "SubtitleCues.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The sentences of sText as [start, end) offsets.
std::vector<std::pair<qint32, qint32>> sentences(const QString& sText)
{
    std::vector<std::pair<qint32, qint32>> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, sText);
    qint32 lStart = 0;
    // Each range starts where the one before ended, so the ranges cover the text without gaps and
    // a sentence keeps its trailing spaces. The finder returns -1 once past the end; an empty text
    // gives no ranges.
    for (qsizetype i = finder.toNextBoundary(); i >= 0; i = finder.toNextBoundary()) {
        result.emplace_back(lStart, qint32(i));
        lStart = qint32(i);
    }
    return result;
}

QString cueText(const QString& sText, qint32 lFrom, qint32 lTo)
{
    // Line breaks and runs of spaces become single spaces, so wrap() can split at spaces alone and
    // no cue line holds a line break.
    return sText.mid(lFrom, lTo - lFrom).simplified();
}

} // namespace

QStringList SubtitleCues::wrap(const QString& sText)
{
    QStringList lines;
    QString sLine;
    for (const QString& sWord : sText.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the joining space: 36 characters plus a word of 5 make 42 and stay on one line,
        // while a word of 6 starts the next.
        if (!sLine.isEmpty() && sLine.length() + 1 + sWord.length() > MaxLineLength) {
            lines.append(sLine);
            sLine.clear();
        }
        sLine += sLine.isEmpty() ? sWord : u' ' + sWord;
    }
    if (!sLine.isEmpty())
        lines.append(sLine);
    return lines;
}

QList<SubtitleCue> SubtitleCues::build(const QString& sText, const std::vector<TimedWord>& words, int iRate,
                                       qint64 lTotalFrames)
{
    QList<SubtitleCue> cues;
    if (words.empty() || iRate <= 0)
        return cues;
    const qint64 lMaxFrames = qint64(MaxSeconds) * iRate;
    const auto bounds = sentences(sText);
    // The sentence each word belongs to: cues never run across a sentence's end.
    std::vector<size_t> sentenceOf(words.size());
    size_t iSentence = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        // The index moves forward only, and stops at the last sentence, which also takes words
        // placed beyond it.
        while (iSentence + 1 < bounds.size() && words[i].lPosition >= bounds[iSentence].second)
            ++iSentence;
        sentenceOf[i] = iSentence;
    }
    const auto textEnd = [&](size_t iLast) {
        // A cue's text runs to the next word, or to its sentence's end (its full stop).
        if (iLast + 1 < words.size() && sentenceOf[iLast + 1] == sentenceOf[iLast])
            return words[iLast + 1].lPosition;
        return bounds.empty() ? qint32(sText.length()) : bounds[sentenceOf[iLast]].second;
    };
    // A word sounds until the next one starts; the last runs to the recording's end, but never
    // ends before its own start.
    const auto soundEnd = [&](size_t iLast) {
        return iLast + 1 < words.size() ? words[iLast + 1].lFrame
                                        : std::max(lTotalFrames, words[iLast].lFrame);
    };
    size_t iFirst = 0;
    while (iFirst < words.size()) {
        // Take words while the cue still fits; the first word always goes in.
        size_t iLast = iFirst;
        while (iLast + 1 < words.size() && sentenceOf[iLast + 1] == sentenceOf[iFirst]) {
            const size_t iNext = iLast + 1;
            const QString sLonger = cueText(sText, words[iFirst].lPosition, textEnd(iNext));
            if (wrap(sLonger).size() > MaxLines || soundEnd(iNext) - words[iFirst].lFrame > lMaxFrames)
                break;
            iLast = iNext;
        }
        SubtitleCue cue;
        cue.lStartFrame = words[iFirst].lFrame;
        // The first word went in unchecked, so it alone may outlast the limit, for instance before
        // a long pause; the cue is then cut at MaxSeconds.
        cue.lEndFrame = std::min(soundEnd(iLast), cue.lStartFrame + lMaxFrames);
        cue.lines = wrap(cueText(sText, words[iFirst].lPosition, textEnd(iLast)));
        if (!cue.lines.isEmpty())
            cues.append(cue);
        iFirst = iLast + 1;
    }
    return cues;
}
