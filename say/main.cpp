#include "App.h"
#include "SayOptions.h"
#include "SayRun.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

int s_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // Only write(2) is safe here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = write(s_signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char* argv[])
{
    // Several recordings at once each have a few threads, and by default each thread gets a heap
    // of its own that keeps what it once held; the blocks of speech they pass on are small and
    // few at a time. One heap, and buffers beyond 128 KiB given back to the system when freed
    // (not kept once a freed one raised the threshold), keep a run's memory to what it holds.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // No window, no display: the command line runs anywhere.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(App::Title());
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(App::Major()).arg(App::Minor()).arg(App::Revision()));

    QString sError;
    int iExit = -1;
    const std::optional<SayOptions> options = SayOptions::parse(QCoreApplication::arguments(), sError, iExit);
    if (!options) {
        if (iExit >= 0)
            return iExit;
        std::fprintf(stderr, "parlavox-say: %s\nTry \"parlavox-say --help\".\n", qPrintable(sError));
        return SayRun::Usage;
    }

    int iCode = 0;
    {
        SayRun run(*options);
        // Ctrl+C and a polite kill stop the run cleanly: no partial file, nothing replaced.
        if (pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            struct sigaction action = {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            sigaction(SIGINT, &action, nullptr);
            sigaction(SIGTERM, &action, nullptr);
            auto* notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, &app);
            QObject::connect(notifier, &QSocketNotifier::activated, &run, [&run] {
                char buffer[16];
                while (read(s_signalPipe[0], buffer, sizeof buffer) > 0) {
                }
                run.interrupt();
            });
        }
        QObject::connect(&run, &SayRun::done, &app, [](int iCode) { QCoreApplication::exit(iCode); });
        run.start();
        iCode = QCoreApplication::exec();
    }
    // Everything is written and closed. The sound system's client library may still be delivering
    // to a connection that the process-wide audio objects tear down on their own threads as the
    // program ends, and it aborts then; nothing is left for those destructors to do.
    std::fflush(nullptr);
    _exit(iCode);
}
