#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// A spoken word placed in a recording: the frame of the file where its sound starts, and its
// place in the text spoken (UTF-16 offset and length).
struct TimedWord
{
    qint64 lFrame = 0;
    qint32 lPosition = 0;
    qint32 lLength = 0;
};

// One subtitle: the frames it shows for and its lines.
struct SubtitleCue
{
    qint64 lStartFrame = 0;
    qint64 lEndFrame = 0;
    QStringList lines;
};

// Cuts a recording's text into subtitles from the words' own times: a cue per sentence, and a
// long sentence split at the last word that keeps its cue within two lines of 42 characters
// and 7 seconds (the usual limits of subtitles read comfortably).
class SubtitleCues
{
public:
    static constexpr int MaxLineLength = 42;
    static constexpr int MaxLines = 2;
    static constexpr int MaxSeconds = 7;

    // words in the order spoken, their positions in sText; lTotalFrames ends the last cue.
    static QList<SubtitleCue> build(const QString& sText, const std::vector<TimedWord>& words, int iRate,
                                    qint64 lTotalFrames);
    // sText broken at spaces into lines of at most MaxLineLength (a longer word stands alone).
    static QStringList wrap(const QString& sText);
};
