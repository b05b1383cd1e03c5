// parlavox-piece: synthesizes one piece of a recording and writes its sample blocks to standard
// output (PieceStream). The piece's text comes on standard input as UTF-16; the voice on the
// command line: --engine espeak|flite --voice ID --rate N --pitch N [--punctuation]. With
// --lexicon [--language TAG]..., a list of pronunciations (PieceStream::encodeLexicon) comes
// before the text, and applies as for a voice of those languages. Exits 0
// once the piece's end block is out, also when the engine failed (the block says why).
//
// With --spare --engine espeak|flite it is a worker made ready before its piece is known: it
// prepares the engine, then waits on standard input (a datagram socket) for one message, the
// other arguments separated by NULs with the piece's input as a file descriptor beside them.
// It speaks exactly as a worker started with them would; without a message it exits 0.
#include "EspeakEngine.h"
#include "EspeakSynth.h"
#include "FliteEngine.h"
#include "LexiconRules.h"
#include "PieceStream.h"
#include "SampleQueue.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype lLeft = data.size();
    while (lLeft > 0) {
        const ssize_t n = ::write(fd, p, size_t(lLeft));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        lLeft -= n;
    }
    return true;
}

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

// The one message a spare worker waits for: its arguments, and the descriptor its piece is read
// from (-1 when none came: the program no longer needs it).
int receivePiece(QByteArrayList& args)
{
    char payload[65536];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec io{payload, sizeof payload};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = -1;
    do
        n = ::recvmsg(STDIN_FILENO, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    int fd = -1;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part))
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS)
            std::memcpy(&fd, CMSG_DATA(part), sizeof fd);
    if (n <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    args = QByteArray(payload, n).split('\0');
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return fd;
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
    const qsizetype iEngine = args.indexOf("--engine");
    if (iEngine >= 0 && iEngine + 1 < args.size()) {
        bFlite = args[iEngine + 1] == "flite";
        args.remove(iEngine, 2);
    }
    const auto makeEngine = [bFlite]() -> std::unique_ptr<SynthWorker> {
        if (bFlite)
            return std::make_unique<FliteEngine>();
        EspeakSynth::setSpeakOnly();
        return std::make_unique<EspeakEngine>();
    };
    // A spare prepares its engine while the program is still busy with the piece before; the
    // engine then meets its piece just as a worker started for it would.
    std::unique_ptr<SynthWorker> engine;
    int fdInput = STDIN_FILENO;
    if (args == QByteArrayList{"--spare"}) {
        engine = makeEngine();
        fdInput = receivePiece(args);
        if (fdInput < 0) {
            engine->stop();
            return 0;
        }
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
    const QByteArray input = readAll(fdInput);
    if (fdInput != STDIN_FILENO)
        ::close(fdInput);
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
        engine = makeEngine();
    // Eight seconds of speech in hand: the pipe to the program holds the rest.
    request.queue = std::make_shared<SampleQueue>(8 * kEngineSampleRate);
    const std::shared_ptr<SampleQueue> queue = request.queue;
    engine->post(std::move(request));
    bool bWritten = false;
    for (bool bEnd = false; !bEnd;) {
        std::deque<SampleBlock> blocks = queue->popBatch(4 * kEngineSampleRate);
        if (blocks.empty())
            break;
        // One write per four seconds of speech: the program wakes once per batch, not per block, and
        // every system call costs more than the copy it makes.
        qsizetype lBytes = 0;
        for (const SampleBlock& block : blocks)
            lBytes += PieceStream::encodedSize(block);
        QByteArray data;
        data.reserve(lBytes);
        for (const SampleBlock& block : blocks) {
            PieceStream::encodeInto(block, data);
            bEnd = bEnd || block.bEnd;
        }
        if (!writeAll(STDOUT_FILENO, data)) {
            queue->close();
            engine->stop();
            return 1;
        }
        bWritten = bEnd;
    }
    engine->stop();
    return bWritten ? 0 : 1;
}
