#include "EncoderProgress.h"

#include <QRegularExpression>
#include <QString>

namespace {

// Output that never ends a line is no progress report; beyond this it is dropped.
constexpr qsizetype kLongestLine = 4096;

// "frames/total (percent%)": the percent keeps times such as "0:00/0:01" from counting.
const QRegularExpression& frameCount()
{
    static const QRegularExpression re(QStringLiteral("(\\d+)/(\\d+)\\s*\\(\\s*\\d+%\\)"));
    return re;
}

} // namespace

int EncoderProgress::feed(QByteArrayView piece)
{
    int iNew = -1;
    qsizetype lStart = 0;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const char c = piece.at(i);
        if (c != '\r' && c != '\n')
            continue;
        m_line.append(piece.sliced(lStart, i - lStart));
        lStart = i + 1;
        const QRegularExpressionMatch match = frameCount().match(QString::fromLatin1(m_line));
        m_line.clear();
        if (!match.hasMatch())
            continue;
        const qint64 lDone = match.captured(1).toLongLong();
        const qint64 lTotal = match.captured(2).toLongLong();
        if (lTotal <= 0 || lDone > lTotal)
            continue;
        const int iPermille = int(lDone * 1000 / lTotal);
        if (iPermille != m_iPermille) {
            m_iPermille = iPermille;
            iNew = iPermille;
        }
    }
    m_line.append(piece.sliced(lStart));
    if (m_line.size() > kLongestLine)
        m_line.clear();
    return iNew;
}
