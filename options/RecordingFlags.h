#pragma once

#include <QString>

// The three recording flags the Options dialog shows and changes, and Record All's output format
// and subtitles (keys of the output-format table and of the subtitle formats). Whoever owns them (the main
// window) lends them to the dialog through this interface, so that the dialog needs nothing above it.
class RecordingFlags
{
public:
    virtual ~RecordingFlags() = default;

    virtual bool RecordFileName() const = 0;
    virtual void setRecordFileName(bool New_RecordFileName) = 0;
    virtual bool CloseAfterRecording() const = 0;
    virtual void setCloseAfterRecording(bool New_CloseAfterRecording) = 0;
    virtual bool RotateVoices() const = 0;
    virtual void setRotateVoices(bool New_RotateVoices) = 0;
    virtual QString RecordAllFormat() const = 0;
    virtual void setRecordAllFormat(const QString& New_Format) = 0;
    virtual QString Subtitles() const = 0;
    virtual void setSubtitles(const QString& New_Subtitles) = 0;
    // "Split into chapters", and the pattern of a plain text's chapter lines (empty: the built-in one).
    virtual bool SplitChapters() const = 0;
    virtual void setSplitChapters(bool New_Split) = 0;
    virtual QString ChapterPattern() const = 0;
    virtual void setChapterPattern(const QString& New_Pattern) = 0;
};
