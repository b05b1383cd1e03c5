/*
 * Shows a run's progress on standard error. update keeps the latest counts and redraws the bar at
 * intervals; lines and errors first wipe it through clearBar, so they do not mix with it.
 * m_bBarShown tells whether there is a bar to wipe, which keeps escape codes out of output that is
 * no terminal.
 */
#include "SayProgress.h"

#include <cstdio>

#include <unistd.h>

SayProgress::SayProgress(bool bQuiet, int iDocuments)
    : m_bQuiet(bQuiet), m_bTerminal(isatty(STDERR_FILENO) == 1), m_iDocuments(iDocuments)
{
    m_clock.start();
}

void SayProgress::update(int iDone, int iPermille)
{
    m_iDone = iDone;
    m_iPermille = iPermille;
    if (m_bQuiet || !m_bTerminal)
        return;
    // Four redraws a second are plenty for the eye and cost nothing.
    const qint64 lNow = m_clock.elapsed();
    // m_lLastDraw starts at -1000, so the first update draws at once.
    if (lNow - m_lLastDraw < 250)
        return;
    m_lLastDraw = lNow;
    drawBar();
}

void SayProgress::documentEnded(const QString& sLine)
{
    if (m_bQuiet)
        return;
    clearBar();
    std::fprintf(stderr, "%s\n", qPrintable(sLine));
    if (m_bTerminal)
        drawBar();
    std::fflush(stderr);
}

void SayProgress::error(const QString& sMessage)
{
    clearBar();
    std::fprintf(stderr, "parlavox-say: %s\n", qPrintable(sMessage));
    std::fflush(stderr);
}

void SayProgress::finish()
{
    clearBar();
}

void SayProgress::clearBar()
{
    if (!m_bBarShown)
        return;
    std::fputs("\r\033[K", stderr);
    m_bBarShown = false;
}

void SayProgress::drawBar()
{
    constexpr int kWidth = 30;
    // 500 of 1000 fills 15 of the 30 places.
    const int iFilled = m_iPermille * kWidth / 1000;
    QString sBar = QString(iFilled, u'#') + QString(kWidth - iFilled, u'-');
    QString sLeft;
    // The time left is a guess from the pace so far: shown once there is a pace to go by.
    if (m_iPermille >= 20 && m_iPermille < 1000) {
        // 60 seconds for the first 200 of 1000 give 60000 * 800 / 200 / 1000 = 240 seconds, shown
        // as 4:00.
        const qint64 lSeconds = m_clock.elapsed() * (1000 - m_iPermille) / m_iPermille / 1000;
        sLeft = QStringLiteral("  %1:%2 left").arg(lSeconds / 60).arg(lSeconds % 60, 2, 10, QChar(u'0'));
    }
    std::fprintf(stderr, "\r\033[K[%s] %d/%d documents %3d%%%s", qPrintable(sBar), m_iDone, m_iDocuments,
                 m_iPermille / 10, qPrintable(sLeft));
    std::fflush(stderr);
    m_bBarShown = true;
}
