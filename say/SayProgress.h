#pragma once

#include <QElapsedTimer>
#include <QString>

// Progress on standard error: on a terminal one bar, redrawn in place, with the documents done,
// the share and the time left; otherwise one line per document as it ends.
class SayProgress
{
public:
    SayProgress(bool bQuiet, int iDocuments);

    // iDone of the documents are over and the whole run has come this far (0 to 1000).
    void update(int iDone, int iPermille);
    // A document is over: sLine says how (a terminal shows it above the bar).
    void documentEnded(const QString& sLine);
    // An error for the user; shown even when quiet.
    void error(const QString& sMessage);
    // Clears the bar before the program ends.
    void finish();

private:
    void clearBar();
    void drawBar();

    bool m_bQuiet;
    bool m_bTerminal;
    int m_iDocuments;
    int m_iDone = 0;
    int m_iPermille = 0;
    bool m_bBarShown = false;
    QElapsedTimer m_clock;
    qint64 m_lLastDraw = -1000;
};
