#pragma once

#include <array>

// The random numbers a synthesis library draws with rand() (espeak-ng 1.51 and Flite both do: the
// voice's noise and flutter), made the same for every request. glibc keeps one rand() state per
// process; setstate() switches the buffer it draws from. Each request gets a buffer of its own,
// seeded afresh, which is switched in only while the library computes on the engine's thread and
// switched out again whenever the thread hands audio on (and may wait): so the same text gives the
// same samples however many were made before it, and other users of rand() draw on undisturbed.
class EngineRandom
{
public:
    // A fresh state, as a new process would have it (seed 1). Does not switch it in.
    EngineRandom();
    EngineRandom(const EngineRandom&) = delete;
    EngineRandom& operator=(const EngineRandom&) = delete;

    // Makes this state the one rand() draws from, until leave(). Engines take turns: only one
    // request's state is switched in at a time in the process.
    void enter();
    void leave();

    // Switched in for as long as it lives.
    class Scope
    {
    public:
        explicit Scope(EngineRandom& random) : m_random(random) { m_random.enter(); }
        ~Scope() { m_random.leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        EngineRandom& m_random;
    };

    // Switched out for as long as it lives (inside a Scope).
    class Pause
    {
    public:
        explicit Pause(EngineRandom& random) : m_random(random) { m_random.leave(); }
        ~Pause() { m_random.enter(); }
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        EngineRandom& m_random;
    };

private:
    // 128 bytes: the size of glibc's own default state, so the sequence is a fresh process's.
    alignas(8) std::array<char, 128> m_state{};
    char* m_pSaved = nullptr;
    bool m_bEntered = false;
};
