#pragma once

#include "RecordingFormats.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>

class SampleQueue;
class WavWriter;

// A wave file that a voice speaks into. Open starts a writer thread that resamples and writes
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

    // For the voice: where its audio goes, and how far the writer has come. After a failure
    // or Abandon the queue refuses audio, and hasFailed() tells the voice to stop waiting.
    std::shared_ptr<SampleQueue> queue() const { return m_queue; }
    int lastStreamWritten() const { return m_iLastStream.load(); }
    int permilleWritten() const { return m_iPermille.load(); }
    // Called on the writer thread after each batch written, with permilleWritten() and
    // lastStreamWritten(); an empty function stops the reports.
    void setProgressReceiver(std::function<void(int, int)> receiver);
    bool hasFailed() const { return m_bFailed.load(); }

private:
    void writeLoop();
    void report();
    void stopWriter();

    int m_iFormatType = kDefaultRecordingFormat;
    bool m_bReadBackSoon = false;
    std::shared_ptr<SampleQueue> m_queue;
    std::unique_ptr<WavWriter> m_writer;
    std::thread m_thread;
    std::mutex m_receiverMutex;
    std::function<void(int, int)> m_receiver;
    std::atomic<int> m_iLastStream{0};
    std::atomic<int> m_iPermille{0};
    QString m_sFileName;
    QString m_sSynthError; // the writer thread's until Close
    std::atomic<bool> m_bFailed{false};
    bool m_bAbandoned = false;
    QString m_sError;
};
