#include "EspeakSynth.h"
#include "TextPositionMap.h"
#include "WordAligner.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct VoiceInfo
{
    SpObjectToken token;
    std::vector<std::pair<int, QByteArray>> languages; // (priority, language), lower is better
};

// One synthesis in progress; espeak's callback has no context argument of its own that is
// reliable for every call, and only one synthesis runs at a time under s_mutex.
struct SynthRun
{
    const TextPositionMap* text = nullptr;
    WordAligner* words = nullptr;
    int iStream = 0;
    qint64 lSamples = 0;
    qint64 lLastWordSample = 0;
    int iPermille = 0;
    bool bStopped = false;
    const std::function<bool(SampleBlock&&)>* onBlock = nullptr;
};

std::mutex s_mutex;
bool s_bInitialized = false;
bool s_bSpeakOnly = false;
bool s_bListOnly = false;
bool s_bSynthReady = false; // espeak_Initialize has run
QString s_sInitError;
std::vector<VoiceInfo> s_voices;
QByteArray s_currentVoice;
SynthRun* s_pRun = nullptr;

int synthCallback(short* pWav, int iSamples, espeak_EVENT* pEvents)
{
    SynthRun* run = s_pRun;
    if (!run)
        return 0;
    SampleBlock block;
    block.iStream = run->iStream;
    block.lStreamStart = run->lSamples;
    for (espeak_EVENT* ev = pEvents; ev && ev->type != espeakEVENT_LIST_TERMINATED; ++ev) {
        if (ev->type != espeakEVENT_WORD && ev->type != espeakEVENT_PHONEME)
            continue;
        // espeak's sample counter is an int from the start of the request; only its distance
        // to this chunk is used, so it may wrap on very long texts.
        const qint32 iDelta = qint32(quint32(ev->sample) - quint32(run->lSamples));
        const qint64 lSample = std::max(run->lSamples + iDelta, run->lLastWordSample);
        if (ev->type == espeakEVENT_PHONEME) {
            // Pauses ("_", "_:") are no sound a word could begin with.
            if (ev->id.string[0] != '_')
                run->words->sound(lSample);
            continue;
        }
        qint64 lOffset = 0;
        qint64 lUnits = 0;
        if (!run->text->toUtf16(ev->text_position, ev->length, lOffset, lUnits))
            continue;
        run->lLastWordSample = lSample;
        run->words->word(lSample, lOffset, block.words);
        if (run->text->length() > 0)
            run->iPermille = int(std::min<qint64>(1000, (lOffset + lUnits) * 1000 / run->text->length()));
    }
    if (pWav && iSamples > 0) {
        block.samples.assign(pWav, pWav + iSamples);
        run->lSamples += iSamples;
    }
    if (block.samples.empty() && block.words.empty())
        return 0;
    block.iPermille = run->iPermille;
    if ((*run->onBlock)(std::move(block)))
        return 0;
    run->bStopped = true;
    return 1;
}

// The voice listing sLanguage with the best priority, or -1.
int bestVoiceFor(const QByteArray& sLanguage)
{
    int iBest = -1;
    int iBestPriority = 0;
    for (size_t i = 0; i < s_voices.size(); ++i) {
        for (const auto& [iPriority, language] : s_voices[i].languages) {
            if (language == sLanguage && (iBest < 0 || iPriority < iBestPriority)) {
                iBest = int(i);
                iBestPriority = iPriority;
            }
        }
    }
    return iBest;
}

} // namespace

namespace {

QString statusText(espeak_ng_STATUS status)
{
    char buffer[512] = {};
    espeak_ng_GetStatusCodeMessage(status, buffer, sizeof buffer);
    return QString::fromLocal8Bit(buffer);
}

// The files without which espeak-ng cannot start, in the folder it is going to read; with
// bLoad, whether espeak-ng can read them.
QString checkData(bool bLoad)
{
    espeak_ng_InitializePath(nullptr);
    const char* pPath = nullptr;
    espeak_Info(&pPath);
    const QString sFolder = pPath ? QFile::decodeName(pPath) : QString();
    for (const char* pFile : {"phontab", "phonindex", "phondata", "intonations"}) {
        const QFileInfo file(QDir(sFolder).filePath(QString::fromLatin1(pFile)));
        if (!file.isFile() || file.size() == 0)
            return QStringLiteral("The speech data in \"%1\" is incomplete: the file \"%2\" is missing.")
                .arg(QDir::toNativeSeparators(sFolder), QString::fromLatin1(pFile));
    }
    if (!bLoad)
        return QString();
    espeak_ng_ERROR_CONTEXT context = nullptr;
    const espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK)
        return QStringLiteral("The speech data in \"%1\" cannot be used: %2")
            .arg(QDir::toNativeSeparators(sFolder), statusText(status));
    return QString();
}

// Starts espeak-ng's synthesis, reading its data; under s_mutex.
bool startSynthesis()
{
    if (s_bSynthReady)
        return true;
    // 100 ms pieces: small enough for prompt stops, large enough to cost nothing. A worker only
    // records, and every piece it makes is handed on once more: there 400 ms pieces cost a
    // book's recording about 1 % less, with the same samples. The sounds' (phonemes') starts
    // place the words espeak reports none for; only espeak_Initialize turns them on, and it
    // reads the data checked before once more.
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, s_bSpeakOnly ? 400 : 100, nullptr,
                          espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT) <= 0 ||
        espeak_ng_GetSampleRate() != EspeakSynth::SampleRate) {
        s_sInitError = QStringLiteral("espeak-ng cannot synthesize at %1 Hz.").arg(EspeakSynth::SampleRate);
        return false;
    }
    espeak_SetSynthCallback(synthCallback);
    s_bSynthReady = true;
    return true;
}

// Under s_mutex, with synthesis started.
bool setVoice(const QByteArray& sVoiceId)
{
    if (espeak_SetVoiceByName(sVoiceId.constData()) != EE_OK) {
        // Whatever espeak loaded half of is no voice to go on with.
        s_currentVoice.clear();
        return false;
    }
    s_currentVoice = sVoiceId;
    return true;
}

} // namespace

bool EspeakSynth::initialize()
{
    std::lock_guard lock(s_mutex);
    if (s_bInitialized)
        return true;
    s_sInitError = checkData(!s_bSpeakOnly && !s_bListOnly);
    if (!s_sInitError.isEmpty())
        return false;
    // Listing the voices needs only the data's folder, which the check above gave espeak-ng.
    if (!s_bListOnly && !startSynthesis())
        return false;
    s_voices.clear();
    if (s_bSpeakOnly) {
        s_bInitialized = true;
        return true;
    }
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (; list && *list; ++list) {
        const espeak_VOICE* voice = *list;
        VoiceInfo info;
        info.token.Id = QString::fromUtf8(voice->identifier);
        info.token.Description = QString::fromUtf8(voice->name);
        // languages: a priority byte and a NUL-terminated name, repeated; ends with a 0 byte.
        for (const char* p = voice->languages; p && *p; p += 1 + qstrlen(p + 1) + 1)
            info.languages.emplace_back(int(static_cast<unsigned char>(*p)), QByteArray(p + 1));
        s_voices.push_back(std::move(info));
    }
    s_bInitialized = !s_voices.empty();
    if (!s_bInitialized)
        s_sInitError = QStringLiteral("espeak-ng has no voices installed.");
    return s_bInitialized;
}

void EspeakSynth::setSpeakOnly()
{
    std::lock_guard lock(s_mutex);
    s_bSpeakOnly = true;
}

void EspeakSynth::setListOnly()
{
    std::lock_guard lock(s_mutex);
    s_bListOnly = true;
}

QString EspeakSynth::initError()
{
    std::lock_guard lock(s_mutex);
    return s_sInitError;
}

QList<EngineVoice> EspeakSynth::voices()
{
    QList<EngineVoice> list;
    list.reserve(qsizetype(s_voices.size()));
    for (const VoiceInfo& info : s_voices) {
        EngineVoice voice{info.token.Id, info.token.Description, {}, SampleRate};
        auto languages = info.languages;
        std::stable_sort(languages.begin(), languages.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& language : languages)
            voice.languages.append(language.second.toLower());
        list.append(voice);
    }
    return list;
}

QString EspeakSynth::voiceForLocale(const QByteArray& sLocale)
{
    if (s_voices.empty())
        return QString();
    const QByteArray sLanguage = VoiceOrder::localeLanguage(sLocale);
    int iVoice = -1;
    if (!sLanguage.isEmpty()) {
        iVoice = bestVoiceFor(sLanguage);
        const qsizetype dash = sLanguage.indexOf('-');
        if (iVoice < 0 && dash > 0)
            iVoice = bestVoiceFor(sLanguage.left(dash));
    }
    if (iVoice < 0)
        iVoice = bestVoiceFor("en");
    return s_voices[size_t(std::max(iVoice, 0))].token.Id;
}

void EspeakSynth::loadVoice(const QByteArray& sVoiceId)
{
    if (!initialize())
        return;
    std::lock_guard lock(s_mutex);
    // A voice that cannot be loaded is left for synthesize() to report.
    if (startSynthesis() && sVoiceId != s_currentVoice)
        setVoice(sVoiceId);
}

QString EspeakSynth::synthesize(const SynthSettings& settings, QStringView sText, const TextPositionMap& text,
                                qint32 lOffset, int iStream, const std::function<bool(SampleBlock&&)>& onBlock)
{
    if (!initialize())
        return initError();
    std::lock_guard lock(s_mutex);
    if (!startSynthesis())
        return s_sInitError;
    if (settings.voiceId != s_currentVoice) {
        if (!setVoice(settings.voiceId)) {
            QString sName = QString::fromUtf8(settings.voiceId);
            for (const VoiceInfo& info : s_voices)
                if (info.token.Id == sName)
                    sName = info.token.Description;
            return QStringLiteral("The voice \"%1\" cannot be loaded from the speech data.").arg(sName);
        }
    }
    espeak_SetParameter(espeakRATE, settings.iWordsPerMinute, 0);
    espeak_SetParameter(espeakPITCH, settings.iPitch, 0);
    espeak_SetParameter(espeakPUNCTUATION, settings.bPunctuation ? espeakPUNCT_ALL : espeakPUNCT_NONE, 0);

    WordAligner words(sText, lOffset);
    SynthRun run;
    run.text = &text;
    run.words = &words;
    run.iStream = iStream;
    run.onBlock = &onBlock;
    s_pRun = &run;
    // No espeakSSML: everything after our own markup is plain text, '<' and '&' included.
    const espeak_ERROR result =
        espeak_Synth(text.utf8().constData(), size_t(text.utf8().size()) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
    s_pRun = nullptr;
    if (result != EE_OK)
        return QStringLiteral("espeak-ng could not synthesize the text (error %1).").arg(int(result));
    if (!run.bStopped) {
        // The last words espeak reported nothing for come after all its audio, in time.
        SampleBlock last;
        last.iStream = iStream;
        last.lStreamStart = run.lSamples;
        last.iPermille = run.iPermille;
        words.finish(run.lSamples, last.words);
        if (!last.words.empty())
            onBlock(std::move(last));
    }
    return QString();
}
