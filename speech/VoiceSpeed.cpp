#include "VoiceSpeed.h"

#include <algorithm>

int VoiceSpeed::wordsPerMinute(int iRate)
{
    // One speed per slider position. 0 is espeak's default (175); below it even steps down to
    // espeak's slowest (80). Above it even steps, except around 450: there espeak switches to
    // time stretching, which starts out slower than plain speech just below it, so +9 lies
    // well past the switch. +10 is over three times the default.
    static constexpr int Speeds[21] = {80,  87,  93,  101, 109, 118, 128, 138, 150, 162, 175,
                                       195, 217, 242, 270, 300, 335, 373, 415, 490, 560};
    return Speeds[std::clamp(iRate, -10, 10) + 10];
}

int VoiceSpeed::espeakPitch(int iMiddle)
{
    return std::clamp(50 + 2 * iMiddle, 0, 100);
}
