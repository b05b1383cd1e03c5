/*
 * Records the default sink's monitor through a parec process and works out from the arrival times
 * when a given frame was played. start() launches a thread that runs run(), which appends samples
 * and one time stamp per delivery; the query methods read both while recording goes on. The mutex
 * guards samples, deliveries and the error text, and two atomic flags carry the stop request and
 * the end of the thread. deliveriesNear() takes the lock and returns a copy, so playedAt() and
 * spreadMs() must not lock themselves.
 */
#include "MonitorCapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

namespace {

// Small fragments make the server hand each rendered block over at once (and keep the null
// sink's blocks small), which is what makes the delivery times a clock.
constexpr int CaptureLatencyMs = 10;
constexpr int StartTimeoutMs = 10000;

} // namespace

MonitorCapture::~MonitorCapture()
{
    stop();
}

qint64 MonitorCapture::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The order matters: the old settings folder and the server must be found before XDG_CONFIG_HOME
// changes at the end. Values already set for PULSE_SERVER and PULSE_COOKIE are kept. The changes
// hold for the whole process and the children it starts later.
void MonitorCapture::useConfigHome(const QString& sConfigHome)
{
    const QString sOldHome = qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")
                                 ? QDir::homePath() + QStringLiteral("/.config")
                                 : qEnvironmentVariable("XDG_CONFIG_HOME");
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        if (pactl.waitForFinished(5000)) {
            const QStringList lines = QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'));
            for (const QString& sLine : lines) {
                static const QLatin1String key("Server String: ");
                if (sLine.startsWith(key)) {
                    QString sServer = sLine.mid(key.size()).trimmed();
                    // A bare socket path such as /run/user/1000/pulse/native gets the prefix unix:
                    // in front.
                    if (sServer.startsWith(QLatin1Char('/')))
                        sServer.prepend(QStringLiteral("unix:"));
                    qputenv("PULSE_SERVER", sServer.toUtf8());
                }
            }
        }
    }
    const QString sCookie = sOldHome + QStringLiteral("/pulse/cookie");
    if (qEnvironmentVariableIsEmpty("PULSE_COOKIE") && QFile::exists(sCookie))
        qputenv("PULSE_COOKIE", QFile::encodeName(sCookie));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sConfigHome));
}

// Call stop() before starting a second time: assigning to a thread that is still joinable ends the
// program.
bool MonitorCapture::start(QString& sError)
{
    m_bStop = false;
    m_bEnded = false;
    m_thread = std::thread([this] { run(); });
    // 10000 ms times 1000000 is 10^10 ns, too large for a 32-bit int, hence the qint64.
    const qint64 lDeadline = now() + qint64(StartTimeoutMs) * 1000000;
    while (now() < lDeadline && !m_bEnded) {
        if (frames() > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop() joins the thread before the error is read, so a message that run() sets on its way
    // out is not missed.
    stop();
    std::lock_guard lock(m_mutex);
    sError = m_sError.isEmpty() ? QStringLiteral("no audio came from the default sink's monitor") : m_sError;
    return false;
}

// May be called repeatedly, and the destructor does so; join() runs only while there is a thread
// to wait for. run() looks at the flag at least about every 50 ms while it waits for data.
void MonitorCapture::stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void MonitorCapture::run()
{
    // The process object is created here because a QProcess has to be used on the thread it
    // belongs to.
    QProcess parec;
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                 QStringLiteral("--rate=%1").arg(Rate), QStringLiteral("--channels=1"),
                 QStringLiteral("--latency-msec=%1").arg(CaptureLatencyMs), QStringLiteral("--device=@DEFAULT_MONITOR@")});
    if (!parec.waitForStarted(5000)) {
        std::lock_guard lock(m_mutex);
        m_sError = QStringLiteral("cannot run parec: ") + parec.errorString();
        m_bEnded = true;
        return;
    }
    QByteArray pending;
    while (!m_bStop && parec.state() == QProcess::Running) {
        if (!parec.waitForReadyRead(50))
            continue;
        // The time is taken before the data is read and copied, so that this work does not add to
        // the delay.
        const qint64 lNs = now();
        pending += parec.readAllStandardOutput();
        // A sample is two bytes, and a delivery may end in the middle of one. Of 7 bytes, 3
        // samples are stored and the last byte waits in pending for the next delivery.
        const qsizetype lCount = pending.size() / 2;
        if (lCount == 0)
            continue;
        const auto* pSamples = reinterpret_cast<const qint16*>(pending.constData());
        {
            std::lock_guard lock(m_mutex);
            // The delivery is noted before its samples are added, because the size at this point
            // is the index of its first frame.
            m_deliveries.push_back({lNs, qint64(m_samples.size())});
            m_samples.insert(m_samples.end(), pSamples, pSamples + lCount);
        }
        pending.remove(0, lCount * 2);
    }
    // This has to be checked before kill(), after which a normal stop would look like parec ending
    // by itself.
    if (parec.state() != QProcess::Running) {
        std::lock_guard lock(m_mutex);
        m_sError = QStringLiteral("parec ended: ") + QString::fromLocal8Bit(parec.readAllStandardError()).trimmed();
    }
    parec.kill();
    parec.waitForFinished(2000);
    m_bEnded = true;
}

qint64 MonitorCapture::frames() const
{
    std::lock_guard lock(m_mutex);
    return qint64(m_samples.size());
}

// Returns frames lFrom up to but not including lTo. Both ends are clamped to what is recorded, so
// a range outside it gives an empty or shorter result.
std::vector<qint16> MonitorCapture::samples(qint64 lFrom, qint64 lTo) const
{
    std::lock_guard lock(m_mutex);
    lFrom = std::clamp<qint64>(lFrom, 0, qint64(m_samples.size()));
    lTo = std::clamp<qint64>(lTo, lFrom, qint64(m_samples.size()));
    return std::vector<qint16>(m_samples.begin() + lFrom, m_samples.begin() + lTo);
}

qint64 MonitorCapture::firstAbove(qint64 lFrom, int iThreshold) const
{
    std::lock_guard lock(m_mutex);
    for (qint64 i = std::max<qint64>(lFrom, 0); i < qint64(m_samples.size()); ++i)
        if (std::abs(int(m_samples[size_t(i)])) > iThreshold)
            return i;
    return -1;
}

bool MonitorCapture::quiet(qint64 lCount, int iThreshold) const
{
    std::lock_guard lock(m_mutex);
    // Too few frames count as not quiet, which also keeps the iterator below from going before the
    // start.
    if (qint64(m_samples.size()) < lCount)
        return false;
    return std::all_of(m_samples.end() - lCount, m_samples.end(),
                       [&](qint16 iSample) { return std::abs(int(iSample)) <= iThreshold; });
}

std::vector<MonitorCapture::Delivery> MonitorCapture::deliveriesNear(qint64 lFrame) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Delivery> near;
    for (const Delivery& delivery : m_deliveries)
        if (std::abs(delivery.lFirst - lFrame) <= Rate)
            near.push_back(delivery);
    return near;
}

qint64 MonitorCapture::playedAt(qint64 lFrame) const
{
    // A delivery's first frame was rendered, at the earliest, when the server's clock reached
    // it; any later arrival is transport delay, so the smallest base is the truest.
    const std::vector<Delivery> near = deliveriesNear(lFrame);
    if (near.empty())
        return -1;
    qint64 lBase = std::numeric_limits<qint64>::max();
    // If Rate were 10000, a delivery from frame 5000 stamped at 700 ms would have base 200 ms, and
    // one from frame 6000 stamped at 790 ms base 190 ms. The smaller wins, so frame 5500 was
    // played at 190 + 550 = 740 ms.
    for (const Delivery& delivery : near)
        lBase = std::min(lBase, delivery.lNs - delivery.lFirst * 1000000000 / Rate);
    return lBase + lFrame * 1000000000 / Rate;
}

double MonitorCapture::spreadMs(qint64 lFrame) const
{
    const std::vector<Delivery> near = deliveriesNear(lFrame);
    if (near.empty())
        return 0;
    std::vector<qint64> bases;
    for (const Delivery& delivery : near)
        bases.push_back(delivery.lNs - delivery.lFirst * 1000000000 / Rate);
    std::sort(bases.begin(), bases.end());
    // With 11 bases the index is 10 * 0.95 = 9.5, cut to 9, so the single latest one is left out.
    // One base alone gives 0.
    return double(bases[size_t(double(bases.size() - 1) * 0.95)] - bases.front()) / 1e6;
}
