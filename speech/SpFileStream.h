#pragma once

#include "AudioFileWriter.h"
#include "OutputFormats.h"
#include "RecordingFormats.h"
#include "SubtitleCues.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>

class SampleQueue;
struct SampleBlock;

// A recording file that a voice speaks into (a wave file, or another format of the registry). Open starts a writer thread that resamples and writes
// while the voice goes on synthesizing; Close completes the file and only then puts it in place
// of any file of that name.
class SpFileStream
{
public:
    static constexpr int SSFMCreateForWrite = 3;

    SpFileStream();
    // Abandons a stream that was not closed.
    ~SpFileStream();
    SpFileStream(const SpFileStream&) = delete;
    SpFileStream& operator=(const SpFileStream&) = delete;

    // Format.Type: a recording format code (4, 6, 10, 22, 35).
    void setFormatType(int iType) { m_iFormatType = iType; }
    int formatType() const { return m_iFormatType; }
    // The file will be read again as soon as it is complete (to be converted to MP3).
    void setReadBackSoon(bool bSoon) { m_bReadBackSoon = bSoon; }
    // The format the file is written in; formats written by an outside program (MP3) get the
    // wave file it converts.
    void setOutputFormat(OutputFormat::Id id) { m_outputFormat = id; }
    void setTags(const AudioTags& tags) { m_tags = tags; }
    // A writer of the caller's own (kept by the caller, alive until Close or Abandon, and set
    // up by it) in place of the one the output format makes.
    void setWriter(AudioFileWriter* pWriter) { m_pGivenWriter = pWriter; }

    // Prepares to replace sFileName. Speech events are never stored with the audio.
    bool Open(const QString& sFileName, int iMode = SSFMCreateForWrite, bool bDoEvents = false);
    // Waits for everything spoken into the stream and completes the wave file. False after a
    // failure (ErrorString() says why) or after Abandon.
    bool Close();
    // Whether Close failed because the engine could not synthesize what was spoken into it.
    bool SynthesisFailed() const { return !m_sSynthError.isEmpty() && m_sError.contains(m_sSynthError); }
    // Stops the writer and drops the recording: the working file goes, an existing file of the
    // name stays as it was, and whatever still speaks into the stream stops.
    void Abandon();
    QString ErrorString() const;
    // The file named at Open.
    QString fileName() const { return m_sFileName; }
    // After Close: each word spoken, at the frame of the file where its sound starts (after
    // any resampling), and the file's rate and length in frames.
    const std::vector<TimedWord>& Words() const { return m_words; }
    int OutputRate() const { return m_iOutputRate; }
    qint64 OutputFrames() const { return m_lOutputFrames; }

    // For the voice: where its audio goes, and how far the writer has come. After a failure
    // or Abandon the queue refuses audio, and hasFailed() tells the voice to stop waiting.
    std::shared_ptr<SampleQueue> queue() const { return m_queue; }
    int lastStreamWritten() const { return m_iLastStream.load(); }
    int permilleWritten() const { return m_iPermille.load(); }
    // Called on the writer thread after a batch is written, with permilleWritten() and
    // lastStreamWritten(): always when a stream has ended or writing failed, otherwise when the
    // share has grown, at most every 50 ms. An empty function stops the reports.
    void setProgressReceiver(std::function<void(int, int)> receiver);
    bool hasFailed() const { return m_bFailed.load(); }

private:
    void writeLoop();
    void report(bool bAlways);
    void stopWriter();
    void releaseWriter();
    void timeWords(const SampleBlock& block);
    qint64 outputFrame(qint64 lInput) const;

    int m_iFormatType = kDefaultRecordingFormat;
    bool m_bReadBackSoon = false;
    OutputFormat::Id m_outputFormat = OutputFormat::Wave;
    AudioTags m_tags;
    std::shared_ptr<SampleQueue> m_queue;
    std::unique_ptr<AudioFileWriter> m_ownWriter;
    AudioFileWriter* m_pGivenWriter = nullptr;
    AudioFileWriter* m_writer = nullptr; // the one in use while the stream is open
    // The writer thread's until Close: where the words fall in the file.
    std::vector<TimedWord> m_words;
    int m_iStream = -1;
    qint64 m_lStreamBase = 0;     // input samples before the running stream's first
    qint64 m_lInput = 0;          // input samples so far
    int m_iSegmentRate = 0;       // the voice's rate since m_lSegmentInput
    qint64 m_lSegmentInput = 0;   // input samples before the rate last changed
    qint64 m_lSegmentOutput = 0;  // file frames before then
    int m_iOutputRate = 0;
    qint64 m_lOutputFrames = 0;
    std::thread m_thread;
    std::mutex m_receiverMutex;
    std::function<void(int, int)> m_receiver;
    std::atomic<int> m_iLastStream{0};
    std::atomic<int> m_iPermille{0};
    // The writer thread's: what the last report said, and when.
    int m_iReportedPermille = -1;
    int m_iReportedStream = -1;
    std::chrono::steady_clock::time_point m_lastReport;
    QString m_sFileName;
    QString m_sSynthError; // the writer thread's until Close
    std::atomic<bool> m_bFailed{false};
    bool m_bAbandoned = false;
    QString m_sError;
};
