#include "FliteEngine.h"
#include "VoiceSpeed.h"
#include "WordAligner.h"

extern "C" {
#include <flite/cst_cg.h>
#include <flite/flite.h>
}

#include <QChar>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <limits>
#include <mutex>

#include <strings.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <dlfcn.h>

namespace {

// A voice's library is loaded with its first request: its large tables cost every process that
// links it several megabytes at start, and a process that records with espeak-ng never needs them.
struct FliteVoice
{
    const char* pName;
    const char* pLibrary;    // the voice's shared library, by its soname
    const char* pRegister;   // its registration function
    const char* pDescription;
    QByteArrayList languages;
    int iSampleRate;
    cst_voice* pVoice = nullptr;
    float fF0Mean = 0;       // the voice's own mean pitch, in Hz
    bool bOwnF0Mean = false; // whether the voice sets int_f0_target_mean itself
    float fStretch = 1;      // the voice's own duration_stretch
    bool bOwnStretch = false;
    cst_audio_streaming_info* pStreaming = nullptr;
};

FliteVoice s_voices[] = {
    {"slt", "libflite_cmu_us_slt.so.1", "register_cmu_us_slt", "English (America) - Flite slt (female)", {"en-us", "en"}, 16000},
    {"rms", "libflite_cmu_us_rms.so.1", "register_cmu_us_rms", "English (America) - Flite rms (male)", {"en-us", "en"}, 16000},
    {"awb", "libflite_cmu_us_awb.so.1", "register_cmu_us_awb", "English (Scotland) - Flite awb (male)", {"en-gb-scotland", "en"}, 16000},
    {"kal", "libflite_cmu_us_kal.so.1", "register_cmu_us_kal", "English (America) - Flite kal (male)", {"en-us", "en"}, 8000},
    {"kal16", "libflite_cmu_us_kal16.so.1", "register_cmu_us_kal16", "English (America) - Flite kal16 (male)", {"en-us", "en"}, 16000},
};

const QString IdPrefix = QStringLiteral("flite/");
constexpr qint32 ChunkBytes = 65536;

std::mutex s_mutex; // every call into Flite, from whichever engine's thread
std::once_flag s_registerOnce;
bool s_bRegistered = false;

// Flite reads bytes; one byte per UTF-16 unit keeps every offset Flite reports an offset into
// the caller's text. Letters with accents lose them, typographic quotes and dashes become
// their plain forms, and anything else Flite cannot read becomes a space.
QByteArray fliteText(QStringView sText)
{
    QByteArray bytes(sText.size(), ' ');
    for (qsizetype i = 0; i < sText.size(); ++i) {
        const char16_t c = sText[i].unicode();
        char out = ' ';
        if (c > 0 && c < 0x80) {
            out = char(c);
        } else {
            switch (c) {
            case 0x2018:
            case 0x2019:
            case 0x201A:
            case 0x2032:
                out = '\'';
                break;
            case 0x201C:
            case 0x201D:
            case 0x201E:
            case 0x2033:
                out = '"';
                break;
            case 0x2010:
            case 0x2011:
            case 0x2012:
            case 0x2013:
            case 0x2014:
            case 0x2212:
                out = '-';
                break;
            case 0x2026:
                out = '.';
                break;
            default: {
                const QString decomposed = QChar(c).decomposition();
                if (!decomposed.isEmpty() && decomposed.at(0).unicode() < 0x80 && decomposed.at(0).isLetter())
                    out = char(decomposed.at(0).unicode());
            }
            }
        }
        bytes[i] = out;
    }
    return bytes;
}

const char* punctuationName(char c)
{
    switch (c) {
    case ',':
        return "comma";
    case '.':
        return "period";
    case '!':
        return "exclamation mark";
    case '?':
        return "question mark";
    case ';':
        return "semicolon";
    case ':':
        return "colon";
    case '"':
        return "quote";
    case '\'':
        return "apostrophe";
    case '(':
        return "left paren";
    case ')':
        return "right paren";
    case '[':
        return "left bracket";
    case ']':
        return "right bracket";
    case '{':
        return "left brace";
    case '}':
        return "right brace";
    case '-':
        return "dash";
    default:
        return nullptr;
    }
}

// A token of the request's text: where its name lies, in UTF-16 units.
struct TokenSpan
{
    qint32 lPosition = -1;
    qint32 lLength = 0;
};

// One utterance being synthesized; the streaming callback hands its audio on. Its samples are
// counted from the utterance's own start ("raw"); what is trimmed at either end never leaves.
struct Utterance
{
    cst_utterance* pUtt = nullptr;
    const SynthRequest* request = nullptr;
    const std::function<bool(SampleBlock&&)>* onBlock = nullptr;
    std::vector<TokenSpan>* spans = nullptr;
    WordAligner* aligner = nullptr;
    qint64 lStreamBase = 0;       // the stream's sample at the utterance's first sample handed on
    qint64 lRaw = 0;              // raw samples dealt with (handed on or trimmed)
    qint64 lDelivered = 0;        // samples handed on
    std::vector<SynthWord> words; // not yet handed on, in order
    bool bWordsKnown = false;
    bool bStopped = false;
    int iRate = 16000;
    int iPermille = 0;
    // Trims, set before synthesis: the lead-in silence down to a few milliseconds, and the
    // closing pause down to iTailPauseMs (negative: kept whole). Placed in raw samples once
    // the segments are known.
    bool bTrimLeadIn = false;
    int iTailPauseMs = -1;
    qint64 lHeadSkip = 0;
    qint64 lTailEnd = std::numeric_limits<qint64>::max();
};

// What of a trimmed lead-in stays: the vocoder's first sound may begin a little before its
// segment does.
constexpr int LeadInKeepMs = 10;

bool isPause(const cst_item* segment)
{
    return segment && std::strcmp(item_feat_string(segment, "name"), "pau") == 0;
}

// Places the utterance's trims once its segments are timed.
void placeTrims(Utterance& u, int iRate)
{
    const cst_relation* segments = utt_relation(u.pUtt, "Segment");
    if (!segments)
        return;
    const cst_item* first = relation_head(const_cast<cst_relation*>(segments));
    if (u.bTrimLeadIn && isPause(first))
        u.lHeadSkip = std::max<qint64>(
            0, std::llround(double(item_feat_float(first, "end")) * iRate) - qint64(iRate) * LeadInKeepMs / 1000);
    const cst_item* last = relation_tail(const_cast<cst_relation*>(segments));
    if (u.iTailPauseMs >= 0 && isPause(last) && item_prev(last)) {
        const qint64 lSpeechEnd = std::llround(double(item_feat_float(item_prev(last), "end")) * iRate);
        u.lTailEnd = std::max(u.lHeadSkip, lSpeechEnd + qint64(iRate) * u.iTailPauseMs / 1000);
    }
}

Utterance* s_pCurrent = nullptr;

// Word starts: a word begins where the segment before its first segment ends. Words of one
// token (a number read as several words) share the token's span, highlighted once.
void collectWords(Utterance& u, int iRate)
{
    u.bWordsKnown = true;
    u.iRate = iRate;
    placeTrims(u, iRate);
    const cst_relation* words = utt_relation(u.pUtt, "Word");
    int iLastToken = -1;
    for (cst_item* word = words ? relation_head(const_cast<cst_relation*>(words)) : nullptr; word;
         word = item_next(word)) {
        const cst_item* token = path_to_item(word, "R:Token.parent");
        if (!token || !item_feat_present(token, "parlavox_token"))
            continue;
        const int iToken = item_feat_int(token, "parlavox_token");
        if (iToken == iLastToken || iToken < 0 || size_t(iToken) >= u.spans->size())
            continue;
        const TokenSpan span = (*u.spans)[size_t(iToken)];
        if (span.lPosition < 0)
            continue;
        const cst_item* before = path_to_item(word, "R:SylStructure.daughter1.daughter1.R:Segment.p");
        if (!before)
            continue; // a word Flite gave no sound
        iLastToken = iToken;
        const qint64 lSample = std::llround(double(item_feat_float(before, "end")) * iRate) - u.lHeadSkip;
        u.aligner->word(u.lStreamBase + std::max<qint64>(lSample, 0), span.lPosition, u.words);
    }
}

// Hands on raw samples [lFrom, lTo) of the wave, less the trims, with the words that start in
// them (bAll: every word left).
bool deliver(Utterance& u, const short* pWave, qint64 lFrom, qint64 lTo, bool bAll)
{
    u.lRaw = std::max(u.lRaw, lTo);
    lFrom = std::max(lFrom, u.lHeadSkip);
    lTo = std::min(lTo, u.lTailEnd);
    const qint64 lCount = std::max<qint64>(lTo - lFrom, 0);
    if (lCount == 0 && !bAll)
        return true; // all of it trimmed
    SampleBlock block;
    block.iStream = u.request->iStream;
    block.iRate = u.iRate;
    block.lStreamStart = u.lStreamBase + u.lDelivered;
    if (lCount > 0)
        block.samples.assign(pWave + lFrom, pWave + lTo);
    u.lDelivered += lCount;
    const qint64 lEnd = u.lStreamBase + u.lDelivered;
    auto it = u.words.begin();
    while (it != u.words.end() && (bAll || it->lSample < lEnd))
        ++it;
    block.words.assign(u.words.begin(), it);
    u.words.erase(u.words.begin(), it);
    block.iPermille = u.iPermille;
    if (!(*u.onBlock)(std::move(block)))
        u.bStopped = true;
    return !u.bStopped;
}

// Flite's vocoder is SSE code that calls exp() for every sample. Our code between its calls
// (the callback's hand-over, with its locks and wake-ups) can leave the upper halves of the AVX
// registers in use, and until they are cleared every SSE instruction and exp() run several
// times slower: measured, a quarter more CPU than the flite program. Clearing them costs nothing.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void zeroUpperAvx()
{
    _mm256_zeroupper();
}
void clearUpperAvx()
{
    static const bool bAvx = __builtin_cpu_supports("avx");
    if (bAvx)
        zeroUpperAvx();
}
#else
void clearUpperAvx() {}
#endif

int streamChunk(const cst_wave* w, int iStart, int iSize, int, cst_audio_streaming_info*)
{
    Utterance* u = s_pCurrent;
    if (!u || u->bStopped)
        return CST_AUDIO_STREAM_STOP;
    if (!u->bWordsKnown)
        collectWords(*u, w->sample_rate);
    // Flite may hand a chunk again from an earlier start; only what is new goes on.
    const qint64 lFrom = std::max<qint64>(iStart, u->lRaw);
    const qint64 lTo = qint64(iStart) + iSize;
    if (lTo > lFrom && !deliver(*u, w->samples, lFrom, lTo, false))
        return CST_AUDIO_STREAM_STOP;
    clearUpperAvx();
    return CST_AUDIO_STREAM_CONT;
}

// Where a long first sentence is cut when speaking aloud, so that the first sound waits only
// for its first phrase: after the first comma, semicolon or colon among its first words, or
// else before a word that opens a phrase (a conjunction, preposition or article, where Flite's
// phrasing would break too), or else after a few words. A sentence of this many tokens or fewer
// is synthesized whole: it is quick anyway.
constexpr int CutAboveTokens = 14;
constexpr int FirstPhraseMin = 3;
constexpr int FirstPhraseMax = 10;
constexpr int PlainCutMin = 4;
constexpr int PlainCutMax = 8;
constexpr int PlainCutAt = 6;
// The pause at the cut, as in the sentence spoken whole: Flite pauses about this long at a
// comma, and hardly at all between phrases without one.
constexpr int CommaPauseMs = 90;
constexpr int PlainPauseMs = 50;
const char* const PhraseFeature = "parlavox_phrase_end";

bool opensPhrase(const char* pName)
{
    static const char* const words[] = {"and", "but", "or", "nor", "so", "yet", "because", "while", "when",
                                        "where", "which", "who", "that", "if", "although", "though", "after",
                                        "before", "until", "since", "as", "of", "in", "on", "at", "to", "for",
                                        "with", "from", "by", "into", "the", "a", "an"};
    return std::any_of(std::begin(words), std::end(words), [&](const char* pWord) { return strcasecmp(pName, pWord) == 0; });
}

// Moves the tokens after the first phrase of utt's Token relation into an utterance of their
// own, returned (null when the sentence is not cut), and gives the pause to keep after it.
cst_utterance* splitFirstPhrase(cst_utterance* utt, int& iPauseMs)
{
    cst_relation* tokens = utt_relation(utt, "Token");
    std::vector<cst_item*> items;
    for (cst_item* t = relation_head(tokens); t; t = item_next(t))
        items.push_back(t);
    const int iCount = int(items.size());
    if (iCount <= CutAboveTokens)
        return nullptr;
    int iCut = 0;
    for (int k = FirstPhraseMin; k <= FirstPhraseMax && !iCut; ++k)
        if (item_feat_present(items[size_t(k - 1)], PhraseFeature))
            iCut = k;
    iPauseMs = CommaPauseMs;
    if (!iCut) {
        iPauseMs = PlainPauseMs;
        for (int k = PlainCutMin; k <= PlainCutMax && !iCut; ++k)
            if (opensPhrase(item_feat_string(items[size_t(k)], "name")))
                iCut = k;
    }
    if (!iCut)
        iCut = PlainCutAt;
    cst_utterance* rest = new_utterance();
    cst_relation* restTokens = utt_relation_create(rest, "Token");
    for (size_t i = size_t(iCut); i < items.size(); ++i) {
        cst_item* from = items[i];
        cst_item* to = relation_append(restTokens, nullptr);
        for (const char* pFeature : {"name", "whitespace", "prepunctuation", "punc"})
            item_set_string(to, pFeature, item_feat_string(from, pFeature));
        for (const char* pFeature : {"parlavox_token", "file_pos"})
            if (item_feat_present(from, pFeature))
                item_set_int(to, pFeature, item_feat_int(from, pFeature));
        delete_item(from);
    }
    return rest;
}

void registerVoices()
{
    flite_init();
    for (FliteVoice& voice : s_voices) {
        // Kept loaded for the rest of the run, as the voice it registers is.
        void* pLibrary = dlopen(voice.pLibrary, RTLD_NOW | RTLD_LOCAL);
        using Register = cst_voice* (*)(const char*);
        const auto registerVoice = pLibrary ? reinterpret_cast<Register>(dlsym(pLibrary, voice.pRegister)) : nullptr;
        if (!registerVoice)
            continue;
        voice.pVoice = registerVoice(nullptr);
        if (!voice.pVoice)
            continue;
        // Clustergen voices (slt, rms, awb) keep their mean pitch in their model, which a set
        // int_f0_target_mean overrides: only a pitch other than the voice's own sets it.
        cst_features* features = voice.pVoice->features;
        voice.bOwnF0Mean = feat_present(features, "int_f0_target_mean");
        if (voice.bOwnF0Mean)
            voice.fF0Mean = flite_get_param_float(features, "int_f0_target_mean", 100.0f);
        else if (feat_present(features, "cg_db"))
            voice.fF0Mean = val_cg_db(feat_val(features, "cg_db"))->f0_mean;
        else
            voice.fF0Mean = 100.0f;
        voice.bOwnStretch = feat_present(features, "duration_stretch");
        voice.fStretch = flite_get_param_float(features, "duration_stretch", 1.0f);
        voice.pStreaming = new_audio_streaming_info();
        voice.pStreaming->asc = streamChunk;
        voice.pStreaming->min_buffsize = 1024;
        flite_feat_set(voice.pVoice->features, "streaming_info", audio_streaming_info_val(voice.pStreaming));
    }
    s_bRegistered = true;
}

FliteVoice* findVoice(const QString& sId)
{
    for (FliteVoice& voice : s_voices)
        if (sId == IdPrefix + QLatin1String(voice.pName))
            return &voice;
    return nullptr;
}

} // namespace

FliteEngine::FliteEngine()
{
    start();
}

FliteEngine::~FliteEngine()
{
    stop();
    std::lock_guard lock(s_mutex);
    for (void* utt : m_discarded)
        delete_utterance(static_cast<cst_utterance*>(utt));
}

QString FliteEngine::name() const
{
    return QStringLiteral("Flite");
}

QList<EngineVoice> FliteEngine::voices() const
{
    QList<EngineVoice> list;
    for (const FliteVoice& voice : s_voices)
        list.append({IdPrefix + QLatin1String(voice.pName), QString::fromLatin1(voice.pDescription),
                     voice.languages, voice.iSampleRate});
    return list;
}

QString FliteEngine::startError() const
{
    return QString();
}

QString FliteEngine::voiceForLocale(const QByteArray&) const
{
    // espeak-ng speaks every language; the default voice stays its.
    return QString();
}

double FliteEngine::durationStretch(int iRate)
{
    return 175.0 / VoiceSpeed::wordsPerMinute(iRate);
}

void FliteEngine::idle()
{
    Q_ASSERT(onThread());
    if (m_discarded.empty())
        return;
    std::lock_guard lock(s_mutex);
    for (void* utt : m_discarded)
        delete_utterance(static_cast<cst_utterance*>(utt));
    m_discarded.clear();
}

bool FliteEngine::initialize()
{
    // Registration waits for the first request: starting the program costs nothing.
    return true;
}

QString FliteEngine::synthesize(const SynthRequest& request, const BlockSink& onBlock)
{
    Q_ASSERT(onThread());
    std::lock_guard lock(s_mutex);
    std::call_once(s_registerOnce, registerVoices);
    FliteVoice* voice = findVoice(request.sVoiceId);
    if (!voice || !voice->pVoice)
        return QStringLiteral("Flite has no voice \"%1\".").arg(request.sVoiceId);
    cst_voice* pVoice = voice->pVoice;
    // The voice's own speed and pitch stay exactly its own at 0.
    if (request.iRate != 0 || voice->bOwnStretch)
        flite_feat_set_float(pVoice->features, "duration_stretch",
                             float(voice->fStretch * durationStretch(request.iRate)));
    else
        flite_feat_remove(pVoice->features, "duration_stretch");
    if (request.iPitch != 0 || voice->bOwnF0Mean) {
        const double dPitch = std::pow(2.0, std::clamp(request.iPitch, -24, 24) / 24.0);
        flite_feat_set_float(pVoice->features, "int_f0_target_mean", float(voice->fF0Mean * dPitch));
    } else {
        flite_feat_remove(pVoice->features, "int_f0_target_mean");
    }

    const QByteArray whole = fliteText(*request.text);
    WordAligner aligner(*request.text, request.lOffset);
    int iLastRate = voice->iSampleRate;
    QString sError;
    qint64 lStreamSamples = 0;
    bool bStopped = false;
    bool bFirstPending = request.bAloud;
    // Synthesizes utt and hands its audio on; false when the request ends here (stopped, or
    // failed: sError says). A stopped utterance is kept for idle() to free, and utt set null.
    const auto speakUtterance = [&](cst_utterance*& utt, std::vector<TokenSpan>& spans, int iPermille,
                                    bool bTrimLeadIn, int iTailPauseMs) {
        Utterance u;
        u.pUtt = utt;
        u.request = &request;
        u.onBlock = &onBlock;
        u.spans = &spans;
        u.aligner = &aligner;
        u.lStreamBase = lStreamSamples;
        u.iRate = voice->iSampleRate;
        u.iPermille = iPermille;
        u.bTrimLeadIn = bTrimLeadIn;
        u.iTailPauseMs = iTailPauseMs;
        s_pCurrent = &u;
        clearUpperAvx();
        utt = flite_do_synth(utt, pVoice, utt_synth_tokens);
        s_pCurrent = nullptr;
        if (!utt) {
            sError = QStringLiteral("Flite could not synthesize the text.");
            return false;
        }
        if (u.bStopped || isPurged(request.iStream)) {
            m_discarded.push_back(utt);
            utt = nullptr;
            bStopped = true;
            return false;
        }
        // Whatever the callback did not deliver (all of it, for a voice that does not stream)
        // goes on now.
        const cst_wave* w = utt_wave(utt);
        if (!u.bWordsKnown && w)
            collectWords(u, w->sample_rate);
        const qint64 lLeft = w ? w->num_samples - u.lRaw : 0;
        if ((lLeft > 0 || !u.words.empty()) &&
            !deliver(u, w ? w->samples : nullptr, u.lRaw, u.lRaw + std::max<qint64>(lLeft, 0), true)) {
            bStopped = true;
            return false;
        }
        lStreamSamples += u.lDelivered;
        iLastRate = u.iRate;
        return true;
    };
    // The text goes to Flite's reader in pieces of about 64 KB cut at a line end (or else a
    // space): handed 1.4 MB at once, the reader gave no token at all.
    for (qint32 lBase = 0; lBase < whole.size() && !bStopped && sError.isEmpty();) {
        qint32 lEnd = qint32(whole.size());
        if (lEnd - lBase > ChunkBytes) {
            lEnd = lBase + ChunkBytes;
            qint32 lCut = qint32(whole.lastIndexOf('\n', lEnd - 1));
            if (lCut < lBase + ChunkBytes / 2)
                lCut = qint32(whole.lastIndexOf(' ', lEnd - 1));
            if (lCut > lBase)
                lEnd = lCut + 1;
        }
        const QByteArray text = whole.mid(lBase, lEnd - lBase);
        const qint32 lChunkBase = lBase;
        lBase = lEnd;
        cst_tokenstream* ts =
            ts_open_string(text.constData(), get_param_string(pVoice->features, "text_whitespace", nullptr),
                           get_param_string(pVoice->features, "text_singlecharsymbols", nullptr),
                           get_param_string(pVoice->features, "text_prepunctuation", nullptr),
                           get_param_string(pVoice->features, "text_postpunctuation", nullptr));
        if (!ts) {
            sError = QStringLiteral("Flite could not read the text.");
            break;
        }
        cst_breakfunc breakfunc = default_utt_break;
        if (feat_present(pVoice->features, "utt_break"))
            breakfunc = val_breakfunc(feat_val(pVoice->features, "utt_break"));

        qint32 lSearchFrom = 0;
        std::vector<TokenSpan> spans;
        cst_utterance* utt = new_utterance();
        cst_relation* tokens = utt_relation_create(utt, "Token");
        int iTokens = 0;
        const auto addToken = [&](const char* pName, TokenSpan span) {
            cst_item* t = relation_append(tokens, nullptr);
            item_set_string(t, "name", pName);
            item_set_string(t, "whitespace", ts->whitespace);
            item_set_string(t, "prepunctuation", "");
            item_set_string(t, "punc", "");
            item_set_int(t, "parlavox_token", int(spans.size()));
            spans.push_back(span);
            ++iTokens;
            return t;
        };

        // Flite's own reading loop: a token that breaks the utterance (a sentence's end) starts
        // the next one; 500 tokens at most per utterance.
        while (!ts_eof(ts) || iTokens > 0) {
            const char* pToken = ts_get(ts);
            if (std::strlen(pToken) == 0 || iTokens > 500 ||
                (relation_head(tokens) && breakfunc(ts, pToken, tokens))) {
                if (relation_head(tokens)) {
                    if (isPurged(request.iStream)) {
                        bStopped = true;
                        break;
                    }
                    // Spoken aloud, the request's first sentence starts without the lead-in, and
                    // a long one with its first phrase alone: its rest is synthesized while that
                    // plays, and follows after the pause the sentence would have there.
                    const bool bFirst = std::exchange(bFirstPending, false);
                    int iPauseMs = -1;
                    cst_utterance* rest = bFirst ? splitFirstPhrase(utt, iPauseMs) : nullptr;
                    const int iPermille =
                        int(std::min<qint64>(1000, (lChunkBase + qint64(ts->file_pos)) * 1000 / whole.size()));
                    bool bGoesOn = speakUtterance(utt, spans, iPermille, bFirst, iPauseMs);
                    if (bGoesOn && rest) {
                        delete_utterance(utt);
                        utt = std::exchange(rest, nullptr);
                        bGoesOn = speakUtterance(utt, spans, iPermille, true, -1);
                    }
                    if (rest)
                        delete_utterance(rest);
                    if (!bGoesOn)
                        break;
                }
                delete_utterance(utt);
                utt = nullptr;
                // At the end only when no token is left over: the last token starts an utterance too.
                if (ts_eof(ts) && std::strlen(pToken) == 0)
                    break;
                utt = new_utterance();
                tokens = utt_relation_create(utt, "Token");
                iTokens = 0;
                spans.clear();
            }
            if (std::strlen(pToken) == 0)
                continue;

            // The token's name starts after its leading punctuation; Flite's file_pos points at that
            // (and at the character after the token at the very end), so the name is looked for there
            // and, failing that, from the last token on.
            const qint32 lNameLength = qint32(std::strlen(pToken));
            const qint32 lTokenStart =
                qint32(ts->file_pos) - (1 + lNameLength + qint32(std::strlen(ts->prepunctuation)) +
                                        qint32(std::strlen(ts->postpunctuation)));
            qint32 lName = lTokenStart + qint32(std::strlen(ts->prepunctuation));
            if (lName < 0 || lName + lNameLength > text.size() ||
                std::memcmp(text.constData() + lName, pToken, size_t(lNameLength)) != 0)
                lName = qint32(text.indexOf(pToken, lSearchFrom));
            TokenSpan span;
            const bool bWordLike = std::any_of(pToken, pToken + lNameLength, [](char c) {
                return std::isalnum(static_cast<unsigned char>(c));
            });
            if (lName >= 0 && lNameLength > 0 && bWordLike) {
                span = {lChunkBase + lName, lNameLength};
                lSearchFrom = lName + lNameLength;
            }
            const auto punctuation = [&](const char* pMarks, qint32 lFrom) {
                for (qint32 i = 0; pMarks[i]; ++i) {
                    if (const char* pName = punctuationName(pMarks[i]))
                        addToken(pName, lFrom >= 0 ? TokenSpan{lChunkBase + lFrom + i, 1} : TokenSpan{});
                }
            };
            if (request.bPunctuation)
                punctuation(ts->prepunctuation,
                            lName >= 0 ? lName - qint32(std::strlen(ts->prepunctuation)) : -1);
            cst_item* t = addToken(pToken, span);
            if (!request.bPunctuation) {
                item_set_string(t, "prepunctuation", ts->prepunctuation);
                item_set_string(t, "punc", ts->postpunctuation);
            } else {
                punctuation(ts->postpunctuation, lName >= 0 ? lName + lNameLength : -1);
            }
            item_set_int(t, "file_pos", lTokenStart);
            if (std::strpbrk(ts->postpunctuation, ",;:"))
                item_set_int(relation_tail(tokens), PhraseFeature, 1);
        }
        if (utt)
            delete_utterance(utt);
        ts_close(ts);
    }
    if (!bStopped && sError.isEmpty()) {
        // Words Flite gave no sound after its last word still get a start, at the end.
        SampleBlock last;
        last.iStream = request.iStream;
        last.iRate = iLastRate;
        last.lStreamStart = lStreamSamples;
        last.iPermille = 1000;
        aligner.finish(lStreamSamples, last.words);
        if (!last.words.empty())
            onBlock(std::move(last));
    }
    return sError;
}
