#pragma once

#include "AudioFileWriter.h"
#include "SubtitleCues.h"

#include <QByteArray>
#include <QString>

// Writes a recording's subtitles beside it, under the recording's name with the subtitle
// format's own extension. The file replaces an older one only once complete.
class SubtitleWriter
{
public:
    enum Format { None, Srt, WebVtt, Lrc };

    // "srt", "vtt", "lrc"; "none" and "" are None, and so is any other text, with *pOk false.
    static Format formatForKey(const QString& sKey, bool* pOk = nullptr);
    static QString key(Format format);
    static QString extension(Format format);
    // The subtitle file of a recording: its name with the format's extension.
    static QString fileFor(const QString& sRecording, Format format);

    static QByteArray render(Format format, const QList<SubtitleCue>& cues, int iRate,
                             const AudioTags& tags = {});
    // False, with sError saying why, when the file could not be written.
    static bool write(const QString& sFileName, Format format, const QList<SubtitleCue>& cues, int iRate,
                      const AudioTags& tags, QString& sError);
};
