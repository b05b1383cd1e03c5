#include "TimeLeft.h"

#include <QCoreApplication>

namespace {
// Before this the rate of progress says little, and a task this short needs no estimate.
constexpr qint64 kFirstEstimateMs = 2000;
} // namespace

int TimeLeft::secondsLeft(int iPermille) const
{
    return m_timer.isValid() ? estimate(m_timer.elapsed(), iPermille) : -1;
}

int TimeLeft::estimate(qint64 lElapsedMs, int iPermille)
{
    if (lElapsedMs < kFirstEstimateMs || iPermille <= 0 || iPermille >= 1000)
        return -1;
    // The rest goes at the average pace so far, rounded up: "0:00 left" is never shown too early.
    const qint64 lLeftMs = lElapsedMs * (1000 - iPermille) / iPermille;
    return int((lLeftMs + 999) / 1000);
}

QString TimeLeft::text(int iSeconds)
{
    const int iHours = iSeconds / 3600;
    const int iMinutes = iSeconds / 60 % 60;
    const QString sSeconds = QStringLiteral("%1").arg(iSeconds % 60, 2, 10, QLatin1Char('0'));
    const QString sTime = iHours > 0
                              ? QStringLiteral("%1:%2:%3").arg(iHours).arg(iMinutes, 2, 10, QLatin1Char('0')).arg(sSeconds)
                              : QStringLiteral("%1:%2").arg(iMinutes).arg(sSeconds);
    return QCoreApplication::translate("TimeLeft", "%1 left").arg(sTime);
}
