#pragma once

#include <QString>

// Where sentences and paragraphs of a document's text begin, as a reader moves through them.
// Positions are 0-based UTF-16 indices. Only a window of text around the position is looked at,
// so a step costs the same in a book as in a note. A single line break inside a sentence (hard
// wrapped text) does not end it; a blank line does, and so does a line break in a text that
// has no blank line near the position (one paragraph per line).
namespace TextUnits {

// The first character of the sentence that holds lPosition (or the next sentence's, when
// lPosition lies in blanks before it).
qint32 SentenceStart(const QString& sText, qint32 lPosition);
// The start of the sentence after the one holding lPosition; the text's length when none follows.
qint32 NextSentence(const QString& sText, qint32 lPosition);
// The start of the sentence before the one holding lPosition; 0 at the first.
qint32 PreviousSentence(const QString& sText, qint32 lPosition);

qint32 ParagraphStart(const QString& sText, qint32 lPosition);
qint32 NextParagraph(const QString& sText, qint32 lPosition);
qint32 PreviousParagraph(const QString& sText, qint32 lPosition);

} // namespace TextUnits
