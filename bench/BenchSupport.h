#pragma once

#include <QString>

#include <functional>

// Small pieces the timing benchmarks share.
namespace BenchSupport {

// Runs the event loop until done() holds (polled every iPollMs) or iTimeoutMs have passed.
void waitFor(const std::function<bool()>& done, int iTimeoutMs, int iPollMs = 10);

// The text of sFile, or sDefault when sFile is empty. False, with a message printed, when the
// file cannot be read.
bool readText(const QString& sFile, const QString& sDefault, QString& sText);

// A process that keeps one core busy for as long as this object lives: the machine a recording
// meets when something else runs beside it. Its CPU time is never counted as a child's, since it
// is reaped only at the end.
class BusyLoop
{
public:
    BusyLoop();
    ~BusyLoop();
    BusyLoop(const BusyLoop&) = delete;
    BusyLoop& operator=(const BusyLoop&) = delete;

private:
    int m_pid = -1;
};

} // namespace BenchSupport
