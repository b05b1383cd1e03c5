#pragma once

#include "ChapterSplit.h"
#include "RecordingJob.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A book recorded as one file per chapter, in reading order ("Book - 01 - Title.mp3"), with an M3U
// playlist ("Book.m3u") beside them. Each chapter is recorded by a RecordingJob into a working
// folder beside the target; only when every chapter is complete are the files moved into place,
// each in one step. A failure or a cancel at any chapter leaves none of this run's files behind
// and replaces nothing. Like RecordingJob it runs on the event loop, shows nothing and asks
// nothing; exactly one of finished, failed and cancelled ends it.
class ChapterRecordingJob : public QObject
{
    Q_OBJECT

public:
    // book names the whole recording: its target's folder holds the files, its name (without
    // extension) starts theirs and is the album tag; its format, encoder, subtitles and artist
    // are each chapter's.
    ChapterRecordingJob(clsSpeech& engine, QString sText, QList<ChapterSplit::Chapter> chapters, VoiceSettings voice,
                        RecordingOutput book, QObject* parent = nullptr);
    ~ChapterRecordingJob() override;

    // Starts the first chapter; the job's end always comes later, never inside start().
    void start();
    void cancel();
    bool isRunning() const { return m_bRunning; }
    // Another recording follows the book's last chapter (see RecordingJob::setNextFollows).
    void setNextFollows(bool bFollows) { m_bNextFollows = bFollows; }

    // The files of the chapters, in order, in the target's folder.
    const QStringList& chapterFiles() const { return m_asChapterFiles; }
    QString playlistFile() const;
    // Every file the run puts in place, under its final name: the chapters, their subtitles, the
    // wave files kept beside MP3 files, the playlist.
    QStringList outputFiles() const;

signals:
    // Chapter iIndex (from 0) of iCount starts, to be written as sFileName.
    void chapterStarted(int iIndex, int iCount, const QString& sFileName);
    // The whole book so far, 0 to 1000.
    void progress(int iPermille);
    void finished();
    // sReason is for the user and names the file; nothing of the run is left.
    void failed(const QString& sReason);
    void cancelled();

private:
    void startChapter();
    void chapterEnded();
    bool commit(QString& sError);
    void fail(const QString& sReason);
    void end();

    clsSpeech& m_engine;
    QString m_sText;
    QList<ChapterSplit::Chapter> m_chapters;
    VoiceSettings m_voice;
    RecordingOutput m_book;
    QString m_sFolder;
    QString m_sBook;
    QString m_sExtension;
    QStringList m_asChapterFiles; // final names
    QList<ChapterSplit::PlaylistEntry> m_playlist;
    std::unique_ptr<QTemporaryDir> m_pWorking;
    std::unique_ptr<RecordingJob> m_pJob;
    qsizetype m_iDoneChars = 0; // of the chapters complete, for the progress
    int m_iNext = 0;
    bool m_bRunning = false;
    bool m_bNextFollows = false;
    bool m_bCancelRequested = false;
};
