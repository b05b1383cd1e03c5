#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>

class SampleQueue;
class WavWriter;

// A wave file that a voice speaks into. Open starts a writer thread that resamples and writes
// while the voice goes on synthesizing; Close completes the file.
class SpFileStream
{
public:
    static constexpr int SSFMCreateForWrite = 3;

    SpFileStream();
    ~SpFileStream();
    SpFileStream(const SpFileStream&) = delete;
    SpFileStream& operator=(const SpFileStream&) = delete;

    // Format.Type: a recording format code (4, 6, 10, 22, 35).
    void setFormatType(int iType) { m_iFormatType = iType; }
    int formatType() const { return m_iFormatType; }

    // Creates or replaces sFileName. Speech events are never stored with the audio.
    bool Open(const QString& sFileName, int iMode = SSFMCreateForWrite, bool bDoEvents = false);
    // Waits for everything spoken into the stream and completes the wave file. False when the
    // file could not be written or the speech for it could not be synthesized.
    bool Close();
    QString ErrorString() const;

    // For the voice: where its audio goes, and how far the writer has come.
    SampleQueue* queue() const { return m_queue.get(); }
    int lastStreamWritten() const { return m_iLastStream.load(); }
    int permilleWritten() const { return m_iPermille.load(); }
    // Called on the writer thread after each batch written, with permilleWritten() and
    // lastStreamWritten(); an empty function stops the reports.
    void setProgressReceiver(std::function<void(int, int)> receiver);

private:
    void writeLoop();

    int m_iFormatType = 22;
    std::unique_ptr<SampleQueue> m_queue;
    std::unique_ptr<WavWriter> m_writer;
    std::thread m_thread;
    std::mutex m_receiverMutex;
    std::function<void(int, int)> m_receiver;
    std::atomic<int> m_iLastStream{0};
    std::atomic<int> m_iPermille{0};
    QString m_sFileName;
    QString m_sSynthError; // the writer thread's until Close
    QString m_sError;
};
