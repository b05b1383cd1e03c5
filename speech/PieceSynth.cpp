#include "PieceSynth.h"

#include "LexiconRules.h"
#include "PieceRing.h"
#include "PieceStream.h"
#include "SampleQueue.h"
#include "SynthWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
// What one read takes from the spool: what it takes is held again until its blocks are whole,
// so a small one keeps the memory of several recordings at once small.
constexpr size_t kReadBytes = 64 * 1024;
std::atomic<qsizetype> s_lMinimumPiece{PieceSynth::DefaultMinimumPiece};
std::atomic<int> s_iMaximumPieces{0};
std::atomic<int> s_iTakenAhead{0};

int piecesAtOnce()
{
    const int iMaximum = s_iMaximumPieces.load();
    return iMaximum > 0 ? std::min(iMaximum, PieceSynth::cores()) : PieceSynth::cores();
}

QString workerProgram()
{
    if (!QCoreApplication::instance())
        return QString();
    const QDir folder(QCoreApplication::applicationDirPath());
    // Beside the program in the build, in the package's own folder once installed.
    for (const QString& sPath : {folder.filePath(QStringLiteral("parlavox-piece")),
                                 folder.filePath(QStringLiteral("../libexec/parlavox/parlavox-piece"))}) {
        const QFileInfo info(sPath);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

QByteArray engineArgument(const QString& sEngine)
{
    return sEngine == QLatin1String("Flite") ? "flite" : "espeak";
}

// Starts the worker program with args, its standard input and output on fdIn and fdOut; 0, or
// why it could not start (an errno value).
int spawnWorker(const QByteArray& sProgram, const QByteArrayList& args, int fdIn, int fdOut, pid_t& pid)
{
    std::vector<char*> argv{const_cast<char*>(sProgram.constData())};
    for (const QByteArray& sArg : args)
        argv.push_back(const_cast<char*>(sArg.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fdIn, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fdOut, STDOUT_FILENO);
    const int iResult = posix_spawn(&pid, sProgram.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return iResult;
}

bool writeAll(int fd, const char* p, size_t lSize)
{
    while (lSize > 0) {
        const ssize_t n = ::write(fd, p, lSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        lSize -= size_t(n);
    }
    return true;
}

// An unnamed file in sFolder: gone with its descriptor, whatever happens.
int unnamedFile(const QString& sFolder)
{
    const QByteArray sPath = QFile::encodeName(sFolder);
    int fd = ::open(sPath.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    QByteArray sTemplate = sPath + "/.parlavox-piece-XXXXXX";
    fd = ::mkostemp(sTemplate.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(sTemplate.constData());
    return fd;
}

// Writes what it can of lSize bytes; how many it wrote.
size_t writeSome(int fd, const char* p, size_t lSize)
{
    size_t lDone = 0;
    while (lDone < lSize) {
        const ssize_t n = ::write(fd, p + lDone, lSize - lDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        lDone += size_t(n);
    }
    return lDone;
}

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Just after the blank line (or, bBlankLine false, the sentence end and its spaces) nearest
// to lAt within lReach either way; -1 when there is none.
qsizetype breakNear(const QString& sText, qsizetype lAt, qsizetype lReach, bool bBlankLine)
{
    const auto breakAt = [&](qsizetype i) -> qsizetype {
        if (bBlankLine) {
            if (sText[i] != u'\n')
                return -1;
            qsizetype k = i + 1;
            while (k < sText.size() && (sText[k] == u' ' || sText[k] == u'\t' || sText[k] == u'\r'))
                ++k;
            if (k >= sText.size() || sText[k] != u'\n')
                return -1;
        } else if (!QStringView(u".!?").contains(sText[i]) || i + 1 >= sText.size() ||
                   !isSpace(sText[i + 1])) {
            return -1;
        }
        qsizetype k = i + 1;
        while (k < sText.size() && isSpace(sText[k]))
            ++k;
        return k < sText.size() ? k : -1;
    };
    for (qsizetype d = 0; d <= lReach; ++d) {
        if (lAt + d < sText.size())
            if (const qsizetype k = breakAt(lAt + d); k >= 0)
                return k;
        if (d > 0 && lAt - d > 0)
            if (const qsizetype k = breakAt(lAt - d); k >= 0)
                return k;
    }
    return -1;
}
} // namespace

// A worker program that has loaded its engine once and forks a worker for each piece asked of
// it (parlavox-piece --server): a worker then costs a fork, not a program's start, and the
// workers share the engine's pages. Shared by every PieceSynth of the process; it ends when the
// last of them lets go and no worker of it runs.
class PieceSynth::Server
{
public:
    Server(const QString& sEngine, pid_t pid, int fdControl) : m_sEngine(sEngine), m_pid(pid), m_fdControl(fdControl) {}
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server()
    {
        // Told by the closed socket, the server ends its waiting worker and then itself; one that
        // does not end at once is killed (its workers die with it).
        ::close(m_fdControl);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    // The server for sEngine, started now when none runs; null when the worker program cannot be
    // started. Called only from threads that outlive the server (it dies with the thread that
    // started it): the owners' thread, never a piece's.
    static std::shared_ptr<Server> forEngine(const QString& sEngine)
    {
        static std::mutex s_mutex;
        static std::map<QString, std::weak_ptr<Server>> s_servers;
        std::lock_guard lock(s_mutex);
        if (std::shared_ptr<Server> server = s_servers[sEngine].lock(); server && !server->m_bGone)
            return server;
        const QByteArray sProgram = QFile::encodeName(workerProgram());
        if (sProgram.isEmpty())
            return nullptr;
        int fdSocket[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fdSocket) != 0)
            return nullptr;
        const int fdNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_t pid = 0;
        const int iResult = fdNull < 0 ? errno
                                       : spawnWorker(sProgram, {"--server", "--engine", engineArgument(sEngine)},
                                                     fdSocket[1], fdNull, pid);
        ::close(fdSocket[1]);
        if (fdNull >= 0)
            ::close(fdNull);
        if (iResult != 0) {
            ::close(fdSocket[0]);
            return nullptr;
        }
        // A server that does not answer within a while is taken for gone: its pieces get workers
        // of their own rather than wait for ever.
        const timeval timeout{30, 0};
        ::setsockopt(fdSocket[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        auto server = std::make_shared<Server>(sEngine, pid, fdSocket[0]);
        s_servers[sEngine] = server;
        return server;
    }

    const QString& engine() const { return m_sEngine; }
    bool gone() const { return m_bGone; }

    // A worker for the arguments args, reading fdIn, writing fdOut, its wait status to be written
    // to fdStatus: its pidfd, or -1 and an errno value (the server has gone: gone() tells).
    int fork(const QByteArrayList& args, int fdIn, int fdOut, int fdStatus, int& iError)
    {
        qint64 values[2] = {0, 0};
        iovec answerIo{values, sizeof values};
        alignas(cmsghdr) char answerControl[CMSG_SPACE(sizeof(int))] = {};
        msghdr answer{};
        answer.msg_iov = &answerIo;
        answer.msg_iovlen = 1;
        answer.msg_control = answerControl;
        answer.msg_controllen = sizeof answerControl;
        // One request and its answer at a time: the pieces of every recording share the socket.
        std::lock_guard lock(m_mutex);
        ssize_t n = -1;
        if (PieceStream::sendRequest(m_fdControl, args, {fdIn, fdOut, fdStatus})) {
            do
                n = ::recvmsg(m_fdControl, &answer, MSG_CMSG_CLOEXEC);
            while (n < 0 && errno == EINTR);
        }
        int fdPid = -1;
        for (cmsghdr* got = CMSG_FIRSTHDR(&answer); n > 0 && got; got = CMSG_NXTHDR(&answer, got))
            if (got->cmsg_level == SOL_SOCKET && got->cmsg_type == SCM_RIGHTS)
                std::memcpy(&fdPid, CMSG_DATA(got), sizeof fdPid);
        if (n != ssize_t(sizeof values)) {
            m_bGone = true;
            iError = EPIPE;
            if (fdPid >= 0)
                ::close(fdPid);
            return -1;
        }
        iError = int(values[1]);
        if (fdPid < 0 && iError == 0)
            iError = EPROTO;
        return fdPid;
    }

private:
    const QString m_sEngine;
    const pid_t m_pid;
    const int m_fdControl;
    std::mutex m_mutex;
    std::atomic<bool> m_bGone{false};
};

// A piece's worker: a child of this process, or one forked by a server, known by its pidfd.
struct PieceWorker
{
    pid_t pid = 0; // 0 once reaped or never started
    int fdPid = -1;

    void kill() const
    {
        if (fdPid >= 0)
            ::syscall(SYS_pidfd_send_signal, fdPid, SIGKILL, nullptr, 0);
        else if (pid > 0)
            ::kill(pid, SIGKILL);
    }
};

struct PieceSynth::Run
{
    SynthRequest request;
    QString sEngine;
    QString sProgram;
    QString sSpoolFolder; // where later pieces wait for their turn
    QByteArray lexicon;   // the pronunciations as the worker reads them; empty for none
    QByteArrayList languages;
    QString sInjectedFailure; // for tests: the first piece fails with it
    std::shared_ptr<Server> server; // forks the workers; null: each is started on its own
    std::vector<qsizetype> starts; // each piece's first character; the text's length last
    std::vector<std::thread> threads;
    std::vector<PieceWorker> workers; // under mutex
    std::mutex mutex;
    std::condition_variable cv;
    size_t iTurn = 0; // the piece whose blocks go to the queue now; none while spoken ahead
    bool bAhead = false; // spoken ahead and not yet posted: no queue to deliver to
    size_t iFinished = 0; // pieces whose threads are done
    qint64 lBase = 0; // samples of the pieces before it
    bool bAborted = false;
    std::mutex pushMutex; // one piece pushes at a time: the live one, or a failure

    bool aborted()
    {
        std::lock_guard lock(mutex);
        return bAborted;
    }
    // Stops every piece: the workers are killed, the threads leave. True for the call that
    // stopped them.
    bool abort()
    {
        std::lock_guard lock(mutex);
        if (std::exchange(bAborted, true))
            return false;
        for (const PieceWorker& worker : workers)
            worker.kill();
        cv.notify_all();
        return true;
    }
};

PieceSynth::PieceSynth() = default;

PieceSynth::~PieceSynth()
{
    stop();
}

void PieceSynth::setMaximumPieces(int iPieces)
{
    s_iMaximumPieces = std::max(iPieces, 0);
}

void PieceSynth::setMinimumPiece(qsizetype lChars)
{
    s_lMinimumPiece = lChars > 0 ? lChars : DefaultMinimumPiece;
}

int PieceSynth::cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

std::vector<qsizetype> PieceSynth::cuts(const QString& sText, int iPieces, qsizetype lMinimum)
{
    std::vector<qsizetype> result;
    iPieces = int(std::min<qsizetype>(iPieces, sText.size() / std::max<qsizetype>(lMinimum, 1)));
    if (iPieces < 2)
        return result;
    const qsizetype lPiece = sText.size() / iPieces;
    // Each piece a little longer than the one before: when a piece ends, the next has been
    // spooled as far and must be copied out while its worker goes on. With the later piece
    // still speaking by then, that copy costs no time at the end.
    constexpr double dGrowth = 1.125;
    double dTotal = 0;
    for (int i = 0; i < iPieces; ++i)
        dTotal += std::pow(dGrowth, i);
    double dBefore = 0;
    for (int i = 1; i < iPieces; ++i) {
        dBefore += std::pow(dGrowth, i - 1);
        const qsizetype lAt = qsizetype(double(sText.size()) * dBefore / dTotal);
        // Within a quarter piece either way the pieces stay of like length.
        qsizetype lCut = breakNear(sText, lAt, lPiece / 4, true);
        if (lCut < 0)
            lCut = breakNear(sText, lAt, lPiece / 4, false);
        if (lCut > 0 && (result.empty() || lCut - result.back() >= lMinimum / 2) &&
            sText.size() - lCut >= lMinimum / 2)
            result.push_back(lCut);
    }
    return result;
}

int PieceSynth::takenAhead()
{
    return s_iTakenAhead.load();
}

qsizetype PieceSynth::wholeLimit()
{
    return 2 * s_lMinimumPiece.load() - 1;
}

bool PieceSynth::hasWorker()
{
    return !workerProgram().isEmpty();
}

int PieceSynth::piecesFor(const SynthRequest& request) const
{
    if (!request.text)
        return 1;
    const int iCores = piecesAtOnce();
    if (iCores < 2 || request.text->size() < 2 * s_lMinimumPiece.load())
        return 1;
    if (workerProgram().isEmpty())
        return 1;
    return int(cuts(*request.text, iCores, s_lMinimumPiece.load()).size()) + 1;
}

void PieceSynth::post(SynthRequest request, const QString& sEngine, const QString& sSpoolFolder,
                      const QList<LexiconEntry>& lexicon, const QByteArrayList& languages)
{
    reap();
    if (takeAhead(request, sEngine, lexicon, languages))
        return;
    m_runs.push_back(start(std::move(request), sEngine, sSpoolFolder, lexicon, languages, false));
}

void PieceSynth::speakAhead(SynthRequest request, const QString& sEngine, const QString& sSpoolFolder,
                            const QList<LexiconEntry>& lexicon, const QByteArrayList& languages)
{
    reap();
    dropAhead();
    // On one core it would only take turns with the recording it is to follow.
    if (!request.text || piecesAtOnce() < 2 || piecesFor(request) != 1 || workerProgram().isEmpty())
        return;
    // No purge reaches it before it is posted: a purge ends what is spoken now.
    request.iStream = std::numeric_limits<int>::max();
    request.queue.reset();
    m_ahead = start(std::move(request), sEngine, sSpoolFolder, lexicon, languages, true);
    m_runs.push_back(m_ahead);
}

std::shared_ptr<PieceSynth::Run> PieceSynth::start(SynthRequest request, const QString& sEngine,
                                                   const QString& sSpoolFolder, const QList<LexiconEntry>& lexicon,
                                                   const QByteArrayList& languages, bool bAhead)
{
    auto run = std::make_shared<Run>();
    run->sEngine = sEngine;
    run->sSpoolFolder = sSpoolFolder.isEmpty() ? QDir::tempPath() : sSpoolFolder;
    if (request.lexicon && !request.lexicon->isEmpty()) {
        run->lexicon = PieceStream::encodeLexicon(lexicon);
        run->languages = languages;
    }
    run->sProgram = workerProgram();
    run->sInjectedFailure = bAhead ? QString() : SynthWorker::takeInjectedFailure();
    run->bAhead = bAhead;
    if (bAhead)
        run->iTurn = std::numeric_limits<size_t>::max();
    run->starts.push_back(0);
    if (!bAhead)
        for (qsizetype lCut : cuts(*request.text, piecesAtOnce(), s_lMinimumPiece.load()))
            run->starts.push_back(lCut);
    run->starts.push_back(request.text->size());
    run->request = std::move(request);
    const size_t iPieces = run->starts.size() - 1;
    run->workers.assign(iPieces, PieceWorker{});
    // Pieces at once share one server: one program start for all of them.
    if (m_server && m_server->engine() == sEngine && !m_server->gone())
        run->server = m_server;
    else if (iPieces > 1)
        run->server = Server::forEngine(sEngine);
    for (size_t k = 0; k < iPieces; ++k)
        run->threads.emplace_back([run, k] { runPiece(run, k); });
    return run;
}

// The run spoken ahead becomes request's when it speaks the same: what it has spooled, and the
// rest as it comes, go to request's queue as request's stream. Anything else ends it.
bool PieceSynth::takeAhead(SynthRequest& request, const QString& sEngine, const QList<LexiconEntry>& lexicon,
                           const QByteArrayList& languages)
{
    const std::shared_ptr<Run> ahead = std::exchange(m_ahead, nullptr);
    if (!ahead)
        return false;
    const SynthRequest& spoken = ahead->request;
    const bool bLexicon = request.lexicon && !request.lexicon->isEmpty();
    const bool bSame = ahead->sEngine == sEngine && request.text && *spoken.text == *request.text &&
                       spoken.sVoiceId == request.sVoiceId && spoken.iRate == request.iRate &&
                       spoken.iPitch == request.iPitch && spoken.bPunctuation == request.bPunctuation &&
                       spoken.lOffset == request.lOffset && !request.bAloud &&
                       ahead->lexicon == (bLexicon ? PieceStream::encodeLexicon(lexicon) : QByteArray()) &&
                       ahead->languages == (bLexicon ? languages : QByteArrayList());
    if (!bSame) {
        ahead->abort();
        return false;
    }
    // A run that failed meanwhile has stopped: the request is spoken afresh and fails, if it
    // does, for itself.
    std::lock_guard lock(ahead->mutex);
    if (ahead->bAborted)
        return false;
    ahead->request.iStream = request.iStream;
    ahead->request.queue = std::move(request.queue);
    ahead->request.cutAt = std::move(request.cutAt);
    ahead->bAhead = false;
    ahead->iTurn = 0;
    ahead->cv.notify_all();
    ++s_iTakenAhead;
    return true;
}

void PieceSynth::dropAhead()
{
    if (const std::shared_ptr<Run> ahead = std::exchange(m_ahead, nullptr))
        ahead->abort();
}

void PieceSynth::purge(int iStream)
{
    for (const std::shared_ptr<Run>& run : m_runs)
        if (run->request.iStream <= iStream)
            run->abort();
}

void PieceSynth::stop()
{
    dropServer();
    for (const std::shared_ptr<Run>& run : m_runs)
        run->abort();
    for (const std::shared_ptr<Run>& run : m_runs)
        for (std::thread& thread : run->threads)
            if (thread.joinable())
                thread.join();
    m_runs.clear();
}

void PieceSynth::prepareServer(const QString& sEngine)
{
    if (m_server && m_server->engine() == sEngine && !m_server->gone())
        return;
    m_server = Server::forEngine(sEngine);
}

void PieceSynth::dropServer()
{
    dropAhead();
    m_server.reset();
}

bool PieceSynth::hasServer() const
{
    return m_server && !m_server->gone();
}

// Runs that have ended leave their threads to be joined; a long session records many books.
void PieceSynth::reap()
{
    std::erase_if(m_runs, [](const std::shared_ptr<Run>& run) {
        {
            std::lock_guard lock(run->mutex);
            // A piece's turn may end before its thread has waited for the worker's exit.
            if (run->iFinished < run->threads.size())
                return false;
        }
        for (std::thread& thread : run->threads)
            thread.join();
        return true;
    });
}

void PieceSynth::runPiece(const std::shared_ptr<Run>& run, size_t k)
{
    const SynthRequest& request = run->request;
    const qsizetype lFrom = run->starts[k];
    const qsizetype lLength = run->starts[k + 1] - lFrom;
    const qsizetype lTotal = std::max<qsizetype>(request.text->size(), 1);
    const bool bLast = k + 2 == run->starts.size();
    QString sError = k == 0 ? run->sInjectedFailure : QString();
    // The last piece done lets the server go: it ends once no one else holds it.
    const auto finished = qScopeGuard([&run] {
        std::shared_ptr<Server> server;
        {
            std::lock_guard lock(run->mutex);
            if (++run->iFinished == run->workers.size())
                server = std::move(run->server);
        }
    });

    // The piece's text goes in as a file of its own: a worker that dies early cannot leave the
    // program writing into a broken pipe.
    int fdText = sError.isEmpty() ? ::memfd_create("parlavox-piece-text", MFD_CLOEXEC) : -1;
    std::unique_ptr<PieceRing> ring;
    int fdStatus[2] = {-1, -1}; // a forked worker's wait status comes from its server
    const QStringView text = QStringView(*request.text).mid(lFrom, lLength);
    if (sError.isEmpty() && (fdText < 0 || !writeAll(fdText, run->lexicon.constData(), size_t(run->lexicon.size())) ||
        !writeAll(fdText, reinterpret_cast<const char*>(text.utf16()),
                  size_t(text.size()) * sizeof(char16_t)) ||
        ::lseek(fdText, 0, SEEK_SET) != 0 ||
        !(ring = PieceRing::create(run->starts.size() > 2 ? PieceRing::LongCapacity : PieceRing::DefaultCapacity)))) {
        sError = QStringLiteral("cannot hand a piece to its worker: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (sError.isEmpty()) {
        QByteArrayList args = {"--voice", request.sVoiceId.toUtf8(), "--rate", QByteArray::number(request.iRate),
                               "--pitch", QByteArray::number(request.iPitch)};
        if (request.bPunctuation)
            args << "--punctuation";
        if (!run->lexicon.isEmpty()) {
            args << "--lexicon";
            for (const QByteArray& sLanguage : run->languages)
                args << "--language" << sLanguage;
        }
        // Forked by the server when there is one; a server that has gone leaves the piece a
        // worker of its own, as does a failed fork.
        if (run->server && !run->server->gone() && !run->aborted() && ::pipe2(fdStatus, O_CLOEXEC) == 0) {
            int iError = 0;
            const int fdPid = run->server->fork(args, fdText, ring->fd(), fdStatus[1], iError);
            ::close(fdStatus[1]);
            fdStatus[1] = -1;
            if (fdPid >= 0) {
                std::lock_guard lock(run->mutex);
                run->workers[k].fdPid = fdPid;
                // A stop that came meanwhile found no worker to stop.
                if (run->bAborted)
                    run->workers[k].kill();
            } else {
                ::close(fdStatus[0]);
                fdStatus[0] = -1;
            }
        }
        if (fdStatus[0] < 0) {
            const QByteArray sProgram = QFile::encodeName(run->sProgram);
            std::lock_guard lock(run->mutex);
            pid_t pid = 0;
            if (!run->bAborted) {
                const int iResult =
                    spawnWorker(sProgram, QByteArrayList{"--engine", engineArgument(run->sEngine)} + args, fdText,
                                ring->fd(), pid);
                if (iResult == 0)
                    run->workers[k].pid = pid;
                else
                    sError = QStringLiteral("cannot start %1: %2")
                                 .arg(run->sProgram, QString::fromLocal8Bit(std::strerror(iResult)));
            }
        }
    }
    if (fdText >= 0)
        ::close(fdText);
    // Whether the worker has ended: then the ring holds all it wrote. One never started has too.
    const auto workerEnded = [&] {
        if (fdStatus[0] >= 0) {
            pollfd pfd{fdStatus[0], POLLIN, 0};
            return ::poll(&pfd, 1, 0) > 0;
        }
        pid_t pid = 0;
        {
            std::lock_guard lock(run->mutex);
            pid = run->workers[k].pid;
        }
        siginfo_t info{};
        return pid <= 0 || (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid);
    };

    PieceStream stream;
    int fdSpool = -1;
    bool bLive = false;
    bool bEnded = false;
    qint64 lSamples = 0;
    qint64 lBase = 0;
    bool bPushFailed = false;
    // Sends what has come of the piece to the queue, counted on from the pieces before.
    const auto deliver = [&] {
        while (std::optional<SampleBlock> block = stream.next()) {
            if (block->bEnd) {
                bEnded = true;
                lSamples = block->lStreamStart;
                if (!block->sError.isEmpty() && sError.isEmpty())
                    sError = block->sError;
                continue;
            }
            block->iStream = request.iStream;
            block->lStreamStart += lBase;
            for (SynthWord& word : block->words) {
                word.lSample += lBase;
                word.lPosition += qint32(lFrom) + request.lOffset;
            }
            block->iPermille = int((lFrom * 1000 + qint64(block->iPermille) * lLength) / lTotal);
            std::lock_guard lock(run->pushMutex);
            if (run->aborted() || !request.queue->push(std::move(*block))) {
                bPushFailed = true;
                return;
            }
        }
    };
    // Moves what the ring holds to the spool's end; false when the spool took not all of it.
    // What it could not take stays in the ring, and the worker waits for the turn, as a serial
    // recording would: the disk's own failure is the writer's to tell.
    const auto spoolRing = [&] {
        const char* p = nullptr;
        while (const size_t lWaiting = ring->peek(p)) {
            const size_t lWritten = fdSpool < 0 ? 0 : writeSome(fdSpool, p, lWaiting);
            ring->consume(lWritten);
            if (lWritten < lWaiting)
                return false;
        }
        return true;
    };
    const auto becomeLive = [&] {
        bLive = true;
        {
            std::lock_guard lock(run->mutex);
            lBase = run->lBase;
        }
        if (fdSpool < 0)
            return true;
        std::vector<char> spooled(kReadBytes);
        for (off_t lReadAt = 0;;) {
            // Keeps the worker going while the spool is copied out: what it has written since
            // goes on to the spool's end, so the copy costs no time while the piece still speaks.
            spoolRing();
            const ssize_t n = ::pread(fdSpool, spooled.data(), spooled.size(), lReadAt);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            lReadAt += n;
            stream.feed(spooled.data(), n);
            deliver();
            if (bPushFailed)
                break;
        }
        ::close(fdSpool);
        fdSpool = -1;
        return true;
    };
    const auto isTurn = [&] {
        std::lock_guard lock(run->mutex);
        return run->iTurn == k;
    };

    // Live, a piece is done once its end block is in: the worker writes nothing after it.
    bool bWorkerEnded = false;
    while (ring && sError.isEmpty() && !bPushFailed && !run->aborted() && !(bLive && bEnded)) {
        if (!bLive && isTurn() && !becomeLive()) {
            sError = QStringLiteral("cannot read a piece back: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        const char* p = nullptr;
        if (const size_t lWaiting = ring->peek(p)) {
            if (bLive) {
                // Read where they are: their room is given back once they are taken.
                stream.feed(p, qsizetype(lWaiting));
                deliver();
                ring->consume(lWaiting);
                continue;
            }
            if (fdSpool < 0)
                fdSpool = unnamedFile(run->sSpoolFolder);
            if (!spoolRing()) {
                std::unique_lock lock(run->mutex);
                run->cv.wait_for(lock, std::chrono::milliseconds(100),
                                 [&] { return run->bAborted || run->iTurn == k; });
            }
            continue;
        }
        if (bWorkerEnded)
            break;
        // Each batch wakes this thread. Waking now and then besides notices a worker that has
        // died, and the turn coming while the worker is busy.
        if (!ring->waitForData(bLive ? 20 : 100))
            bWorkerEnded = workerEnded();
    }
    // A worker still writing is told that nothing more is taken.
    if (ring)
        ring->close();

    // Ends the piece's turn: the recording's end after the last piece, else the next piece's turn.
    const auto endTurn = [&] {
        if (bLast) {
            SampleBlock end;
            end.iStream = request.iStream;
            end.bEnd = true;
            end.iPermille = 1000;
            end.lStreamStart = lBase + lSamples;
            request.queue->push(std::move(end));
        }
        std::lock_guard lock(run->mutex);
        run->lBase = lBase + lSamples;
        ++run->iTurn;
        run->cv.notify_all();
    };
    // A piece spoken whole goes on at once, without waiting for its worker to exit: in Record All
    // that wait came between every two documents.
    const bool bComplete = sError.isEmpty() && !bPushFailed && bLive && bEnded && !stream.hasPartial() &&
                           !stream.isCorrupt() && !run->aborted();
    if (bComplete)
        endTurn();

    // The worker has ended, or is made to. A child of this process is waited for without taking
    // it away, so that no other process can have its number while abort() may still kill it; a
    // forked one is known by its pidfd, which no other process can have, and its server tells
    // how it ended.
    pid_t pid = 0;
    bool bStarted = false;
    {
        std::lock_guard lock(run->mutex);
        const PieceWorker& worker = run->workers[k];
        pid = worker.pid;
        bStarted = pid > 0 || worker.fdPid >= 0;
        if (bStarted && (!sError.isEmpty() || bPushFailed || run->bAborted))
            worker.kill();
    }
    int iStatus = 0;
    if (fdStatus[0] >= 0) {
        ssize_t n = -1;
        do
            n = ::read(fdStatus[0], &iStatus, sizeof iStatus);
        while (n < 0 && errno == EINTR);
        // No status: the server was killed, and its workers with it.
        if (n != ssize_t(sizeof iStatus))
            iStatus = SIGKILL;
        ::close(fdStatus[0]);
        std::lock_guard lock(run->mutex);
        ::close(std::exchange(run->workers[k].fdPid, -1));
    } else if (pid > 0) {
        siginfo_t info{};
        while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        std::lock_guard lock(run->mutex);
        run->workers[k].pid = 0;
        while (::waitpid(pid, &iStatus, 0) < 0 && errno == EINTR) {
        }
    }

    if (bComplete)
        return;
    // A worker that did not end well is a failed piece at once, not once its turn comes: it
    // exits with 0 only after its end block.
    if (sError.isEmpty() && !bPushFailed && bStarted && !(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) &&
        !run->aborted()) {
        if (WIFSIGNALED(iStatus))
            sError =
                QStringLiteral("the worker for a piece was stopped by signal %1.").arg(WTERMSIG(iStatus));
        else
            sError = QStringLiteral("the worker for a piece ended with status %1.").arg(WEXITSTATUS(iStatus));
    }
    if (sError.isEmpty() && !bPushFailed) {
        // The pieces before come first.
        std::unique_lock lock(run->mutex);
        run->cv.wait(lock, [&] { return run->bAborted || run->iTurn == k; });
        const bool bAborted = run->bAborted;
        lock.unlock();
        if (!bAborted && !bLive && !becomeLive())
            sError = QStringLiteral("cannot read a piece back: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (bAborted || bPushFailed) {
            if (fdSpool >= 0)
                ::close(fdSpool);
            if (bPushFailed)
                run->abort();
            return;
        }
        if (sError.isEmpty() && (!bEnded || stream.hasPartial() || stream.isCorrupt())) {
            if (WIFSIGNALED(iStatus))
                sError =
                    QStringLiteral("the worker for a piece was stopped by signal %1.").arg(WTERMSIG(iStatus));
            else
                sError = QStringLiteral("the worker for a piece ended before the piece was spoken.");
        }
    }
    if (fdSpool >= 0)
        ::close(fdSpool);
    if (bPushFailed) {
        run->abort();
        return;
    }
    if (!sError.isEmpty()) {
        // One failed piece fails the recording: the others stop, and the first failure ends the
        // stream (a purge ends it without one).
        if (!run->abort())
            return;
        {
            // Spoken ahead and never posted: no one waits for its end.
            std::lock_guard lock(run->mutex);
            if (run->bAhead)
                return;
        }
        SampleBlock end;
        end.iStream = request.iStream;
        end.bEnd = true;
        end.iPermille = 1000;
        end.lStreamStart = lBase + lSamples;
        // The worker's own failures name their engine already.
        end.sError = sError.contains(QLatin1String(" cannot speak: "))
                         ? sError
                         : QStringLiteral("%1 cannot speak: %2").arg(run->sEngine, sError);
        std::lock_guard lock(run->pushMutex);
        request.queue->push(std::move(end));
        return;
    }
    endTurn();
}
