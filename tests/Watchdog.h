#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Ends the whole test program with a failure when the UI thread has not come back in time, so
// that a freeze fails the run instead of hanging it.
class Watchdog
{
public:
    Watchdog(const QString& sWhat, std::chrono::seconds timeout)
        : m_thread([this, sWhat, timeout] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, timeout, [this] { return m_bDone; })) {
                  std::fprintf(stderr, "FAIL!  : %s did not return within %lld s: the UI thread is stuck\n",
                               qPrintable(sWhat), static_cast<long long>(timeout.count()));
                  std::fflush(stderr);
                  std::_Exit(EXIT_FAILURE);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_bDone = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    std::thread m_thread;
};

