#pragma once

#include "SampleBlock.h"

#include <QStringView>

#include <vector>

// Turns an engine's word reports into one highlight per word of the text, in order, each
// covering its whole word. A word is a run of the text between white space (each character of
// a script written without spaces, such as Chinese, is one), without the punctuation at its
// edges. Engines report otherwise: espeak-ng reports a number again one character on ("2001",
// then "001 "), the pieces of a token one by one ("12", "/", "25"), and nothing at all for some
// short words, whose sounds it gives to the word before ("the" in "on the mat"). So reports
// that fall inside a word already highlighted are merged into it, and a word that got none is
// given a start of its own between its neighbours: at the sound (phoneme) where its share of
// the letters begins when the engine reports sounds, else by that share of the time between.
//
// Runs on the engine's thread, one per request; the text must outlive it. Positions are UTF-16
// offsets into the text; highlights come out with lOffset added.
class WordAligner
{
public:
    WordAligner(QStringView sText, qint32 lOffset);

    // A word the engine reports at lPosition, starting at lSample. Appends to out the highlights
    // this settles: first those of words the engine skipped before it, then its own.
    void word(qint64 lSample, qint64 lPosition, std::vector<SynthWord>& out);
    // A sound (not a pause) that the engine starts at lSample.
    void sound(qint64 lSample);
    // The audio of the text ends at lSample: the words never reported get their starts.
    void finish(qint64 lSample, std::vector<SynthWord>& out);

private:
    struct Token
    {
        qint64 lStart = 0;
        qint64 lEnd = 0;     // one past its last character
        qint64 lWordStart = 0; // the highlight: the token without the punctuation at its edges
        qint64 lWordEnd = 0;
        int iLetters = 0;    // letters and digits; 0 for a token of symbols alone
    };

    bool nextToken(Token& token);
    // Starts for the skipped words, spread from the last highlight to lUntil.
    void placeSkipped(const std::vector<Token>& skipped, qint64 lUntil, std::vector<SynthWord>& out);
    void settle(const Token& token, qint64 lSample, std::vector<SynthWord>& out);

    QStringView m_text;
    qint32 m_lOffset = 0;
    qint64 m_lScan = 0;             // where the next token is looked for
    qint64 m_lDoneUntil = 0;        // reports before this lie in words already highlighted
    bool m_bAny = false;            // whether a word has been highlighted yet
    qint64 m_lLastSample = 0;       // the start of the last highlight
    int m_iLastLetters = 0;         // and the letters of its word
    std::vector<qint64> m_sounds;   // sounds since the last reported word began
};
