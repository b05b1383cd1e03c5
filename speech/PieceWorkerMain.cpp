// parlavox-piece: synthesizes one piece of a recording and writes its sample blocks to standard
// output (PieceStream). The piece's text comes on standard input as UTF-16; the voice on the
// command line: --engine espeak|flite --voice ID --rate N --pitch N [--punctuation]. With
// --lexicon [--language TAG]..., a list of pronunciations (PieceStream::encodeLexicon) comes
// before the text, and applies as for a voice of those languages. Exits 0
// once the piece's end block is out, also when the engine failed (the block says why).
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
} // namespace

int main(int argc, char** argv)
{
    // A worker whose program has gone has no one to write for.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    SynthRequest request;
    request.iStream = 1;
    bool bFlite = false;
    bool bLexicon = false;
    QByteArrayList languages;
    for (int i = 1; i < argc; ++i) {
        const QByteArray sArg(argv[i]);
        const bool bHasValue = i + 1 < argc;
        if (sArg == "--engine" && bHasValue)
            bFlite = QByteArray(argv[++i]) == "flite";
        else if (sArg == "--voice" && bHasValue)
            request.sVoiceId = QString::fromUtf8(argv[++i]);
        else if (sArg == "--rate" && bHasValue)
            request.iRate = QByteArray(argv[++i]).toInt();
        else if (sArg == "--pitch" && bHasValue)
            request.iPitch = QByteArray(argv[++i]).toInt();
        else if (sArg == "--punctuation")
            request.bPunctuation = true;
        else if (sArg == "--lexicon")
            bLexicon = true;
        else if (sArg == "--language" && bHasValue)
            languages << QByteArray(argv[++i]);
        else {
            std::fprintf(stderr, "parlavox-piece: unknown argument %s\n", argv[i]);
            return 2;
        }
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

    std::unique_ptr<SynthWorker> engine;
    if (bFlite)
        engine = std::make_unique<FliteEngine>();
    else {
        EspeakSynth::setSpeakOnly();
        engine = std::make_unique<EspeakEngine>();
    }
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
