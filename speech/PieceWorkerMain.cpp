// parlavox-piece: synthesizes one piece of a recording and writes its sample blocks (PieceStream)
// into the ring (PieceRing) it is given as standard output. The piece's text comes on standard
// input as UTF-16; the voice on the command line: --engine espeak|flite --voice ID --rate N
// --pitch N [--punctuation]. With --lexicon [--language TAG]..., a list of pronunciations
// (PieceStream::encodeLexicon) comes before the text, and applies as for a voice of those
// languages. Exits 0 once the piece's end block is out, also when the engine failed (the block
// says why).
//
// With --server --engine espeak|flite it makes workers ready at once: it loads the engine and
// its data once, then waits on standard input (a SOCK_SEQPACKET socket) for requests. Each is the
// other arguments separated by NULs, with three descriptors beside them: the piece's input, its
// output, and where the worker's wait status is to be written once it has ended. For each it
// forks a worker that speaks exactly as one started with those arguments would (the engine
// has spoken nothing), and answers with the worker's pid and a pidfd for it, or with an errno
// value and no descriptor. An espeak-ng server forks the next worker ahead, with the voice just
// asked for loaded; a request in that voice goes to it. It ends when the socket is closed.
#include "EspeakEngine.h"
#include "EspeakSynth.h"
#include "FliteEngine.h"
#include "LexiconRules.h"
#include "PieceRing.h"
#include "PieceStream.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QByteArray readAll(int fd)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return data;
        data.append(buffer, n);
    }
}

std::unique_ptr<SynthWorker> makeEngine(bool bFlite)
{
    if (bFlite)
        return std::make_unique<FliteEngine>();
    EspeakSynth::setSpeakOnly();
    return std::make_unique<EspeakEngine>();
}

// One request on fd: its arguments and its iCount descriptors; false once the socket is closed.
// A request with other descriptors is given none (fds empty).
bool receiveRequest(int fd, size_t iCount, QByteArrayList& args, std::vector<int>& fds)
{
    char payload[65536];
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
    iovec io{payload, sizeof payload};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(iCount * sizeof(int));
    ssize_t n = -1;
    do
        n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    fds.clear();
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t lCount = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < lCount; ++i) {
            int fdGot = -1;
            std::memcpy(&fdGot, CMSG_DATA(part) + i * sizeof(int), sizeof fdGot);
            fds.push_back(fdGot);
        }
    }
    if (n <= 0) {
        for (int fdGot : fds)
            ::close(fdGot);
        fds.clear();
        return false;
    }
    args = QByteArray(payload, n).split('\0');
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    if (fds.size() != iCount || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        for (int fdGot : fds)
            ::close(fdGot);
        fds.clear();
    }
    return true;
}

// Answers a request: the worker's pid and a pidfd for it, or an errno value alone.
void answer(pid_t pid, int iError, int fdPid)
{
    const qint64 values[2] = {qint64(pid), qint64(iError)};
    iovec io{const_cast<qint64*>(values), sizeof values};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (fdPid >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* part = CMSG_FIRSTHDR(&message);
        part->cmsg_level = SOL_SOCKET;
        part->cmsg_type = SCM_RIGHTS;
        part->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(part), &fdPid, sizeof fdPid);
    }
    while (::sendmsg(STDIN_FILENO, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// A process forked by the server takes its piece's input and output, and the workers' name.
void becomeWorker(int fdIn, int fdOut)
{
    prctl(PR_SET_NAME, "parlavox-piece");
    ::dup2(fdIn, STDIN_FILENO);
    ::dup2(fdOut, STDOUT_FILENO);
    ::close(fdIn);
    ::close(fdOut);
}

QByteArray voiceOf(const QByteArrayList& args)
{
    const qsizetype i = args.indexOf("--voice");
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QByteArray();
}

// A worker forked before its request, with the voice of the request before loaded: the next
// recording mostly asks for the same voice, and its worker then starts speaking at once.
struct Waiting
{
    pid_t pid = 0; // 0: none
    int fd = -1;   // the request goes here
    QByteArray sVoice;
};

// Serves requests until the socket closes (then it exits). Returns only in a forked worker,
// with that worker's arguments, and its engine when it was made before the request; its input
// is then on standard input, its output on standard output. SIGCHLD is blocked in every thread by
// then, oldMask being the mask before.
QByteArrayList serve(const sigset_t& oldMask, bool bFlite, std::unique_ptr<SynthWorker>& engine)
{
    // Ended workers are reaped here, in this one thread: a signal handler would have to be
    // async-signal-safe, a descriptor need not.
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    const int fdSignal = ::signalfd(-1, &childSignal, SFD_CLOEXEC | SFD_NONBLOCK);
    // A program that stopped waiting for a status is no reason to end.
    ::signal(SIGPIPE, SIG_IGN);
    const pid_t server = ::getpid();
    std::map<pid_t, int> statusOf; // each running worker's status descriptor
    Waiting waiting;
    const auto dropWaiting = [&] {
        if (waiting.pid <= 0)
            return;
        // Its end is reaped with the others'.
        ::kill(waiting.pid, SIGKILL);
        ::close(waiting.fd);
        waiting = Waiting();
    };
    // What every process forked here does first: it keeps nothing of the server's but the engine.
    const auto leaveServer = [&] {
        ::signal(SIGPIPE, SIG_DFL);
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        ::close(fdSignal);
        for (const auto& [other, fd] : statusOf)
            ::close(fd);
        if (waiting.fd >= 0)
            ::close(waiting.fd);
        // Dies with the server, which dies with the program.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != server)
            std::_Exit(1);
    };
    const auto reap = [&] {
        signalfd_siginfo info;
        while (::read(fdSignal, &info, sizeof info) > 0) {
        }
        int iStatus = 0;
        pid_t pid = 0;
        while ((pid = ::waitpid(-1, &iStatus, WNOHANG)) > 0) {
            if (pid == waiting.pid) {
                ::close(waiting.fd);
                waiting = Waiting();
            }
            const auto it = statusOf.find(pid);
            if (it == statusOf.end())
                continue;
            (void)!::write(it->second, &iStatus, sizeof iStatus);
            ::close(it->second);
            statusOf.erase(it);
        }
    };
    for (;;) {
        pollfd pfds[2] = {{STDIN_FILENO, POLLIN, 0}, {fdSignal, POLLIN, 0}};
        if (::poll(pfds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::_Exit(1);
        }
        if (pfds[1].revents)
            reap();
        if (!pfds[0].revents)
            continue;
        QByteArrayList args;
        std::vector<int> fds;
        if (!receiveRequest(STDIN_FILENO, 3, args, fds)) {
            // The program has let go: its workers have all ended, and the waiting one goes
            // before the server, so that nothing outlives it.
            const pid_t pidWaiting = waiting.pid;
            dropWaiting();
            while (pidWaiting > 0 && ::waitpid(pidWaiting, nullptr, 0) < 0 && errno == EINTR) {
            }
            std::_Exit(0);
        }
        if (fds.empty()) {
            answer(0, EINVAL, -1);
            continue;
        }
        const QByteArray sVoice = voiceOf(args);
        pid_t pid = 0;
        // The waiting worker is handed the request's input and output.
        if (waiting.pid > 0 && waiting.sVoice == sVoice && PieceStream::sendRequest(waiting.fd, args, {fds[0], fds[1]})) {
            pid = waiting.pid;
            ::close(waiting.fd);
            waiting = Waiting();
        } else {
            dropWaiting();
            pid = ::fork();
            if (pid == 0) {
                leaveServer();
                ::close(fds[2]);
                becomeWorker(fds[0], fds[1]);
                return args;
            }
        }
        const int iError = pid < 0 ? errno : 0;
        ::close(fds[0]);
        ::close(fds[1]);
        const int fdPid = pid > 0 ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        if (pid > 0 && fdPid < 0) {
            // Without a pidfd the program could not stop it safely: it does not run.
            const int iPidError = errno;
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            ::close(fds[2]);
            answer(0, iPidError, -1);
            continue;
        }
        if (pid < 0) {
            ::close(fds[2]);
            answer(0, iError, -1);
            continue;
        }
        statusOf[pid] = fds[2];
        answer(pid, 0, fdPid);
        ::close(fdPid);
        if (bFlite || waiting.pid > 0)
            continue;
        // The next worker is made now, while this one speaks.
        int fdPair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fdPair) != 0)
            continue;
        const pid_t pidWaiting = ::fork();
        if (pidWaiting == 0) {
            ::close(fdPair[0]);
            leaveServer();
            // The program's socket is the server's alone: were it open here too, a server that
            // has died would still seem to listen.
            const int fdNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::dup2(fdNull, STDIN_FILENO);
            ::close(fdNull);
            prctl(PR_SET_NAME, "parlavox-wait");
            engine = makeEngine(false);
            EspeakSynth::loadVoice(sVoice);
            QByteArrayList given;
            std::vector<int> io;
            if (!receiveRequest(fdPair[1], 2, given, io) || io.empty())
                std::_Exit(0); // not needed after all
            ::close(fdPair[1]);
            becomeWorker(io[0], io[1]);
            return given;
        }
        ::close(fdPair[1]);
        if (pidWaiting < 0)
            ::close(fdPair[0]);
        else
            waiting = Waiting{pidWaiting, fdPair[0], sVoice};
    }
}
} // namespace

int main(int argc, char** argv)
{
    // A worker whose program has gone has no one to write for.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QByteArrayList args;
    for (int i = 1; i < argc; ++i)
        args << QByteArray(argv[i]);
    bool bFlite = false;
    std::unique_ptr<SynthWorker> engine;
    const qsizetype iEngine = args.indexOf("--engine");
    if (iEngine >= 0 && iEngine + 1 < args.size()) {
        bFlite = args[iEngine + 1] == "flite";
        args.remove(iEngine, 2);
    }
    // A server loads the engine once, for every worker it forks: each starts from the same
    // state as a worker started for its piece, so it speaks the same bytes.
    if (!args.isEmpty() && args.first() == "--server") {
        prctl(PR_SET_NAME, "parlavox-ready");
        // Blocked before espeak-ng starts its threads, which keep the mask: a thread that takes
        // SIGCHLD would hide it from the server.
        sigset_t childSignal;
        sigemptyset(&childSignal);
        sigaddset(&childSignal, SIGCHLD);
        sigset_t oldMask;
        pthread_sigmask(SIG_BLOCK, &childSignal, &oldMask);
        if (!bFlite) {
            EspeakSynth::setSpeakOnly();
            EspeakSynth::initialize();
        }
        args = serve(oldMask, bFlite, engine);
    }

    SynthRequest request;
    request.iStream = 1;
    bool bLexicon = false;
    QByteArrayList languages;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray& sArg = args[i];
        const bool bHasValue = i + 1 < args.size();
        if (sArg == "--voice" && bHasValue)
            request.sVoiceId = QString::fromUtf8(args[++i]);
        else if (sArg == "--rate" && bHasValue)
            request.iRate = args[++i].toInt();
        else if (sArg == "--pitch" && bHasValue)
            request.iPitch = args[++i].toInt();
        else if (sArg == "--punctuation")
            request.bPunctuation = true;
        else if (sArg == "--lexicon")
            bLexicon = true;
        else if (sArg == "--language" && bHasValue)
            languages << args[++i];
        else {
            std::fprintf(stderr, "parlavox-piece: unknown argument %s\n", sArg.constData());
            return 2;
        }
    }
    const std::unique_ptr<PieceRing> ring = PieceRing::attach(STDOUT_FILENO);
    if (!ring) {
        std::fprintf(stderr, "parlavox-piece: standard output is no ring to write to\n");
        return 2;
    }
    const QByteArray input = readAll(STDIN_FILENO);
    qsizetype lText = 0;
    if (bLexicon) {
        QList<LexiconEntry> entries;
        if (!PieceStream::decodeLexicon(input, entries, lText)) {
            std::fprintf(stderr, "parlavox-piece: the pronunciations are cut off\n");
            return 2;
        }
        auto rules = std::make_shared<const LexiconRules>(entries, languages);
        if (!rules->isEmpty())
            request.lexicon = std::move(rules);
    }
    request.text =
        std::make_shared<const QString>(QString(reinterpret_cast<const QChar*>(input.constData() + lText),
                                                (input.size() - lText) / qsizetype(sizeof(QChar))));

    if (!engine)
        engine = makeEngine(bFlite);
    // The engine's thread writes each block into the ring itself: a thread between them would
    // only add wake-ups. The program is woken once per batch, a third of the ring (at most four
    // seconds of speech), so that the worker goes on while the program takes one.
    const qint64 lBatch = std::min<qint64>(4 * kEngineSampleRate, qint64(ring->capacity() / sizeof(qint16) / 3));
    qint64 lUnpublished = 0;
    bool bFinished = false;
    std::promise<bool> finished;
    std::future<bool> written = finished.get_future();
    request.sink = [&](SampleBlock&& block) {
        if (bFinished)
            return false;
        const bool bOpen = PieceStream::write(block, *ring);
        lUnpublished += qint64(block.samples.size());
        if (bOpen && !block.bEnd && lUnpublished < lBatch)
            return true;
        ring->publish();
        lUnpublished = 0;
        if (bOpen && !block.bEnd)
            return true;
        // The end is written, or nobody reads any more.
        bFinished = true;
        finished.set_value(bOpen);
        return bOpen;
    };
    engine->post(std::move(request));
    const bool bWritten = written.get();
    engine->stop();
    return bWritten ? 0 : 1;
}
