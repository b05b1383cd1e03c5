#pragma once

#include "OutputFormats.h"
#include "RecordingFormats.h"

#include <QString>

#include <optional>

// What a player shows of a recording: written into the file where its format has room for it.
struct AudioTags
{
    QString sTitle;
    QString sArtist; // the voice's description
    QString sAlbum;
    int iTrack = 0; // 1-based; 0 writes none

    bool isEmpty() const { return sTitle.isEmpty() && sArtist.isEmpty() && sAlbum.isEmpty() && iTrack <= 0; }
};

// A writer of one output format: takes 16-bit mono speech piece by piece, at the rate of the
// voice that spoke it, and replaces the target file only when close() completes it. A failed,
// abandoned or destroyed recording leaves an existing file as it was and no file of its own.
class AudioFileWriter
{
public:
    virtual ~AudioFileWriter() = default;

    // Prepares a recording that will replace sFileName; iFormat is the recording format code,
    // whose rate, width and channels the writer keeps where its format allows.
    virtual bool open(const QString& sFileName, int iFormat) = 0;
    // Adds lCount mono samples at iRate.
    virtual bool write(const qint16* pSamples, qint64 lCount, int iRate = kEngineSampleRate) = 0;
    // Completes the file and puts it in place of the target.
    virtual bool close() = 0;
    // Drops the recording; an existing target stays as it was.
    virtual void abandon() = 0;
    virtual QString errorString() const = 0;
    // The sample rate of the file being written (valid after open).
    virtual int outputRate() const = 0;
    // Set before open; a format without room for them ignores them.
    virtual void setTags(const AudioTags& tags) { m_tags = tags; }
    // The file will be read again as soon as it is complete (converted to MP3).
    virtual void setReadBackSoon(bool bSoon) { (void)bSoon; }

protected:
    AudioTags m_tags;
};

// How one recording is written, beyond its file's name and the recording format.
struct RecordingRequest
{
    // The format written; none: by the file's extension, a wave file when it names no format
    // written in-process.
    std::optional<OutputFormat::Id> format;
    AudioTags tags;
    // A writer of the caller's own in place of the one the format makes (such as one that also
    // feeds an encoder); the caller keeps it alive until the recording has ended.
    AudioFileWriter* pWriter = nullptr;
    // Another recording follows right after this one (Record All, a book's chapters): what the
    // next one needs is made ready while this one is spoken.
    bool bNextFollows = false;
    // The next recording's text, when it is known and spoken with the same voice and settings:
    // it is then spoken ahead, on a core this one leaves free. Null: not known.
    QString sNextText;
};
