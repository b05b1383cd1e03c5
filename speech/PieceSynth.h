#pragma once

#include "Lexicon.h"
#include "SpeechEngine.h"

#include <QString>

#include <memory>
#include <vector>

// A long recording synthesized in pieces at once, one piece worker process (parlavox-piece) per
// core: espeak-ng keeps global state and Flite serializes its calls, so only processes let two
// pieces be spoken together. The text is cut where speech pauses anyway (paragraph ends, else
// sentence ends). The pieces' blocks reach the request's queue in order, as one stream, as if
// one engine had spoken the whole text: the first piece's as they come, each later one's held
// in an unnamed file until the pieces before it are written, so memory stays flat however long
// the book. A piece that finds no room there waits for its turn instead. The next recording of a
// batch may be spoken ahead in the same way, held until it is posted.
class PieceSynth
{
public:
    PieceSynth();
    ~PieceSynth();
    PieceSynth(const PieceSynth&) = delete;
    PieceSynth& operator=(const PieceSynth&) = delete;

    // How many pieces request would be cut into; below 2 it is better spoken whole.
    int piecesFor(const SynthRequest& request) const;
    // Whether the worker program is there: without it every request is spoken in-process.
    static bool hasWorker();
    // Speaks request in piecesFor(request) pieces (one when short: a fresh process speaks it) with the named engine ("espeak-ng", "Flite").
    // Later pieces wait in unnamed files of sSpoolFolder (the recording's own folder: the disk
    // that takes the recording; the temporary folder when empty). With request's lexicon each
    // worker reads its piece through the same pronunciations: these entries, for a voice of
    // these languages.
    void post(SynthRequest request, const QString& sEngine, const QString& sSpoolFolder = QString(),
              const QList<LexiconEntry>& lexicon = {}, const QByteArrayList& languages = {});
    // Starts speaking request ahead, before it is posted: the next recording of a batch, spoken
    // on a core the one being recorded leaves free. Its blocks wait in an unnamed file of
    // sSpoolFolder until a post() of the same text with the same voice, settings and
    // pronunciations takes them, and the rest as they come; any other post(), a stop or
    // dropServer() ends it unheard. Only a request spoken whole by one worker is spoken ahead, one
    // at a time, and only with a core to spare.
    void speakAhead(SynthRequest request, const QString& sEngine, const QString& sSpoolFolder = QString(),
                    const QList<LexiconEntry>& lexicon = {}, const QByteArrayList& languages = {});
    bool hasAhead() const { return m_ahead != nullptr; }
    // The longest text spoken whole, the only kind spoken ahead (characters).
    static qsizetype wholeLimit();
    // For tests: how many posts so far took what was spoken ahead.
    static int takenAhead();
    void dropAhead();
    // Stops the requests up to iStream: their workers are killed, nothing more is delivered.
    void purge(int iStream);
    // Also lets the server go.
    void stop();

    // Makes workers for sEngine ready beforehand: a worker program that has loaded the engine
    // forks a worker for each piece of the next post() for that engine, so a recording's worker
    // costs a fork, not a program's start. Each worker has spoken nothing, so its piece sounds
    // exactly as a worker's started for it. Nothing when the worker program is missing. The
    // server is the process's, shared with every PieceSynth that prepares one, and ends once
    // none holds it and none of its workers runs.
    void prepareServer(const QString& sEngine);
    // Lets the server go (see prepareServer), and what is spoken ahead.
    void dropServer();
    bool hasServer() const;

    // Where a text is cut into at most iPieces pieces: the start of each piece after the first.
    static std::vector<qsizetype> cuts(const QString& sText, int iPieces, qsizetype lMinimum);
    // The cores this process may run on.
    static int cores();
    // Below this a piece costs more in starting a worker than it gains (characters).
    static constexpr qsizetype DefaultMinimumPiece = 20000;
    // At most this many pieces at once (0: one per core), for a process that shares the cores
    // with others of its kind.
    static void setMaximumPieces(int iPieces);
    // For tests: the smallest piece worth a process of its own (characters); 0 restores the default.
    static void setMinimumPiece(qsizetype lChars);

private:
    struct Run;
    class Server;
    static void runPiece(const std::shared_ptr<Run>& run, size_t k);
    void reap();
    std::shared_ptr<Run> start(SynthRequest request, const QString& sEngine, const QString& sSpoolFolder,
                               const QList<LexiconEntry>& lexicon, const QByteArrayList& languages, bool bAhead);
    bool takeAhead(SynthRequest& request, const QString& sEngine, const QList<LexiconEntry>& lexicon,
                   const QByteArrayList& languages);

    std::vector<std::shared_ptr<Run>> m_runs;
    std::shared_ptr<Server> m_server;
    std::shared_ptr<Run> m_ahead; // spoken ahead, not yet posted
};
