/*
 * Gives the benchmarks a wait that keeps events running, a text to work on and a process that
 * loads one core.
 */
#include "BenchSupport.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace BenchSupport {

void waitFor(const std::function<bool()>& done, int iTimeoutMs, int iPollMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(iTimeoutMs, &loop, &QEventLoop::quit);
    poll.start(iPollMs);
    // A condition that already holds returns at once, without running the event loop or waiting
    // for the first poll.
    if (!done())
        loop.exec();
}

bool readText(const QString& sFile, const QString& sDefault, QString& sText)
{
    if (sFile.isEmpty()) {
        sText = sDefault;
        return true;
    }
    QFile file(sFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Cannot read %s: %s\n", qPrintable(sFile), qPrintable(file.errorString()));
        return false;
    }
    sText = QString::fromUtf8(file.readAll());
    return true;
}

BusyLoop::BusyLoop()
{
    // The child never leaves the constructor: it spins until the destructor kills it. If fork()
    // fails, m_pid is -1 and the destructor has nothing to do.
    m_pid = ::fork();
    if (m_pid == 0) {
        volatile unsigned long lSpin = 0;
        for (;;)
            lSpin = lSpin + 1;
    }
}

BusyLoop::~BusyLoop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

} // namespace BenchSupport
