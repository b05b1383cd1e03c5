#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Reads how far the encoder has come from its standard error, piece by piece as it arrives. lame
// writes lines such as "  700/2299   (30%)|    0:00/    0:01|...", frames done of all frames,
// each ended by a carriage return. Only an unfinished line is kept between pieces.
class EncoderProgress
{
public:
    // Takes the next piece of output. The share done (0 to 1000) when it completed a line with a
    // new frame count, otherwise -1.
    int feed(QByteArrayView piece);
    // The last share read, or -1 when none was.
    int permille() const { return m_iPermille; }

private:
    QByteArray m_line;
    int m_iPermille = -1;
};
