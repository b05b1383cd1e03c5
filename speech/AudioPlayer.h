#pragma once

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "SampleBlock.h"

class QAudioSink;
class QIODevice;
class QTimer;
class SampleQueue;

// Plays the voice's speech on its own thread (the audio thread; every function but lastEnded()
// runs there): takes synthesized blocks from the queue into a
// QAudioSink and raises Word and EndStream when the sink's clock says that sample has been
// played. Without an output device (no sound server) a silent clock runs at real-time pace
// instead, so the events still come in time.
class AudioPlayer : public QObject
{
    Q_OBJECT

public:
    explicit AudioPlayer(SampleQueue* queue, QObject* parent = nullptr);
    ~AudioPlayer() override;

    // The last stream whose output has ended (or was dropped); readable from any thread.
    int lastEnded() const { return m_iLastEnded.load(); }

    // The rest runs on the player's thread (the voice invokes it there).
    void setDevice(const QAudioDevice& device);
    void addStream(int iStream);
    // Drops what is playing and every stream announced so far; each gets its EndStream. A
    // pause ends with it.
    void purge();
    // Holds the output where it is: the sound server keeps what it was given, the clock and the
    // words stop. Resume goes on from the very next sample.
    void pause();
    void resume();
    // Ends stream iStream before its first word at or beyond lPosition (a place in its text as
    // its words report it): what comes before plays as it is, the rest is never heard, and the
    // next stream follows right behind. A part already in the sound server's buffer is dropped
    // there when the cut is reached. False (nothing changes) when that word has been heard, or
    // the stream is not playing.
    bool cut(int iStream, qint32 lPosition);
    void shutdown();

signals:
    void Word(int iStream, qint64 lSample, qint32 lPosition, qint32 lLength);
    void EndStream(int iStream, qint64 lSamples);
    // The stream's synthesis failed (the reason names the engine); its EndStream follows.
    void StreamFailed(int iStream, const QString& sReason);
    // Speech goes on against the silent clock because no sound output could be reached.
    void OutputFailed(const QString& sReason);

private:
    void retireSink();

    struct Due
    {
        qint64 lAt;          // position in everything written to the output
        int iStream;
        bool bEnd;
        qint64 lStreamSample;
        qint32 lPosition;
        qint32 lLength;
        QString sError; // of an end: why its synthesis failed
    };

    void tick();
    bool startSession(int iRate);
    bool takeNext();
    void deliver(qint64 lPlayed);
    void placeCut(int iStream, qint64 lAt, qint64 lStreamSample);
    bool flushAtCut();
    qint64 bufferSamples() const;
    void stopSession();
    qint64 played();
    qint64 room();
    qint64 output(const qint16* pSamples, qint64 lCount);
    void endStream(int iStream, qint64 lSamples, const QString& sError = QString());

    SampleQueue* m_queue;
    QTimer* m_timer;
    QAudioDevice m_device;
    QAudioSink* m_sink = nullptr;
    QAudioDevice m_sinkDevice;
    QIODevice* m_io = nullptr;
    bool m_bSession = false;
    bool m_bSilent = false;
    bool m_bPadded = false;
    bool m_bShutDown = false;
    bool m_bPaused = false;
    QElapsedTimer m_clock;
    qint64 m_lSilentPlayed = 0;
    qint64 m_lClockNs = 0;
    qint64 m_lWritten = 0;     // samples written to the output since the player began
    qint64 m_lSessionBase = 0; // m_lWritten when the current output session began
    qint64 m_lLastPlayed = 0;  // the sink's last played position
    std::optional<SampleBlock> m_current;
    size_t m_iOffset = 0;
    bool m_bRegistered = false; // m_current's words and end are in m_due
    int m_iRate = 22050;        // the current session's (the sink's) sample rate
    std::deque<Due> m_due;
    std::deque<int> m_streams;
    qint64 m_lCurrentBase = 0; // where m_current's stream began in everything written
    // Cuts asked for whose word has not been taken from the queue yet: stream and text position.
    std::vector<std::pair<int, qint32>> m_pendingCuts;
    std::vector<int> m_cutStreams; // cut streams whose later blocks are dropped until their end
    qint64 m_lFlushAt = -1;        // a cut in what the sink holds: the output restarts there
    int m_iCutEnded = 0;           // the last stream that ends at a cut
    int m_iHeardStream = 0;        // the stream and position of the last word reported
    qint32 m_lHeardPosition = -1;
    std::atomic<int> m_iLastEnded{0};
};
