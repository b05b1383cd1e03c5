#pragma once

#include <QString>

#include <vector>

// A text as the voice is given it once the pronunciation lexicon has replaced some of its spans,
// and the way back from the voice's word positions to the written text the user sees. Outside
// the replaced spans every position keeps its place (shifted by what came before); a replaced
// span is one word of the written text, reported once, by the first word spoken in its place.
class SpokenText
{
public:
    // One replaced span: [lWritten, lWrittenEnd) of the written text is said as
    // [lSpoken, lSpokenEnd) of the spoken text. UTF-16 offsets, in order, never overlapping.
    struct Span
    {
        qint32 lWritten = 0;
        qint32 lWrittenEnd = 0;
        qint32 lSpoken = 0;
        qint32 lSpokenEnd = 0;
    };

    SpokenText() = default;
    SpokenText(QString sText, std::vector<Span> spans) : m_sText(std::move(sText)), m_spans(std::move(spans)) {}

    const QString& text() const { return m_sText; }
    const std::vector<Span>& spans() const { return m_spans; }

    // Turns a word the voice reports at [lPosition, lPosition + lLength) of the spoken text into
    // its place in the written text. False when the word is to be dropped: it lies inside a
    // replaced span whose written word has been reported already. Words must come in order.
    bool toWritten(qint32 lPosition, qint32 lLength, qint32& lWritten, qint32& lWrittenLength);

private:
    // The last span that starts at or before lSpoken, or -1.
    qsizetype spanAtOrBefore(qint32 lSpoken) const;
    // Written offset of spoken offset lSpoken, which lies outside every span's inside.
    qint32 shifted(qint32 lSpoken, qsizetype iSpan) const;

    QString m_sText;
    std::vector<Span> m_spans;
    qsizetype m_iReported = -1; // the last span whose written word was reported
};
