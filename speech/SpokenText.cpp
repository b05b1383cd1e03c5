#include "SpokenText.h"

#include <algorithm>

qsizetype SpokenText::spanAtOrBefore(qint32 lSpoken) const
{
    const auto it = std::upper_bound(m_spans.begin(), m_spans.end(), lSpoken,
                                     [](qint32 lValue, const Span& span) { return lValue < span.lSpoken; });
    return qsizetype(it - m_spans.begin()) - 1;
}

qint32 SpokenText::shifted(qint32 lSpoken, qsizetype iSpan) const
{
    if (iSpan < 0)
        return lSpoken;
    const Span& span = m_spans[size_t(iSpan)];
    return lSpoken - span.lSpokenEnd + span.lWrittenEnd;
}

bool SpokenText::toWritten(qint32 lPosition, qint32 lLength, qint32& lWritten, qint32& lWrittenLength)
{
    const qint32 lEnd = lPosition + std::max(lLength, 0);
    const qsizetype iFirst = spanAtOrBefore(lPosition);
    qint32 lStart = 0;
    if (iFirst >= 0 && lPosition < m_spans[size_t(iFirst)].lSpokenEnd) {
        const Span& span = m_spans[size_t(iFirst)];
        // A later word of a replacement already shown as one word.
        if (iFirst <= m_iReported && lEnd <= span.lSpokenEnd)
            return false;
        lStart = span.lWritten;
    } else {
        lStart = shifted(lPosition, iFirst);
    }
    // The word's end: inside a span (or at its end) it takes the span's written end.
    const qsizetype iLast = spanAtOrBefore(lEnd > lPosition ? lEnd - 1 : lPosition);
    qint32 lStop = 0;
    if (iLast >= 0 && lEnd > m_spans[size_t(iLast)].lSpoken && lEnd <= m_spans[size_t(iLast)].lSpokenEnd)
        lStop = m_spans[size_t(iLast)].lWrittenEnd;
    else
        lStop = shifted(lEnd, iLast);
    // Every span the word touches is now reported.
    if (iLast >= 0 && lEnd > m_spans[size_t(iLast)].lSpoken)
        m_iReported = std::max(m_iReported, iLast);
    lWritten = lStart;
    lWrittenLength = std::max(lStop - lStart, 0);
    return true;
}
