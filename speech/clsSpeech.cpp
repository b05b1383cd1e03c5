/*
 * Speaks text aloud or records it to a file through one SpVoice, and relays the voice's events
 * under the caller's own text positions. Speech aloud runs from Speak through the voice and back
 * as Word and Finished; a recording runs from StartRecording through an SpFileStream until the
 * voice reports the stream's end, when finishRecording settles the result. Pitch is applied as
 * markup put before the text, so the length of that prefix is taken off reported positions.
 * m_bNoCallbacks silences Word and Finished, and a spoken stream number of 0 means that
 * ContinueFrom has nothing to go on from.
 */
#include "clsSpeech.h"
#include "App.h"
#include "OutputFormats.h"
#include "PieceSynth.h"
#include "RecordingFormats.h"
#include "SpFileStream.h"
#include "SpVoice.h"


#include <algorithm>
#include <limits>

namespace {

// The first token whose description equals sDescription exactly, letter case counting.
std::optional<SpObjectToken> findByDescription(const SpObjectTokens& tokens, const QString& sDescription)
{
    // Of several entries with the same description the first wins, so the order of the list
    // decides between duplicates.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens.at(i).GetDescription(0) == sDescription)
            return tokens.at(i);
    }
    return std::nullopt;
}

} // namespace

clsSpeech::clsSpeech(QObject* parent) : QObject(parent)
{
    m_oVoice = std::make_unique<SpVoice>();
    connect(m_oVoice.get(), &SpVoice::Word, this,
            [this](int iStream, qint64, qint32 lCharacterPosition, qint32 lLength) {
                m_oVoice_Word(iStream, lCharacterPosition, lLength);
            });
    // Finished goes out before SpeakingChanged, and SpeakingChanged goes out even when callbacks
    // are off, so a display of the speaking state stays current during verbatim speech too.
    connect(m_oVoice.get(), &SpVoice::EndStream, this, [this](int iStream, qint64) {
        m_oVoice_EndStream(iStream);
        emit SpeakingChanged();
    });
    connect(m_oVoice.get(), &SpVoice::SpeakFailed, this, [this](int, const QString& sReason) { emit SpeakFailed(sReason); });
    connect(m_oVoice.get(), &SpVoice::RecordProgress, this, &clsSpeech::RecordProgress);
    connect(m_oVoice.get(), &SpVoice::AudioOutputFailed, this, &clsSpeech::OutputFailed);

    m_bNoCallbacks = false;
    m_iPitch = 0;
    m_sPitchPrefix.clear();
    setRecordingFormat(kDefaultRecordingFormat);
    connect(m_oVoice.get(), &SpVoice::FileStreamEnded, this, [this](int) {
        // The recording is settled before the signal: by then IsRecording() is false and the
        // words, rate and error text are final, so a slot may read them or start the next
        // recording at once.
        const bool bComplete = finishRecording();
        emit RecordingEnded(bComplete);
    });
}

clsSpeech::~clsSpeech()
{
    // A recording still running is no recording: whatever it was to replace stays.
    if (m_pRecording) {
        // The voice lets go of the stream before it is abandoned, so that it does not keep writing
        // to a file being removed.
        m_oVoice->setAudioOutputStream(nullptr);
        m_pRecording->Abandon();
    }
    // Threads first: nothing may speak or call back once the engine is gone.
    m_oVoice->shutdown();
}

// An empty or unknown voice or output leaves the current one in place. The flags are replaced as a
// whole, so a setSpeakPunctuation made before this call is lost.
void clsSpeech::applySettings(const VoiceSettings& settings)
{
    setRecordingFormat(settings.iRecordingFormat);
    setRate(settings.iRate);
    m_lFlags = settings.lFlags;
    setPitch(settings.iPitch);
    if (!settings.sVoice.isEmpty()) {
        if (const std::optional<SpObjectToken> voice = FindVoice(settings.sVoice))
            setVoice(*voice);
    }
    if (!settings.sOutput.isEmpty()) {
        if (const std::optional<SpObjectToken> output = FindOutput(settings.sOutput))
            setOutput(*output);
    }
}

// A missing voice or output leaves its description unset, and applySettings skips an empty one.
// The result can therefore be stored and applied again.
VoiceSettings clsSpeech::settings() const
{
    VoiceSettings settings;
    if (const std::optional<SpObjectToken> voice = Voice())
        settings.sVoice = voice->GetDescription(0);
    if (const std::optional<SpObjectToken> output = Output())
        settings.sOutput = output->GetDescription(0);
    settings.iRecordingFormat = RecordingFormat();
    settings.iRate = Rate();
    settings.iPitch = Pitch();
    settings.lFlags = m_lFlags;
    return settings;
}

void clsSpeech::Speak(const QString& sText, bool bPurge, bool bWait, bool bNoCallbacks)
{
    // The purge and asynchronous bits go into a copy, so they hold for this request alone and
    // never reach the stored settings.
    qint32 lFlags = m_lFlags;
    m_bNoCallbacks = bNoCallbacks;
    if (bPurge)
        lFlags |= SpVoice::SVSFPurgeBeforeSpeak;
    if (!bWait)
        lFlags |= SpVoice::SVSFlagsAsync;
    // The prefix is markup, so text that carries it has to be parsed as XML; at pitch 0 there is
    // no prefix and the flag is not added.
    const int iStream = m_sPitchPrefix.isEmpty() ? m_oVoice->Speak(sText, lFlags)
                                                  : m_oVoice->Speak(m_sPitchPrefix + sText, lFlags | SpVoice::SVSFIsXML);
    // Set after the purge: the dropped speech's words, delivered inside it, kept their own.
    spoke(iStream, sText);
    emit SpeakingChanged();
}

// Records what ContinueFrom and m_oVoice_Word need later: the text as given, its stream, and how
// far that stream's positions lie ahead of the text. A stream number of 0 or less gets no shift,
// which makes ContinueFrom refuse.
void clsSpeech::spoke(int iStream, const QString& sText)
{
    m_sSpokenText = sText;
    m_iSpokenStream = iStream;
    m_streamShifts.clear();
    if (iStream > 0)
        m_streamShifts.emplace_back(iStream, qint32(m_sPitchPrefix.length()));
}

// Replaces the rest of the running speech by a new stream that starts at lPosition, using the
// current flags and pitch prefix. No member changes until the voice has accepted the cut, so a
// refusal leaves the running speech and its positions intact.
bool clsSpeech::ContinueFrom(qint32 lPosition)
{
    if (m_pRecording || m_iSpokenStream == 0 || m_streamShifts.empty() || !IsSpeaking() || lPosition < 0 ||
        lPosition >= m_sSpokenText.size())
        return false;
    // The cut is given in the running stream's own positions. With an 18 character prefix,
    // position 100 of the text is 118 in the first stream. If a second stream went on from there
    // its shift is -82, and a further cut at 150 is 68 in it: 18 of prefix and 50 of text.
    const qint32 lCut = lPosition + m_streamShifts.back().second;
    const QString sRest = m_sSpokenText.mid(lPosition);
    const qint32 lFlags = m_lFlags;
    const int iStream = m_sPitchPrefix.isEmpty()
                            ? m_oVoice->SpeakFromCut(sRest, lFlags, lCut)
                            : m_oVoice->SpeakFromCut(m_sPitchPrefix + sRest, lFlags | SpVoice::SVSFIsXML, lCut);
    if (iStream == 0)
        return false;
    // The old stream still ends, but its end must not raise Finished. If stream 7 is continued by
    // stream 8, the end of 7 is swallowed and the end of 8 is reported.
    m_iContinuedThrough = m_iSpokenStream;
    m_iSpokenStream = iStream;
    // The new stream's text begins at lPosition, so its shift is usually negative: prefix 18 and
    // position 100 give -82, and a word at 18 comes out as 18 + 82 = 100. The old stream's entry
    // stays, since its words before the cut may still arrive, perhaps with a prefix of another
    // length.
    m_streamShifts.emplace_back(iStream, qint32(m_sPitchPrefix.length()) - lPosition);
    emit SpeakingChanged();
    return true;
}

void clsSpeech::setLexicon(const QList<LexiconEntry>& entries)
{
    m_oVoice->setLexicon(entries);
}

void clsSpeech::SpeakVerbatim(const QString& sText)
{
    // Callbacks go off and the spoken stream is forgotten, because this text is not the one
    // m_sSpokenText holds; ContinueFrom would otherwise cut into the wrong text.
    m_bNoCallbacks = true;
    m_iSpokenStream = 0;
    const qint32 lFlags = m_lFlags | SpVoice::SVSFPurgeBeforeSpeak | SpVoice::SVSFlagsAsync | SpVoice::SVSFNoLexicon;
    if (m_sPitchPrefix.isEmpty())
        m_oVoice->Speak(sText, lFlags);
    else
        m_oVoice->Speak(m_sPitchPrefix + sText, lFlags | SpVoice::SVSFIsXML);
}

// An empty request that purges and waits: what was queued is dropped before this returns. It also
// leaves an empty spoken text, for which ContinueFrom refuses every position.
void clsSpeech::Cancel()
{
    Speak(QString(), true, true, false);
}

bool clsSpeech::IsSpeaking() const
{
    return m_oVoice->RunningState() == SpVoice::SRSEIsSpeaking;
}

void clsSpeech::Pause()
{
    // A pause is passed on only while something speaks, so calling this when idle does nothing.
    if (IsSpeaking())
        m_oVoice->Pause();
}

void clsSpeech::Resume()
{
    m_oVoice->Resume();
}

bool clsSpeech::IsPaused() const
{
    return m_oVoice->IsPaused();
}

// The checks and the opening of the file come before the voice is touched, so when this returns
// false speech already running goes on undisturbed. Once the file is open, the request purges that
// speech and takes its place.
bool clsSpeech::StartRecording(const QString& sText, const QString& sFileName, const RecordingRequest& request)
{
    m_sRecordError.clear();
    m_bRecordCancelled = false;
    if (m_pRecording) {
        m_sRecordError = QStringLiteral("Cannot record \"%1\": another recording is running.").arg(sFileName);
        return false;
    }
    // Without a voice nothing is spoken: an empty file would pass for a recording. The engine
    // that failed is named, and the voices that work are offered.
    if (!Voice()) {
        // The engine's own start error is the better reason; the plain sentence serves when the
        // engine is well but no voice is selected.
        const QString sReason = StartError().isEmpty() ? QStringLiteral("no voice is chosen.") : StartError();
        if (Voices().isEmpty())
            m_sRecordError = QStringLiteral("Cannot record \"%1\": no voice is installed. %2").arg(sFileName, sReason);
        else
            m_sRecordError = QStringLiteral("Cannot record \"%1\": %2\n%3").arg(sFileName, sReason, WorkingVoicesText());
        return false;
    }
    m_recordedWords.clear();
    m_iRecordedRate = 0;
    m_lRecordedFrames = 0;
    auto stream = std::make_unique<SpFileStream>();
    stream->setFormatType(m_iRecordingFormat);
    stream->setReadBackSoon(m_bRecordingReadBack);
    // Unless the request names one, the file's extension picks a format written in-process; any
    // other name is a wave file (an MP3 file is made from one).
    const OutputFormat* format = request.format ? &outputFormat(*request.format) : outputFormatForFile(sFileName);
    // A format with another writer is left unset here, so the stream writes a wave file for it.
    if (format && format->writer == OutputFormat::Sndfile)
        stream->setOutputFormat(format->id);
    stream->setTags(request.tags);
    stream->setWriter(request.pWriter);
    if (!stream->Open(sFileName, SpFileStream::SSFMCreateForWrite, false)) {
        m_sRecordError = stream->ErrorString();
        return false;
    }
    // Ownership moves here only after Open has succeeded, so a failed start leaves IsRecording()
    // false. From now on the file is given up or completed by finishRecording or the destructor.
    m_pRecording = std::move(stream);
    m_iSpokenStream = 0;
    m_oVoice->setAllowAudioOutputFormatChangesOnNextSet(false);
    m_oVoice->setAudioOutputStream(m_pRecording.get());
    m_bNoCallbacks = true;

    // Asynchronous even when speaking aloud waits: an empty text must still be posted, so that
    // its end comes and the recording finishes (an empty one) instead of waiting for ever.
    const qint32 lFlags = m_lFlags | SpVoice::SVSFPurgeBeforeSpeak | SpVoice::SVSFlagsAsync |
                          (request.bNextFollows ? SpVoice::SVSFNextFollows : 0);
    // Without a pitch prefix the text is declared plain, so that angle brackets in it are not
    // taken for markup.
    const qint32 lMarkup = m_sPitchPrefix.isEmpty() ? SpVoice::SVSFIsNotXML : SpVoice::SVSFIsXML;
    m_oVoice->Speak(m_sPitchPrefix + sText, lFlags | lMarkup);
    // A null next text means that it is not known yet, and nothing is spoken ahead; an empty one
    // is still passed on. It gets the same prefix and flags as the current text, so that both are
    // made alike.
    if (request.bNextFollows && !request.sNextText.isNull())
        m_oVoice->SpeakAhead(m_sPitchPrefix + request.sNextText, lFlags | lMarkup);
    return true;
}

// Ends the recording and returns whether a complete file was put in place. The stream is taken out
// of m_pRecording first, so each outcome, whether cancelled, failed or complete, leaves the object
// ready for another recording.
bool clsSpeech::finishRecording()
{
    if (!m_pRecording)
        return false;
    m_oVoice->setAudioOutputStream(nullptr);
    const std::unique_ptr<SpFileStream> stream = std::move(m_pRecording);
    if (m_bRecordCancelled) {
        // A part of the text is no recording: nothing of it stays, and a file it was to replace
        // stays as it was.
        stream->Abandon();
        return false;
    }
    if (!stream->Close()) {
        m_sRecordError = stream->ErrorString();
        // Other voices are suggested only when synthesis failed; they would not help against a
        // full disk or an unwritable folder.
        if (stream->SynthesisFailed() && !WorkingVoices().isEmpty())
            m_sRecordError += u'\n' + WorkingVoicesText();
        return false;
    }
    // Positions in the text as given, without the pitch markup before it.
    const qint32 lPrefix = qint32(m_sPitchPrefix.length());
    m_recordedWords = stream->Words();
    for (TimedWord& word : m_recordedWords)
        word.lPosition -= lPrefix;
    m_iRecordedRate = stream->OutputRate();
    m_lRecordedFrames = stream->OutputFrames();
    return true;
}

void clsSpeech::CancelRecording()
{
    if (!m_pRecording || m_bRecordCancelled)
        return;
    // Set before the purge, because the recording may end inside that call and finishRecording
    // must already see it as cancelled.
    m_bRecordCancelled = true;
    // An empty request that waits only purges; the voice then tells the recording's end. No
    // recording follows a cancelled one.
    m_oVoice->Speak(QString(), SpVoice::SVSFPurgeBeforeSpeak);
    m_oVoice->dropReadyWorker();
}

void clsSpeech::NoRecordingFollows()
{
    m_oVoice->dropReadyWorker();
}

qsizetype clsSpeech::SpeakAheadLimit()
{
    return PieceSynth::wholeLimit();
}

bool clsSpeech::RecordsInWorker() const
{
    return m_oVoice->recordsInWorker();
}

QString clsSpeech::RecordError() const
{
    return m_sRecordError;
}

QString clsSpeech::StartError() const
{
    return m_oVoice->EngineError();
}

SpObjectTokens clsSpeech::WorkingVoices() const
{
    return m_oVoice->OtherEnginesVoices();
}

// Joins the descriptions with semicolons, as in "These voices work: A; B." With no voices the
// result is empty, so callers can append it without a bare heading.
QString clsSpeech::WorkingVoicesText() const
{
    QStringList asNames;
    for (const SpObjectToken& voice : WorkingVoices())
        asNames << voice.GetDescription(0);
    return asNames.isEmpty() ? QString() : QStringLiteral("These voices work: %1.").arg(asNames.join(QStringLiteral("; ")));
}

void clsSpeech::setVoice(const SpObjectToken& New_Voice)
{
    m_oVoice->setVoice(New_Voice);
}

std::optional<SpObjectToken> clsSpeech::Voice() const
{
    return m_oVoice->Voice();
}

SpObjectTokens clsSpeech::Voices() const
{
    return m_oVoice->GetVoices(QString(), QString());
}

std::optional<SpObjectToken> clsSpeech::FindVoice(const QString& sDescription) const
{
    return findByDescription(Voices(), sDescription);
}

void clsSpeech::setOutput(const SpObjectToken& New_Output)
{
    m_oVoice->setAudioOutput(New_Output);
}

std::optional<SpObjectToken> clsSpeech::Output() const
{
    return m_oVoice->AudioOutput();
}

void clsSpeech::PrepareSound() const
{
    m_oVoice->PrepareSound();
}

SpObjectTokens clsSpeech::Outputs() const
{
    return m_oVoice->GetAudioOutputs(QString(), QString());
}

std::optional<SpObjectToken> clsSpeech::FindOutput(const QString& sDescription) const
{
    return findByDescription(Outputs(), sDescription);
}

// Read when a recording starts; one already running keeps the format it was given.
void clsSpeech::setRecordingFormat(qint16 New_Format)
{
    m_iRecordingFormat = New_Format;
}

qint16 clsSpeech::RecordingFormat() const
{
    return m_iRecordingFormat;
}

void clsSpeech::setSpeakPunctuation(bool New_Punctuation)
{
    // The choice lives as one bit of m_lFlags, so settings() stores it with the other flags and it
    // applies from the next request on.
    if (New_Punctuation)
        m_lFlags |= SpVoice::SVSFNLPSpeakPunc;
    else
        m_lFlags &= ~qint32(SpVoice::SVSFNLPSpeakPunc);
}

bool clsSpeech::SpeakPunctuation() const
{
    return m_lFlags & SpVoice::SVSFNLPSpeakPunc;
}

void clsSpeech::setRate(qint16 New_Rate)
{
    m_oVoice->setRate(New_Rate);
}

qint16 clsSpeech::Rate() const
{
    return qint16(m_oVoice->Rate());
}

// Builds the markup that later requests put before their text; speech already handed to the voice
// keeps its pitch. Pitch 5 gives an 18 character prefix, and pitch 0 gives none.
void clsSpeech::setPitch(qint16 New_Pitch)
{
    m_iPitch = New_Pitch;
    m_sPitchPrefix = m_iPitch == 0 ? QString()
                                   : QStringLiteral("<PITCH MIDDLE=\"") + QString::number(m_iPitch) + QStringLiteral("\">");
}

qint16 clsSpeech::Pitch() const
{
    return m_iPitch;
}

void clsSpeech::m_oVoice_Word(int iStream, qint32 lCharacterPosition, qint32 lLength)
{
    if (m_bNoCallbacks)
        return;
    // A stream missing from the list, such as one whose words arrive before spoke() has entered
    // it, is taken to start with the current prefix, the same shift that spoke() would enter.
    qint32 lShift = qint32(m_sPitchPrefix.length());
    for (const auto& [iShifted, lStreamShift] : m_streamShifts)
        if (iShifted == iStream)
            lShift = lStreamShift;
    emit Word(lCharacterPosition - lShift, lLength);
}

// Raises Finished once for a text even when ContinueFrom split it over several streams; this
// relies on later streams having higher numbers.
void clsSpeech::m_oVoice_EndStream(int iStream)
{
    // A stream that another goes on from is no end of the speech.
    if (m_bNoCallbacks || iStream <= m_iContinuedThrough)
        return;
    emit Finished();
}
