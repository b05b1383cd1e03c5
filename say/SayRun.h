#pragma once

#include "ChapterSplit.h"
#include "Lexicon.h"
#include "SayOptions.h"
#include "SayProgress.h"
#include "StoredSettings.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class clsSpeech;
class QProcess;
class QTemporaryFile;
class RecordingJob;
class ChapterRecordingJob;

// One run of parlavox-say: reads the documents, then speaks them aloud or records them through
// RecordingJob, --jobs of them at once. A voice whose recordings are spoken in worker processes
// of their own (espeak-ng, which keeps state per process) records them all from this process, one
// engine each; another (Flite) records each of several documents in a child run of this program.
// Ends with done(exit code). Reads the stored settings, never writes them.
class SayRun : public QObject
{
    Q_OBJECT

public:
    // Exit codes, as the manual page lists them.
    enum Exit {
        Success = 0,
        RecordingFailed = 1, // a file could not be written (a full disk, a folder that is gone)
        Usage = 2,           // a wrong option or value, an unknown voice
        InputFailed = 3,     // a document missing or unreadable
        EncoderFailed = 4,   // the MP3 encoder missing or failing
        Interrupted = 130,   // Ctrl+C, or the run was told to end
    };

    explicit SayRun(SayOptions options, QObject* parent = nullptr);
    ~SayRun() override;

    // Starts the run; done follows, never inside start().
    void start();
    // Ctrl+C: whatever runs stops, leaving no partial file and every earlier file as it was.
    void interrupt();

signals:
    void done(int iExitCode);

private:
    struct Document
    {
        QString sInput;   // the file, or empty for --text and standard input
        QString sName;    // as shown in messages
        QString sTarget;  // the file to make; empty when spoken aloud
        int iPermille = 0;
        qint64 lWeight = 1; // its share of the whole run's progress
        bool bDone = false;
    };

    static bool isStdout(const Document& document);
    void finish(int iExitCode);
    void fail(int iExitCode, const QString& sMessage);
    bool prepareTargets();
    bool prepareEngine();
    // Reads the pronunciation lexicon: the file of --lexicon, or the user's own as the window does.
    bool prepareLexicon();
    // The document's text, or why there is none; its headings too, given pHeadings.
    bool readText(const Document& document, QString& sText, TextHeadings* pHeadings = nullptr);
    void reportProgress();

    void printNext();
    void listVoices();
    void speakNext();
    // A recording at work, on an engine of its own.
    struct Slot
    {
        clsSpeech* pEngine = nullptr;
        std::unique_ptr<clsSpeech> pOwnEngine; // all but the first slot's
        std::unique_ptr<RecordingJob> pJob;
        std::unique_ptr<ChapterRecordingJob> pChapterJob;
        std::unique_ptr<QTemporaryFile> pWorkFile; // the wave before conversion, or for standard output
        bool bBusy = false;
    };

    // Starts documents in the free slots; finishes the run once none is left and none runs.
    void recordNext();
    // False when the document ended at once (unreadable, no working file): the slot stays free.
    bool recordDocument(Slot& slot, int iDocument);
    void recordChapters(Slot& slot, int iDocument, QString sText, QList<ChapterSplit::Chapter> chapters);
    void slotEnded(Slot& slot);
    void startChildren();
    void startChild(int iDocument);
    void childEnded(int iDocument, int iExitCode);
    void documentEnded(int iDocument, int iExitCode, const QString& sMessage);

    SayOptions m_options;
    VoiceSettings m_voice;
    EncoderSettings m_encoder;
    QList<LexiconEntry> m_lexicon;
    std::unique_ptr<clsSpeech> m_pEngine;
    std::vector<std::unique_ptr<Slot>> m_slots;
    QList<Document> m_documents;
    QList<QProcess*> m_children;
    SayProgress m_progress;
    int m_iNext = 0;
    int m_iRunning = 0;
    int m_iExit = Success;
    bool m_bInterrupted = false;
    bool m_bFinished = false;
    bool m_bSpeechConnected = false;
    QString m_sStdinText;
    qint64 m_lSpokenLength = 0;
};
