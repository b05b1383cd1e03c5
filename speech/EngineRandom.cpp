#include "EngineRandom.h"

#include <mutex>

#include <stdlib.h>

namespace {
// One engine's state at a time: two engine threads switching the process's state at once would
// each draw from the other's.
std::mutex s_turn;
} // namespace

EngineRandom::EngineRandom()
{
    std::lock_guard lock(s_turn);
    // initstate() switches to the new state; the previous one goes back at once.
    char* pPrevious = initstate(1, m_state.data(), m_state.size());
    setstate(pPrevious);
}

void EngineRandom::enter()
{
    if (m_bEntered)
        return;
    s_turn.lock();
    m_pSaved = setstate(m_state.data());
    m_bEntered = true;
}

void EngineRandom::leave()
{
    if (!m_bEntered)
        return;
    setstate(m_pSaved);
    m_pSaved = nullptr;
    m_bEntered = false;
    s_turn.unlock();
}
