#include "clsSpeech.h"
#include "App.h"
#include "RecordingFormats.h"
#include "OutputFormats.h"
#include "SpFileStream.h"
#include "SpVoice.h"
#include "modSettings.h"

#include <algorithm>
#include <limits>

namespace {

const QString Section = QStringLiteral("Voice");

// The decimal number at the start of a stored text, to the nearest whole number and kept
// inside the range of the member it goes to.
template <typename T>
T readNumber(const QHash<QString, QString>& stored, const QString& sKey, T iDefault)
{
    const QString sText = stored.value(sKey, QString::number(iDefault));
    const qint64 lValue = modSettings::RoundHalfEven(modSettings::LeadingNumber(sText));
    return T(std::clamp<qint64>(lValue, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// The first token whose description equals sDescription exactly, letter case counting.
std::optional<SpObjectToken> findByDescription(const SpObjectTokens& tokens, const QString& sDescription)
{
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
            [this](int, qint64, qint32 lCharacterPosition, qint32 lLength) { m_oVoice_Word(lCharacterPosition, lLength); });
    connect(m_oVoice.get(), &SpVoice::EndStream, this, [this](int, qint64) { m_oVoice_EndStream(); });
    connect(m_oVoice.get(), &SpVoice::RecordProgress, this, &clsSpeech::RecordProgress);
    connect(m_oVoice.get(), &SpVoice::AudioOutputFailed, this, &clsSpeech::OutputFailed);

    m_bNoCallbacks = false;
    m_iPitch = 0;
    m_sPitchPrefix.clear();

    const auto stored = modSettings::ReadSection(App::Title(), Section);
    setRecordingFormat(readNumber<qint16>(stored, QStringLiteral("RecordingFormat"), kDefaultRecordingFormat));
    setRate(readNumber<qint16>(stored, QStringLiteral("Rate"), 0));
    m_lFlags = readNumber<qint32>(stored, QStringLiteral("Flags"), 0);
    setPitch(readNumber<qint16>(stored, QStringLiteral("Pitch"), 0));

    const QString sVoice = stored.value(QStringLiteral("Voice"));
    if (!sVoice.isEmpty()) {
        if (const std::optional<SpObjectToken> voice = FindVoice(sVoice))
            setVoice(*voice);
    }
    const QString sOutput = stored.value(QStringLiteral("Output"));
    if (!sOutput.isEmpty()) {
        if (const std::optional<SpObjectToken> output = FindOutput(sOutput))
            setOutput(*output);
    }
}

clsSpeech::~clsSpeech()
{
    // Threads first: nothing may speak or call back while the settings are written.
    m_oVoice->shutdown();
    QList<QPair<QString, QString>> values;
    if (const std::optional<SpObjectToken> voice = Voice())
        values.append({QStringLiteral("Voice"), voice->GetDescription(0)});
    if (const std::optional<SpObjectToken> output = Output())
        values.append({QStringLiteral("Output"), output->GetDescription(0)});
    values.append({QStringLiteral("RecordingFormat"), QString::number(RecordingFormat())});
    values.append({QStringLiteral("Rate"), QString::number(Rate())});
    values.append({QStringLiteral("Pitch"), QString::number(Pitch())});
    values.append({QStringLiteral("Flags"), QString::number(m_lFlags)});
    modSettings::SaveSection(App::Title(), Section, values);
}

void clsSpeech::Speak(const QString& sText, bool bPurge, bool bWait, bool bNoCallbacks)
{
    qint32 lFlags = m_lFlags;
    m_bNoCallbacks = bNoCallbacks;
    if (bPurge)
        lFlags |= SpVoice::SVSFPurgeBeforeSpeak;
    if (!bWait)
        lFlags |= SpVoice::SVSFlagsAsync;
    if (m_sPitchPrefix.isEmpty())
        m_oVoice->Speak(sText, lFlags);
    else
        m_oVoice->Speak(m_sPitchPrefix + sText, lFlags | SpVoice::SVSFIsXML);
}

void clsSpeech::Cancel()
{
    Speak(QString(), true, true, false);
}

bool clsSpeech::IsSpeaking() const
{
    return m_oVoice->RunningState() == SpVoice::SRSEIsSpeaking;
}

bool clsSpeech::Record(const QString& sText, const QString& sFileName, AudioFileWriter* pWriter)
{
    m_sRecordError.clear();
    m_bRecordCancelled = false;
    // Without a voice espeak-ng speaks nothing: an empty file would pass for a recording.
    if (!Voice()) {
        m_sRecordError = QStringLiteral("Cannot record \"%1\": no voice is installed.").arg(sFileName);
        return false;
    }
    m_recordedWords.clear();
    m_iRecordedRate = 0;
    m_lRecordedFrames = 0;
    SpFileStream oStream;
    oStream.setFormatType(m_iRecordingFormat);
    oStream.setReadBackSoon(m_bRecordingReadBack);
    // The file's extension picks a format written in-process; any other name is a wave file
    // (an MP3 file is converted from one afterwards).
    const OutputFormat* format = outputFormatForFile(sFileName);
    if (format && format->writer == OutputFormat::Sndfile)
        oStream.setOutputFormat(format->id);
    oStream.setTags(m_recordingTags);
    oStream.setWriter(pWriter);
    if (!oStream.Open(sFileName, SpFileStream::SSFMCreateForWrite, false)) {
        m_sRecordError = oStream.ErrorString();
        return false;
    }
    m_oVoice->setAllowAudioOutputFormatChangesOnNextSet(false);
    m_oVoice->setAudioOutputStream(&oStream);
    m_bNoCallbacks = true;

    const qint32 lFlags = m_lFlags | SpVoice::SVSFPurgeBeforeSpeak;
    m_bRecording = true;
    if (m_sPitchPrefix.isEmpty())
        m_oVoice->Speak(sText, lFlags | SpVoice::SVSFIsNotXML);
    else
        m_oVoice->Speak(m_sPitchPrefix + sText, lFlags | SpVoice::SVSFIsXML);
    m_bRecording = false;

    m_oVoice->setAudioOutputStream(nullptr);
    if (m_bRecordCancelled) {
        // A part of the text is no recording: nothing of it stays, and a file it was to replace
        // stays as it was.
        oStream.Abandon();
        return false;
    }
    if (!oStream.Close()) {
        m_sRecordError = oStream.ErrorString();
        return false;
    }
    // Positions in the text as given, without the pitch markup before it.
    const qint32 lPrefix = qint32(m_sPitchPrefix.length());
    m_recordedWords = oStream.Words();
    for (TimedWord& word : m_recordedWords)
        word.lPosition -= lPrefix;
    m_iRecordedRate = oStream.OutputRate();
    m_lRecordedFrames = oStream.OutputFrames();
    return true;
}

void clsSpeech::CancelRecording()
{
    if (!m_bRecording)
        return;
    m_bRecordCancelled = true;
    // An empty request that waits only purges; the purge ends the wait inside Record.
    m_oVoice->Speak(QString(), SpVoice::SVSFPurgeBeforeSpeak);
}

QString clsSpeech::RecordError() const
{
    return m_sRecordError;
}

QString clsSpeech::StartError() const
{
    return m_oVoice->EngineError();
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

SpObjectTokens clsSpeech::Outputs() const
{
    return m_oVoice->GetAudioOutputs(QString(), QString());
}

std::optional<SpObjectToken> clsSpeech::FindOutput(const QString& sDescription) const
{
    return findByDescription(Outputs(), sDescription);
}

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

void clsSpeech::m_oVoice_Word(qint32 lCharacterPosition, qint32 lLength)
{
    if (m_bNoCallbacks)
        return;
    emit Word(lCharacterPosition - qint32(m_sPitchPrefix.length()), lLength);
}

void clsSpeech::m_oVoice_EndStream()
{
    if (m_bNoCallbacks)
        return;
    emit Finished();
}
