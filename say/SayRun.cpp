/*
 * Carries out one run: it lists voices, prints, speaks or records the documents, and ends by
 * emitting done with an exit code. start picks the path and prepares targets, lexicon and engine
 * in that order. Recording runs in slots of this process or, for several documents whose voice
 * does not record in a worker, in child processes of the same program. On both paths m_iNext is
 * the next document to hand out and m_iRunning the number under way; the run ends when nothing
 * runs and nothing is left to start. documentEnded keeps the first failure as the exit code while
 * other documents go on.
 */
#include "SayRun.h"

#include "ChapterRecordingJob.h"

#include "DocumentSource.h"
#include "EspeakSynth.h"
#include "PieceSynth.h"
#include "RecordingJob.h"
#include "TextFileCodec.h"
#include "clsSpeech.h"
#include "modAPI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>

namespace {

// Copies a finished recording to standard output.
bool copyToStdout(const QString& sFile)
{
    QFile in(sFile);
    QFile out;
    if (!in.open(QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        // Read in pieces of 1 MiB, so a long recording is not held in memory whole.
        const QByteArray chunk = in.read(1 << 20);
        // An empty piece before the end is a read error; going on would loop for ever. A short
        // write counts as a failure too.
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return false;
    }
    // Buffered data may first meet a closed pipe or a full disk here, so the result of the flush
    // decides.
    return out.flush();
}

} // namespace

// The count of 1 is a placeholder: start replaces m_progress once it knows the documents.
// m_progress reads m_options, so m_options must be initialized before it.
SayRun::SayRun(SayOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_progress(m_options.bQuiet, 1)
{
}

SayRun::~SayRun()
{
    // Jobs before the engines they were lent.
    for (const std::unique_ptr<Slot>& slot : m_slots) {
        slot->pJob.reset();
        slot->pChapterJob.reset();
    }
    m_slots.clear();
    for (QProcess* child : std::as_const(m_children)) {
        if (!child)
            continue;
        // Disconnected first, or the child's end would call handlers of an object that is being
        // destroyed.
        child->disconnect(this);
        child->terminate();
        // Waits at most five seconds for each child.
        child->waitForFinished(5000);
    }
}

// The work waits for the event loop, so done is not emitted before start has returned, not even
// for a mistake found at once.
void SayRun::start()
{
    QTimer::singleShot(0, this, [this] {
        if (m_options.bListVoices) {
            listVoices();
            return;
        }
        // An empty sInput marks a document that is no file; readText, the target's name and the
        // title tag go by it. The second field is the name shown in messages.
        if (m_options.text) {
            m_documents.append({QString(), QStringLiteral("the text"), QString()});
        } else if (m_options.asFiles.isEmpty()) {
            // Standard input can be read only once, so its text is kept for readText. If it cannot
            // be opened, the text stays empty.
            QFile in;
            if (in.open(stdin, QIODevice::ReadOnly)) {
                TextFileCodec codec;
                m_sStdinText = codec.decode(in.readAll());
                m_sStdinText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            }
            m_documents.append({QString(), QStringLiteral("standard input"), QString()});
        } else {
            for (const QString& sFile : std::as_const(m_options.asFiles)) {
                Document document{sFile, sFile, QString()};
                // Progress is weighted by file size. An empty or unreadable file still weighs 1,
                // so it counts for something.
                document.lWeight = qMax<qint64>(1, QFileInfo(sFile).size());
                m_documents.append(document);
            }
        }
        // Made anew now that the number of documents is known, which also starts the clock for the
        // time left.
        m_progress = SayProgress(m_options.bQuiet || m_options.bPrint, int(m_documents.size()));
        if (m_options.bPrint) {
            printNext();
            return;
        }
        if (m_options.sOutput.isEmpty()) {
            // The lexicon comes first because prepareEngine hands it to the engine. A step that
            // returns false has already told the error and finished the run.
            if (prepareLexicon() && prepareEngine())
                speakNext();
            return;
        }
        // Targets come first: a wrong output is refused before an engine is started, and the
        // format checks below need each document's target.
        if (!prepareTargets() || !prepareLexicon())
            return;
        // Recordings are spoken by worker processes: this one reads espeak-ng's voices, not its
        // data (should it have to speak itself after all, it reads the data then).
        if (PieceSynth::hasWorker())
            EspeakSynth::setListOnly();
        m_encoder = EncoderSettings::load();
        bool bMp3 = false;
        // One MP3 target is enough to need the encoder; each is asked, since the file's extension
        // may decide.
        for (const Document& document : std::as_const(m_documents))
            bMp3 = bMp3 || m_options.formatFor(document.sTarget) == OutputFormat::Mp3;
        if (bMp3) {
            // -1 stands for the stored quality, which load has already put in place.
            if (m_options.mp3Quality && *m_options.mp3Quality >= 0)
                m_encoder.lQuality = *m_options.mp3Quality;
            // The MP3 file is what was asked for; the wave file is only a step on the way.
            m_encoder.bKeepWave = false;
            // Checked now, not after a long recording that could then not be compressed.
            if (!modAPI::FileExists(m_encoder.sFileName)) {
                fail(EncoderFailed, QStringLiteral("Unable to locate MP3 encoder ") + m_encoder.sFileName);
                return;
            }
        }
        if (!prepareEngine())
            return;
        // More slots than documents would stay idle: --jobs 8 with 3 documents makes 3. A child
        // run has a single document.
        const int iSlots = m_options.bChild ? 1 : int(qMin<qsizetype>(qMax(1, m_options.iJobs), m_documents.size()));
        // The documents of a run share the cores already: each is spoken whole.
        if (m_options.bChild || m_documents.size() > 1)
            PieceSynth::setMaximumPieces(1);
        // A voice recorded in this process (Flite) carries nothing from one text into the next
        // only when each has a process of its own: every document of several gets a child run, so
        // a recording is the same whatever --jobs says. One spoken in a worker process of its
        // own (espeak-ng) is recorded from here, one engine per document at once.
        if (!m_options.bChild && m_documents.size() > 1 && !m_pEngine->RecordsInWorker()) {
            // The engine has served to check the voice, so an unknown one is refused once and not
            // by every child. The children make engines of their own.
            m_pEngine.reset();
            startChildren();
            return;
        }
        for (int i = 0; i < iSlots; ++i) {
            auto slot = std::make_unique<Slot>();
            if (i == 0) {
                // The first slot borrows the engine prepareEngine made; the others own theirs,
                // since two jobs at once cannot share one.
                slot->pEngine = m_pEngine.get();
            } else {
                slot->pOwnEngine = std::make_unique<clsSpeech>();
                // m_voice already holds the command line's changes and the voice found, so the
                // slots sound alike.
                slot->pOwnEngine->applySettings(m_voice);
                slot->pOwnEngine->setLexicon(m_lexicon);
                slot->pEngine = slot->pOwnEngine.get();
            }
            // The signal handlers keep pointers to slots. Held by unique_ptr, a slot stays where
            // it is when the vector grows.
            m_slots.push_back(std::move(slot));
        }
        recordNext();
    });
}

// Asks whatever is running to stop and lets the last one to end finish the run: a cancelled job
// through slotEnded and recordNext, a child through childEnded and startChildren. A second call
// does nothing.
void SayRun::interrupt()
{
    if (m_bInterrupted || m_bFinished)
        return;
    // Set before anything is cancelled, so handlers that run meanwhile start no further document.
    m_bInterrupted = true;
    bool bWaiting = false;
    for (const std::unique_ptr<Slot>& slot : m_slots) {
        if (slot->pJob && slot->pJob->isRunning()) {
            slot->pJob->cancel();
            bWaiting = true;
        }
        if (slot->pChapterJob && slot->pChapterJob->isRunning()) {
            slot->pChapterJob->cancel();
            bWaiting = true;
        }
    }
    for (QProcess* child : std::as_const(m_children)) {
        if (child && child->state() != QProcess::NotRunning) {
            child->terminate();
            bWaiting = true;
        }
    }
    // Speaking aloud does not set bWaiting, so the run finishes right below. Should Cancel bring a
    // Finished signal first, its handler finishes the run and the second finish is ignored.
    if (m_pEngine && m_pEngine->IsSpeaking())
        m_pEngine->Cancel();
    if (!bWaiting)
        finish(Interrupted);
}

// Several paths may arrive here; only the first emits done, and its exit code counts.
void SayRun::finish(int iExitCode)
{
    if (m_bFinished)
        return;
    m_bFinished = true;
    // Destroying the temporary file object deletes the hidden wave file, before done lets the
    // program end.
    for (const std::unique_ptr<Slot>& slot : m_slots)
        slot->pWorkFile.reset();
    m_progress.finish();
    emit done(iExitCode);
}

// Ends the whole run, not just a document. It returns to its caller, which must then stop by
// itself.
void SayRun::fail(int iExitCode, const QString& sMessage)
{
    m_progress.error(sMessage);
    finish(iExitCode);
}

// Gives each document its sTarget and refuses outputs that would overwrite one another or an
// input. Nothing is recorded before all targets have passed.
bool SayRun::prepareTargets()
{
    const QString sOutput = m_options.sOutput;
    if (sOutput == QLatin1String("-")) {
        // SayOptions::parse allows a single document here.
        m_documents.first().sTarget = sOutput;
        return true;
    }
    // Only the last extension is replaced: "my.book.txt" recorded as WAV becomes "my.book.wav".
    const auto nameFor = [&](const Document& document) {
        const QString sBase = document.sInput.isEmpty() ? QStringLiteral("speech")
                                                        : QFileInfo(document.sInput).completeBaseName();
        // Named in a folder: the format asked for, or WAV.
        return sBase + u'.' + outputFormat(m_options.formatFor(QString())).extension();
    };
    if (m_documents.size() == 1) {
        const QFileInfo info(sOutput);
        // With one document, an existing folder gets a file named after the input; any other path
        // is taken as the file itself.
        m_documents.first().sTarget = info.isDir() ? QDir(sOutput).filePath(nameFor(m_documents.first())) : sOutput;
    } else {
        // mkpath also succeeds for a folder that exists already, and creates missing parents.
        if (!QDir().mkpath(sOutput) || !QFileInfo(sOutput).isDir()) {
            fail(Usage, QStringLiteral("\"%1\" is no folder, and several documents need one for --output.").arg(sOutput));
            return false;
        }
        // Maps each absolute target to its input, so the message can name both rivals:
        // "a/book.txt" and "b/book.pdf" would both become book.wav in the folder.
        QHash<QString, QString> taken;
        for (Document& document : m_documents) {
            document.sTarget = QDir(sOutput).filePath(nameFor(document));
            const QString sKey = QFileInfo(document.sTarget).absoluteFilePath();
            if (taken.contains(sKey)) {
                fail(Usage, QStringLiteral("\"%1\" and \"%2\" would both be recorded into \"%3\".")
                                .arg(taken.value(sKey), document.sInput, document.sTarget));
                return false;
            }
            taken.insert(sKey, document.sInput);
        }
    }
    for (const Document& document : std::as_const(m_documents)) {
        // Text from --text or standard input has no path to compare.
        if (!document.sInput.isEmpty() && modAPI::SamePath(document.sInput, document.sTarget)) {
            fail(Usage, QStringLiteral("\"%1\" would be recorded over itself.").arg(document.sInput));
            return false;
        }
    }
    return true;
}

// Leaves m_voice as the stored settings with the command line's values on top, and m_pEngine set
// up with them. prepareLexicon must have run before, as m_lexicon is handed over here.
bool SayRun::prepareEngine()
{
    m_pEngine = std::make_unique<clsSpeech>();
    if (m_pEngine->Voices().isEmpty()) {
        const QString sWhy = m_pEngine->StartError();
        fail(RecordingFailed, sWhy.isEmpty() ? QStringLiteral("No voice is installed.") : sWhy);
        return false;
    }
    m_voice = VoiceSettings::load();
    if (m_options.rate)
        m_voice.iRate = qint16(*m_options.rate);
    if (m_options.pitch)
        m_voice.iPitch = qint16(*m_options.pitch);
    // Only adds a flag: without --punctuation the stored choice stays, and the other flags are
    // kept either way.
    if (m_options.bPunctuation)
        m_voice.lFlags |= 64;
    if (m_options.format)
        m_voice.iRecordingFormat = qint16(*m_options.format);
    // A recording plays nothing: the sound system is not even asked for its outputs.
    if (!m_options.sOutput.isEmpty())
        m_voice.sOutput.clear();
    if (!m_options.sVoice.isEmpty()) {
        const SpObjectTokens voices = m_pEngine->Voices();
        const QString sWanted = m_options.sVoice;
        QList<SpObjectToken> matches;
        // An exact name or Id wins at once and throws away the partial matches found so far:
        // "anna" picks "Anna" even if "Anna Maria" came first. Without an exact match, exactly one
        // partial match must remain.
        for (const SpObjectToken& voice : voices) {
            if (voice.Description.compare(sWanted, Qt::CaseInsensitive) == 0 || voice.Id == sWanted) {
                matches = {voice};
                break;
            }
            if (voice.Description.contains(sWanted, Qt::CaseInsensitive))
                matches.append(voice);
        }
        if (matches.isEmpty()) {
            fail(Usage, QStringLiteral("No voice is called \"%1\"; parlavox-say --voices lists them.").arg(sWanted));
            return false;
        }
        if (matches.size() > 1) {
            QStringList asNames;
            for (const SpObjectToken& voice : std::as_const(matches))
                asNames << voice.Description;
            fail(Usage, QStringLiteral("\"%1\" could be any of: %2.").arg(sWanted, asNames.join(QStringLiteral(", "))));
            return false;
        }
        // The full description replaces the part or the Id the user typed, as the settings name a
        // voice by its description.
        m_voice.sVoice = matches.first().Description;
    }
    m_pEngine->applySettings(m_voice);
    m_pEngine->setLexicon(m_lexicon);
    // A stored voice that is no longer installed leaves the engine's own: that is the one used.
    if (const std::optional<SpObjectToken> voice = m_pEngine->Voice())
        m_voice.sVoice = voice->Description;
    return true;
}

// A lexicon named with --lexicon must load or the run ends; trouble with the user's default
// lexicon is told and the run goes on.
bool SayRun::prepareLexicon()
{
    const bool bNamed = !m_options.sLexicon.isEmpty();
    const QString sPath = bNamed ? m_options.sLexicon : Lexicon::defaultPath();
    // A file the user names must be there: recording without the pronunciations asked for
    // would only be found out by listening.
    if (bNamed && !QFileInfo(sPath).isFile()) {
        fail(Usage, QStringLiteral("The pronunciation lexicon \"%1\" does not exist.").arg(sPath));
        return false;
    }
    Lexicon lexicon;
    QString sError;
    // For the default lexicon a failure falls through, and sError becomes the report below.
    if (!lexicon.load(sPath, sError) && bNamed) {
        fail(Usage, sError);
        return false;
    }
    m_lexicon = lexicon.entries();
    // As the window does: lines it cannot read are told and left out, the others apply. The
    // parent of a parallel run has told it already.
    const QString sReport = sError.isEmpty() ? lexicon.problemReport(sPath) : sError;
    if (!sReport.isEmpty() && !m_options.bChild)
        m_progress.error(sReport);
    return true;
}

// On failure sText holds the message for the user instead of the text, and the callers pass it on
// as such. pHeadings is filled only for a file, and may be null when the caller needs no headings.
bool SayRun::readText(const Document& document, QString& sText, TextHeadings* pHeadings)
{
    if (document.sInput.isEmpty()) {
        sText = m_options.text ? *m_options.text : m_sStdinText;
        return true;
    }
    DocumentSource::Result text = DocumentSource::read(document.sInput);
    if (!text.ok()) {
        sText = QStringLiteral("Cannot open \"%1\": %2").arg(document.sInput, text.sReason);
        return false;
    }
    // As the document window holds it: every line break one "\n". Only a plain text file can
    // hold "\r", and it has no headings of its own to move.
    sText = text.sText;
    // Pairs go first: replacing "\r" first would turn "\r\n" into two line breaks.
    sText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    sText.replace(u'\r', u'\n');
    if (pHeadings)
        *pHeadings = std::move(text.headings);
    return true;
}

// Gives the share of the whole run, each document counted by its weight. With weights 3000 and
// 1000, the first over and the second at 500, that is (3000 * 1000 + 1000 * 500) / 4000 = 875. A
// failed document counts as fully done, so the bar still reaches its end.
void SayRun::reportProgress()
{
    qint64 lWeight = 0;
    qint64 lDone = 0;
    int iDone = 0;
    for (const Document& document : std::as_const(m_documents)) {
        lWeight += document.lWeight;
        lDone += document.lWeight * (document.bDone ? 1000 : document.iPermille);
        iDone += document.bDone ? 1 : 0;
    }
    m_progress.update(iDone, int(lDone / qMax<qint64>(lWeight, 1)));
}

// Writes all documents in one pass. One that cannot be read is told and skipped, and the exit code
// remembers it.
void SayRun::printNext()
{
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        finish(RecordingFailed);
        return;
    }
    for (const Document& document : std::as_const(m_documents)) {
        QString sText;
        if (!readText(document, sText)) {
            m_progress.error(sText);
            m_iExit = InputFailed;
            continue;
        }
        // Ends the text with a line break so that the next document starts on a line of its own;
        // an empty text adds nothing.
        if (!sText.isEmpty() && !sText.endsWith(u'\n'))
            sText += u'\n';
        out.write(sText.toUtf8());
    }
    out.flush();
    finish(m_iExit);
}

void SayRun::listVoices()
{
    // Must precede the engine, so that espeak-ng is started for its list of voices only.
    EspeakSynth::setListOnly();
    m_pEngine = std::make_unique<clsSpeech>();
    const SpObjectTokens voices = m_pEngine->Voices();
    if (voices.isEmpty()) {
        fail(RecordingFailed, m_pEngine->StartError());
        return;
    }
    for (const SpObjectToken& voice : voices)
        std::printf("%s\n", voice.Description.toUtf8().constData());
    std::fflush(stdout);
    finish(Success);
}

// Speaks the documents one after another: the engine's Finished signal ends one and brings the
// next call.
void SayRun::speakNext()
{
    if (m_bInterrupted) {
        finish(Interrupted);
        return;
    }
    if (m_iNext >= m_documents.size()) {
        finish(m_iExit);
        return;
    }
    // m_iNext moves on before the speaking starts, so the handlers below find the current document
    // at m_iNext - 1.
    const int iDocument = m_iNext++;
    QString sText;
    if (!readText(m_documents[iDocument], sText)) {
        documentEnded(iDocument, InputFailed, sText);
        // Called through the event loop, not directly, so a long row of unreadable files does not
        // nest calls.
        QTimer::singleShot(0, this, &SayRun::speakNext);
        return;
    }
    // At least 1, as the Word handler divides by it.
    m_lSpokenLength = qMax<qint64>(1, sText.size());
    // Connected once: the same engine speaks every document.
    if (!m_bSpeechConnected) {
        m_bSpeechConnected = true;
        // The word's position gives the share: 500 in a text of 2000 characters is 250 of 1000.
        connect(m_pEngine.get(), &clsSpeech::Word, this, [this](qint32 lPosition, qint32) {
            if (m_iNext > 0)
                m_documents[m_iNext - 1].iPermille = int(qMin<qint64>(1000, qint64(lPosition) * 1000 / m_lSpokenLength));
            reportProgress();
        });
        connect(m_pEngine.get(), &clsSpeech::Finished, this, [this] {
            if (m_bInterrupted) {
                finish(Interrupted);
                return;
            }
            documentEnded(m_iNext - 1, Success, QStringLiteral("Spoke %1").arg(m_documents[m_iNext - 1].sName));
            QTimer::singleShot(0, this, &SayRun::speakNext);
        });
        // Without a working sound output the next document would fail too, so the whole run ends.
        connect(m_pEngine.get(), &clsSpeech::OutputFailed, this, [this](const QString& sReason) {
            m_pEngine->Cancel();
            fail(RecordingFailed, sReason);
        });
    }
    m_pEngine->Speak(sText, true, false, false);
}

void SayRun::recordNext()
{
    for (const std::unique_ptr<Slot>& slot : m_slots) {
        // A loop, not a single try: a document that cannot be read or started leaves the slot
        // free, and the slot takes the next one right away.
        while (!slot->bBusy && !m_bInterrupted && m_iNext < m_documents.size())
            recordDocument(*slot, m_iNext++);
    }
    // With no job running after the loop, the documents are used up or the run was interrupted.
    if (m_iRunning == 0)
        finish(m_bInterrupted ? Interrupted : m_iExit);
}

// True means that a job has started and the slot is busy until slotEnded. False means that the
// document is over and its error told, with the slot still free.
bool SayRun::recordDocument(Slot& slot, int iDocument)
{
    const Document& document = m_documents[iDocument];
    QString sText;
    TextHeadings headings;
    if (!readText(document, sText, &headings)) {
        documentEnded(iDocument, InputFailed, sText);
        return false;
    }
    // Several inputs are tracks in the order given.
    const int iTrack = m_documents.size() > 1 ? iDocument + 1 : m_options.iTrack;
    if (m_options.bChapters && !isStdout(document)) {
        // The document's own headings come first; without them the stored pattern, or the default
        // one, looks for headings in the text.
        if (headings.isEmpty()) {
            const QString sPattern = RecordingSettings::load().sChapterPattern;
            headings = ChapterSplit::headingsFromPattern(sText, sPattern.isEmpty() ? ChapterSplit::defaultPattern() : sPattern);
        }
        QList<ChapterSplit::Chapter> chapters = ChapterSplit::split(sText, headings);
        // A document in which no chapters are found is recorded whole, as without --chapters.
        if (!chapters.isEmpty()) {
            recordChapters(slot, iDocument, std::move(sText), std::move(chapters));
            return true;
        }
    }

    const OutputFormat::Id format = isStdout(document) ? OutputFormat::Wave : m_options.formatFor(document.sTarget);
    const bool bMp3 = format == OutputFormat::Mp3;
    const bool bStdout = isStdout(document);
    RecordingOutput output;
    output.encoder = m_encoder;
    output.subtitles = m_options.subtitles;
    output.tags.sTitle = document.sInput.isEmpty() ? QString() : QFileInfo(document.sInput).completeBaseName();
    output.tags.sArtist = m_voice.sVoice;
    // The album is the name of the folder the target lies in: "Novel" for "out/Novel/one.mp3".
    // absolutePath gives a bare file name the current folder.
    if (!bStdout)
        output.tags.sAlbum = QFileInfo(QFileInfo(document.sTarget).absolutePath()).fileName();
    output.tags.iTrack = iTrack;
    // These formats are written straight into the target, with no wave file on the way.
    if (outputFormat(format).writer == OutputFormat::Sndfile) {
        output.format = format;
        output.sFile = document.sTarget;
    } else if (bMp3 || bStdout) {
        // The wave file on its way is a file of its own, hidden beside the result (or among the
        // temporary files for standard output); it goes whatever happens.
        const QString sFolder =
            bStdout ? QDir::tempPath() : QFileInfo(QFileInfo(document.sTarget).absoluteFilePath()).absolutePath();
        slot.pWorkFile = std::make_unique<QTemporaryFile>(sFolder + QStringLiteral("/.parlavox-say-XXXXXX.wav"));
        // open creates the file under a unique name in place of the XXXXXX.
        if (!slot.pWorkFile->open()) {
            documentEnded(iDocument, RecordingFailed,
                          QStringLiteral("Cannot record \"%1\": %2").arg(document.sTarget, slot.pWorkFile->errorString()));
            slot.pWorkFile.reset();
            return false;
        }
        // Closed so that the job can write it by name; the object stays in the slot and deletes
        // the file when it is reset.
        slot.pWorkFile->close();
        output.sWaveFile = slot.pWorkFile->fileName();
        if (bMp3)
            output.sMP3File = document.sTarget;
    } else {
        output.sWaveFile = document.sTarget;
    }

    // Marked before the job starts, so that slotEnded finds the slot and the count in order even
    // if the job ends at once.
    slot.bBusy = true;
    ++m_iRunning;
    slot.pJob = std::make_unique<RecordingJob>(*slot.pEngine, sText, m_voice, output);
    RecordingJob* job = slot.pJob.get();
    // Documents still to come have their workers made ready once, for all of them.
    job->setNextFollows(m_iNext < m_documents.size());
    Slot* pSlot = &slot;
    // Recording takes the first nine tenths of an MP3 document's share and compressing the last:
    // halfway through they give 450 and 950.
    connect(job, &RecordingJob::progress, this, [this, iDocument, bMp3](RecordingJob::Step step, int iPermille) {
        const int iShare = !bMp3 ? iPermille
                           : step == RecordingJob::Step::Recording ? iPermille * 9 / 10
                                                                   : 900 + iPermille / 10;
        m_documents[iDocument].iPermille = iShare;
        // The parent run reads these lines in startChild. Output into a pipe is buffered, so each
        // line is flushed or it would arrive late.
        if (m_options.bChild) {
            std::printf("progress %d\n", iShare);
            std::fflush(stdout);
        }
        reportProgress();
    });
    connect(job, &RecordingJob::finished, this, [this, iDocument, bStdout, pSlot] {
        const Document& document = m_documents[iDocument];
        // Copied before slotEnded, which deletes the wave file.
        if (bStdout && !copyToStdout(pSlot->pWorkFile->fileName()))
            documentEnded(iDocument, RecordingFailed, QStringLiteral("Cannot write the recording to standard output."));
        else
            documentEnded(iDocument, Success, QStringLiteral("Recorded %1 into %2").arg(document.sName, document.sTarget));
        slotEnded(*pSlot);
    });
    connect(job, &RecordingJob::failed, this, [this, iDocument, bMp3, pSlot](RecordingJob::Step step, QString sReason) {
        // The wave file on the way to an MP3 file is none the user knows of: the message names
        // the file asked for.
        if (bMp3 && pSlot->pWorkFile)
            sReason.replace(pSlot->pWorkFile->fileName(), m_documents[iDocument].sTarget);
        const int iCode = step == RecordingJob::Step::Compressing ? EncoderFailed : RecordingFailed;
        documentEnded(iDocument, iCode, sReason);
        // The same encoder fails every document alike: no more are started.
        if (iCode == EncoderFailed)
            m_iNext = int(m_documents.size());
        slotEnded(*pSlot);
    });
    // A cancelled document is not reported as ended; recordNext then finishes with Interrupted.
    connect(job, &RecordingJob::cancelled, this, [this, pSlot](RecordingJob::Step) { slotEnded(*pSlot); });
    job->start();
    return true;
}

// Records one document as a file per chapter. It holds the slot like a single recording and gives
// it back through the same slotEnded.
void SayRun::recordChapters(Slot& slot, int iDocument, QString sText, QList<ChapterSplit::Chapter> chapters)
{
    const Document& document = m_documents[iDocument];
    RecordingOutput book = RecordingOutput::forFile(document.sTarget, m_options.formatFor(document.sTarget), m_encoder);
    book.subtitles = m_options.subtitles;
    book.tags.sArtist = m_voice.sVoice;
    slot.bBusy = true;
    ++m_iRunning;
    slot.pChapterJob = std::make_unique<ChapterRecordingJob>(*slot.pEngine, std::move(sText), std::move(chapters),
                                                             m_voice, std::move(book));
    ChapterRecordingJob* job = slot.pChapterJob.get();
    job->setNextFollows(m_iNext < m_documents.size());
    Slot* pSlot = &slot;
    // The job's share already covers the whole document, so it is passed on unchanged.
    connect(job, &ChapterRecordingJob::progress, this, [this, iDocument](int iPermille) {
        m_documents[iDocument].iPermille = iPermille;
        if (m_options.bChild) {
            std::printf("progress %d\n", iPermille);
            std::fflush(stdout);
        }
        reportProgress();
    });
    // job is still valid here: the slot owns it until slotEnded.
    connect(job, &ChapterRecordingJob::finished, this, [this, iDocument, job, pSlot] {
        documentEnded(iDocument, Success,
                      QStringLiteral("Recorded %1 into %2 chapters and %3")
                          .arg(m_documents[iDocument].sName)
                          .arg(job->chapterFiles().size())
                          .arg(job->playlistFile()));
        slotEnded(*pSlot);
    });
    connect(job, &ChapterRecordingJob::failed, this, [this, iDocument, pSlot](const QString& sReason) {
        documentEnded(iDocument, RecordingFailed, sReason);
        slotEnded(*pSlot);
    });
    connect(job, &ChapterRecordingJob::cancelled, this, [this, pSlot] { slotEnded(*pSlot); });
    job->start();
}

// Frees the slot whichever way its job ended. It must run once for each job started, as it takes
// back the count in m_iRunning.
void SayRun::slotEnded(Slot& slot)
{
    // The job is the one calling: it goes once its signal has returned.
    if (slot.pJob)
        slot.pJob.release()->deleteLater();
    if (slot.pChapterJob)
        slot.pChapterJob.release()->deleteLater();
    slot.pWorkFile.reset();
    slot.bBusy = false;
    --m_iRunning;
    // Through the event loop, so the ending job's signal has returned before the slot gets a new
    // one.
    QTimer::singleShot(0, this, &SayRun::recordNext);
}

bool SayRun::isStdout(const Document& document)
{
    return document.sTarget == QLatin1String("-");
}

// Tops the children up to --jobs; called at the start and again whenever one ends.
void SayRun::startChildren()
{
    // Each child speaks with its own espeak-ng; this run only hands out documents and listens.
    while (m_iRunning < m_options.iJobs && m_iNext < m_documents.size() && !m_bInterrupted)
        startChild(m_iNext++);
    if (m_iRunning == 0)
        finish(m_bInterrupted ? Interrupted : m_iExit);
}

// Runs this same program on one document. The child reports its share on standard output, its
// errors on standard error and its result as the exit code.
void SayRun::startChild(int iDocument)
{
    const Document& document = m_documents[iDocument];
    auto* child = new QProcess(this);
    m_children.append(child);
    ++m_iRunning;
    child->setProgram(QCoreApplication::applicationFilePath());
    child->setArguments(m_options.childArguments(document.sInput, document.sTarget,
                                                 m_documents.size() > 1 ? iDocument + 1 : 0));
    // The child must not read what is typed or piped into this run.
    child->setStandardInputFile(QProcess::nullDevice());
    connect(child, &QProcess::readyReadStandardOutput, this, [this, child, iDocument] {
        // Only whole lines are read; a part of one waits for the rest. From "progress 450" the
        // number after the first nine characters is taken.
        while (child->canReadLine()) {
            const QByteArray line = child->readLine().trimmed();
            if (line.startsWith("progress "))
                m_documents[iDocument].iPermille = line.mid(9).toInt();
        }
        reportProgress();
    });
    connect(child, &QProcess::finished, this, [this, child, iDocument](int iExitCode, QProcess::ExitStatus status) {
        // A child that crashed has no exit code of its own and counts as a failed recording.
        const int iCode = status == QProcess::NormalExit ? iExitCode : RecordingFailed;
        QString sMessage = QString::fromUtf8(child->readAllStandardError()).trimmed();
        // error puts the program's name in front again, so the child's is taken out.
        sMessage.replace(QStringLiteral("parlavox-say: "), QString());
        if (iCode == RecordingFailed && sMessage.isEmpty())
            sMessage = QStringLiteral("Recording %1 ended unexpectedly.").arg(m_documents[iDocument].sName);
        m_children.removeOne(child);
        child->deleteLater();
        childEnded(iDocument, iCode);
        if (iCode != Success && iCode != Interrupted)
            m_progress.error(sMessage);
    });
    connect(child, &QProcess::errorOccurred, this, [this, child, iDocument](QProcess::ProcessError error) {
        // Only a child that never started is handled here. After other errors such as a crash,
        // finished follows, and handling both would count the child twice.
        if (error != QProcess::FailedToStart)
            return;
        m_children.removeOne(child);
        child->deleteLater();
        m_progress.error(QStringLiteral("Cannot start %1: %2").arg(child->program(), child->errorString()));
        childEnded(iDocument, RecordingFailed);
    });
    child->start();
}

void SayRun::childEnded(int iDocument, int iExitCode)
{
    // Lowered before startChildren, which could otherwise neither fill the free place nor see that
    // the run is over.
    --m_iRunning;
    if (iExitCode == Success) {
        const Document& document = m_documents[iDocument];
        documentEnded(iDocument, Success, QStringLiteral("Recorded %1 into %2").arg(document.sName, document.sTarget));
    } else if (iExitCode != Interrupted) {
        // The message is empty because the handlers in startChild show the child's error
        // themselves.
        documentEnded(iDocument, iExitCode, QString());
        // The same voice or encoder fails every document alike: no more are started.
        if (iExitCode == Usage || iExitCode == EncoderFailed)
            m_iNext = int(m_documents.size());
    }
    startChildren();
}

// sMessage is the line to show for a success and the error text for a failure; an empty error
// means the caller shows it.
void SayRun::documentEnded(int iDocument, int iExitCode, const QString& sMessage)
{
    Document& document = m_documents[iDocument];
    document.bDone = true;
    if (iExitCode == Success) {
        // Updated before the line is shown, so the bar redrawn below it already counts this
        // document.
        reportProgress();
        m_progress.documentEnded(sMessage);
        return;
    }
    // The first failure stays the exit code of the run, whatever later documents bring.
    if (m_iExit == Success)
        m_iExit = iExitCode;
    if (!sMessage.isEmpty())
        m_progress.error(sMessage);
    reportProgress();
}
