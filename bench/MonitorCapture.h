#pragma once

#include "RecordingFormats.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// What the default sink really plays, recorded from its monitor source by `parec` on a thread of
// its own, with every delivery stamped on the steady clock. The null sink renders a block only
// when its own clock reaches it and hands it to the monitor at once, so the earliest deliveries
// trace the sound server's timeline: frame n is played at base + n / Rate.
class MonitorCapture
{
public:
    static constexpr int Rate = kEngineSampleRate;

    MonitorCapture() = default;
    ~MonitorCapture();
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;

    // Starts recording and waits for the first frames (a new stream may wait for the server's
    // idle latency). False, with sError set, when nothing arrives.
    bool start(QString& sError);
    void stop();

    qint64 frames() const;
    std::vector<qint16> samples(qint64 lFrom, qint64 lTo) const;
    // The first frame from lFrom on whose magnitude exceeds iThreshold, or -1.
    qint64 firstAbove(qint64 lFrom, int iThreshold) const;
    // Whether the last lCount frames all stay within iThreshold.
    bool quiet(qint64 lCount, int iThreshold) const;
    // Steady-clock nanoseconds at which the server played frame lFrame, taken from the
    // deliveries within a second of it; -1 when there are none.
    qint64 playedAt(qint64 lFrame) const;
    // 95th percentile of how late the deliveries near lFrame came after the earliest, in ms:
    // small when the capture's timeline is sound.
    double spreadMs(qint64 lFrame) const;

    // The steady clock all times are taken on, in nanoseconds.
    static qint64 now();
    // Points libpulse clients (Qt's and ours) at the user's sound server and cookie, then makes
    // sConfigHome the settings folder: libpulse looks for both under the settings folder.
    static void useConfigHome(const QString& sConfigHome);

private:
    struct Delivery
    {
        qint64 lNs;    // when it arrived
        qint64 lFirst; // its first frame
    };

    void run();
    std::vector<Delivery> deliveriesNear(qint64 lFrame) const;

    mutable std::mutex m_mutex;
    std::vector<qint16> m_samples;
    std::vector<Delivery> m_deliveries;
    QString m_sError;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bEnded{false};
};
