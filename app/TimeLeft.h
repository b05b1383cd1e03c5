#pragma once

#include <QElapsedTimer>
#include <QString>

// The time left of a task, told from the share done so far once it has run long enough for the
// estimate to mean something: short tasks never show one.
class TimeLeft
{
public:
    void start() { m_timer.start(); }
    // Seconds left after iPermille of the task, or -1 when there is nothing to tell yet.
    int secondsLeft(int iPermille) const;
    // The pure estimate behind secondsLeft.
    static int estimate(qint64 lElapsedMs, int iPermille);
    // "0:25 left", "12:05 left", "1:02:03 left".
    static QString text(int iSeconds);

private:
    QElapsedTimer m_timer;
};
