#pragma once

// How the rate slider and the pitch markup reach the engines, shared by every process that
// synthesizes (the program and its piece workers).
class VoiceSpeed
{
public:
    // espeak's words per minute for a rate.
    static int wordsPerMinute(int iRate);
    // espeak's pitch (0..100) for the n of <PITCH MIDDLE="n">.
    static int espeakPitch(int iMiddle);
};
