// How closely the highlighted word follows the voice: speaks a text through the engine at rates
// -10, 0 and +10 on the default (null) sink and reports, for each word, how long after the word's
// first sample was played its Word event reached the UI thread (negative: the event came early).
//
//   highlight_bench [--pause] [--voice NAME] [--every-tenth] [TEXTFILE]
//
// With --pause each reading is paused at its twelfth word and resumed 800 ms later: the time from
// the pause to the last sound played, and the delays of the words after the resume, are printed.
// With --voice, the voice whose description contains NAME speaks (e.g. "Flite slt"). With
// --every-tenth, a pronunciation lexicon replaces every tenth word of the text (each such word,
// wherever it stands, is said as two words): the reference renders the spoken text, and each
// replacement's written word is expected when its first spoken word is played.
//
// Method. Played times come from the sound server, not from the player: MonitorCapture records
// the sink's monitor source, and the earliest deliveries of that capture give the server's own
// timeline (frame n played at base + n / rate on the steady clock), so a stream that the server
// holds back at its start moves the captured speech and our reference together. Where each word
// lies in the audio is found independently of the engine: this program, started again in its
// --render mode, has espeak-ng synthesize the same text with the same voice and speed (espeak's
// state is global, so never in the engine's process) and lists every word's first sample; it
// replays the speeds spoken before too, since above 450 words per minute espeak's audio and word
// positions depend on what it synthesized earlier. The
// speech onset in the capture fixes the offset between that rendering and the capture, and it is
// re-checked at every word by cross-correlating the rendering with the capture around the word,
// so a gap in playback would be followed. A word's delay is then the steady-clock time of its
// Word event minus the played time of its first sample. The capture asks for 10 ms fragments,
// which also keeps the null sink's blocks small while it runs.
//
// A Flite voice is rendered the same way, in a helper process, by the engine's own Flite
// synthesis at the same rate: its words' first samples come from Flite's segment times (which
// tst_speech checks against the flite program's audio), and its audio, resampled to the
// capture's rate, is what the capture is correlated with.

#include "BenchSupport.h"
#include "FliteEngine.h"
#include "LexiconRules.h"
#include "MonitorCapture.h"
#include "SampleQueue.h"
#include "SpVoice.h"
#include "clsSpeech.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <espeak-ng/speak_lib.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <tuple>
#include <vector>

namespace {

constexpr int Threshold = 300;      // |sample| above which there is speech
constexpr double TargetMs = 30.0;   // every p95 of the delays within this
constexpr qint64 WordWindow = 1536; // frames of a word's audio compared with the capture (70 ms)
constexpr qint64 WordLead = 128;    // and before its first sample
constexpr qint64 LongWindow = 8820; // 400 ms, when a word alone is too short to be sure of
constexpr double MatchScore = 0.8;  // normalized correlation that counts as the same audio

const char* const DefaultText =
    "The old lighthouse keeper climbed the narrow stairs every evening at dusk. He polished the great "
    "lens, trimmed the wick and watched the ships pass along the rocky coast. Storms came often in "
    "winter, and the waves crashed against the cliffs with a sound like thunder. Yet the light never "
    "failed, because he never forgot his duty. Sailors far out at sea would look for its steady beam "
    "and know that they were nearly home.";

// A word as the reference rendering reports it: its first sample and its place in the text (UTF-16).
struct RenderedWord
{
    qint64 lSample = 0;
    qint32 lPosition = 0;
    qint32 lLength = 0;
};

struct Rendering
{
    std::vector<qint16> samples;
    std::vector<RenderedWord> words;
};

struct WordEvent
{
    qint32 lPosition = 0;
    qint32 lLength = 0;
    qint64 lNs = 0;
};

// --- the --render helper: runs in a process of its own --------------------------------------

struct RenderState
{
    std::vector<qint16> samples;
    QTextStream* out = nullptr;
};
RenderState* s_pRender = nullptr;

int renderCallback(short* pWav, int iSamples, espeak_EVENT* pEvents)
{
    for (espeak_EVENT* ev = pEvents; ev && ev->type != espeakEVENT_LIST_TERMINATED; ++ev)
        if (ev->type == espeakEVENT_WORD)
            *s_pRender->out << ev->sample << ' ' << ev->text_position << ' ' << ev->length << '\n';
    if (pWav && iSamples > 0)
        s_pRender->samples.insert(s_pRender->samples.end(), pWav, pWav + iSamples);
    return 0;
}

// args: VOICE OUTFILE WPM... Synthesizes the text once per speed, in order, as the engine did:
// above 450 words per minute espeak's output depends on what it synthesized before. Writes the
// last one's samples to OUTFILE and one line "sample position length" per word of it to stdout
// (position: espeak's 1-based code point).
int renderMain(const QStringList& args)
{
    const QByteArray sVoice = args.at(0).toUtf8();
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 1;
    const QByteArray text = input.readAll();
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, 0) <= 0)
        return 1;
    QFile stdOut;
    if (!stdOut.open(stdout, QIODevice::WriteOnly))
        return 1;
    QString sDiscarded;
    QTextStream discard(&sDiscarded);
    QTextStream out(&stdOut);
    RenderState state;
    s_pRender = &state;
    espeak_SetSynthCallback(renderCallback);
    espeak_SetVoiceByName(sVoice.constData());
    for (qsizetype i = 2; i < args.size(); ++i) {
        state.samples.clear();
        state.out = i + 1 < args.size() ? &discard : &out;
        espeak_SetParameter(espeakRATE, args.at(i).toInt(), 0);
        espeak_SetParameter(espeakPITCH, 50, 0);
        espeak_SetParameter(espeakPUNCTUATION, espeakPUNCT_NONE, 0);
        if (espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0,
                         espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr) != EE_OK)
            return 1;
        sDiscarded.clear();
    }
    espeak_Terminate();
    out.flush();
    QFile samples(args.at(1));
    if (!samples.open(QIODevice::WriteOnly))
        return 1;
    samples.write(reinterpret_cast<const char*>(state.samples.data()), qint64(state.samples.size() * 2));
    return 0;
}

// args: VOICEID OUTFILE RATE. Synthesizes the text with the engine's Flite voice at the rate
// slider's RATE, writes its samples resampled to the capture's rate to OUTFILE and one line
// "sample position length" per word to stdout (sample at the capture's rate, UTF-16 position).
int renderFliteMain(const QStringList& args)
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 1;
    const QString sText = QString::fromUtf8(input.readAll());
    FliteEngine engine;
    if (engine.voices().isEmpty()) {
        std::fprintf(stderr, "Flite: %s\n", qPrintable(engine.startError()));
        return 1;
    }
    SynthRequest request;
    request.iStream = 1;
    request.sVoiceId = args.at(0);
    request.iRate = args.at(2).toInt();
    request.bAloud = true; // as the speech being measured was synthesized
    request.text = std::make_shared<const QString>(sText);
    request.queue = std::make_shared<SampleQueue>(MonitorCapture::Rate);
    engine.post(request);
    std::vector<qint16> samples;
    std::vector<SynthWord> words;
    int iRate = 0;
    bool bEnd = false;
    while (!bEnd) {
        std::deque<SampleBlock> blocks = request.queue->popBatch(MonitorCapture::Rate);
        if (blocks.empty())
            return 1;
        for (SampleBlock& block : blocks) {
            if (block.bEnd) {
                if (!block.sError.isEmpty()) {
                    std::fprintf(stderr, "Flite: %s\n", qPrintable(block.sError));
                    return 1;
                }
                bEnd = true;
                break;
            }
            iRate = block.iRate;
            samples.insert(samples.end(), block.samples.begin(), block.samples.end());
            words.insert(words.end(), block.words.begin(), block.words.end());
        }
    }
    engine.stop();
    if (samples.empty() || iRate <= 0)
        return 1;
    // soxr's one-shot resampling keeps sample 0 at time 0, so positions scale with the rates.
    std::vector<qint16> resampled(size_t(double(samples.size()) * MonitorCapture::Rate / iRate) + 16);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    if (soxr_oneshot(iRate, MonitorCapture::Rate, 1, samples.data(), samples.size(), nullptr, resampled.data(),
                     resampled.size(), &done, &io, &quality, nullptr))
        return 1;
    resampled.resize(done);
    QFile stdOut;
    if (!stdOut.open(stdout, QIODevice::WriteOnly))
        return 1;
    QTextStream out(&stdOut);
    for (const SynthWord& word : words)
        out << std::llround(double(word.lSample) * MonitorCapture::Rate / iRate) << ' ' << word.lPosition << ' '
            << word.lLength << '\n';
    out.flush();
    QFile file(args.at(1));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(reinterpret_cast<const char*>(resampled.data()), qint64(resampled.size() * 2));
    return 0;
}

// --- the measurement ---------------------------------------------------------------------------

// Renders sText as the engine did: with espeak-ng at each of the speeds in turn, keeping the
// last; with Flite (bFlite) at the rate slider's iRate.
bool render(const QString& sVoice, bool bFlite, int iRate, const std::vector<int>& wordsPerMinute,
            const QString& sText, Rendering& result)
{
    QTemporaryDir dir;
    const QString sFile = dir.filePath(QStringLiteral("render.raw"));
    QStringList args{bFlite ? QStringLiteral("--render-flite") : QStringLiteral("--render"), sVoice, sFile};
    if (bFlite) {
        args.append(QString::number(iRate));
    } else {
        for (int iWordsPerMinute : wordsPerMinute)
            args.append(QString::number(iWordsPerMinute));
    }
    QProcess helper;
    helper.start(QCoreApplication::applicationFilePath(), args);
    helper.write(sText.toUtf8());
    helper.closeWriteChannel();
    if (!helper.waitForFinished(120000) || helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
        std::fprintf(stderr, "The reference rendering failed: %s\n", qPrintable(helper.errorString()));
        return false;
    }
    // espeak counts code points from 1; the engine reports UTF-16 offsets from 0.
    std::vector<qint32> utf16Of;
    for (qsizetype i = 0; i < sText.size(); ++i) {
        utf16Of.push_back(qint32(i));
        if (sText[i].isHighSurrogate() && i + 1 < sText.size())
            ++i;
    }
    utf16Of.push_back(qint32(sText.size()));
    const QList<QByteArray> lines = helper.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3)
            continue;
        if (bFlite) {
            result.words.push_back({fields[0].toLongLong(), fields[1].toInt(), fields[2].toInt()});
            continue;
        }
        const qint64 lFirst = fields[1].toLongLong() - 1;
        const qint64 lEnd = std::min<qint64>(lFirst + fields[2].toLongLong(), qint64(utf16Of.size()) - 1);
        if (lFirst < 0 || lFirst >= qint64(utf16Of.size()) - 1)
            continue; // espeak's own pseudo-words lie outside the text
        result.words.push_back({fields[0].toLongLong(), utf16Of[size_t(lFirst)],
                                utf16Of[size_t(lEnd)] - utf16Of[size_t(lFirst)]});
    }
    QFile samples(sFile);
    if (!samples.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = samples.readAll();
    result.samples.resize(size_t(bytes.size() / 2));
    std::copy_n(bytes.constData(), result.samples.size() * 2, reinterpret_cast<char*>(result.samples.data()));
    return !result.samples.empty();
}

// The lag (capture frame minus reference sample) in [lFrom, lTo] at which the reference's
// samples [lStart, lEnd) best match the capture, and the normalized correlation there.
std::pair<qint64, double> bestLag(const std::vector<qint16>& reference, qint64 lStart, qint64 lEnd,
                                  const MonitorCapture& capture, qint64 lFrom, qint64 lTo, qint64 lStep = 1)
{
    lStart = std::max<qint64>(lStart, 0);
    lEnd = std::min<qint64>(lEnd, qint64(reference.size()));
    if (lEnd - lStart < 64)
        return {lFrom, 0};
    const std::vector<qint16> heard = capture.samples(lStart + lFrom, lEnd + lTo);
    double dRefEnergy = 0;
    for (qint64 i = lStart; i < lEnd; ++i)
        dRefEnergy += double(reference[size_t(i)]) * reference[size_t(i)];
    qint64 lBest = lFrom;
    double dBest = -1;
    for (qint64 lLag = lFrom; lLag <= lTo; lLag += lStep) {
        const qint64 lBase = lStart + lLag - (lStart + lFrom);
        if (lBase < 0 || lBase + (lEnd - lStart) > qint64(heard.size()))
            break;
        double dDot = 0;
        double dEnergy = 0;
        for (qint64 i = 0; i < lEnd - lStart; ++i) {
            const double dHeard = heard[size_t(lBase + i)];
            dDot += dHeard * reference[size_t(lStart + i)];
            dEnergy += dHeard * dHeard;
        }
        const double dScore = dEnergy > 0 && dRefEnergy > 0 ? dDot / std::sqrt(dEnergy * dRefEnergy) : 0;
        if (dScore > dBest) {
            dBest = dScore;
            lBest = lLag;
        }
    }
    return {lBest, dBest};
}

double energyRms(const std::vector<qint16>& samples, qint64 lStart, qint64 lEnd)
{
    lStart = std::max<qint64>(lStart, 0);
    lEnd = std::min<qint64>(lEnd, qint64(samples.size()));
    double dSum = 0;
    for (qint64 i = lStart; i < lEnd; ++i)
        dSum += double(samples[size_t(i)]) * samples[size_t(i)];
    return lEnd > lStart ? std::sqrt(dSum / double(lEnd - lStart)) : 0;
}

double percentile(std::vector<double> values, double dShare)
{
    std::sort(values.begin(), values.end());
    return values[size_t(std::lround(dShare * double(values.size() - 1)))];
}


// Speaks sText at iRate and prints one line per word and a summary; false when the target is
// missed or the measurement failed.
// spoken: the speeds at which the engine has spoken sText before.
// bFlite: the voice is one of Flite's.
// With iPauseAfter > 0 the speech is paused when that word is reported, resumed 800 ms later, and
// the pause's latency (the pause call to the last loud frame played) and the delays of the words
// after the resume are reported apart.
bool measureRate(clsSpeech& speech, MonitorCapture& capture, const QString& sText, int iRate, bool bFlite,
                 std::vector<int>& spoken, const QList<LexiconEntry>& lexicon, int iPauseAfter = 0)
{
    speech.setRate(qint16(iRate));
    spoken.push_back(SpVoice::wordsPerMinute(iRate));
    Rendering reference;
    const QString sVoice = speech.Voice() ? speech.Voice()->Id : QString();
    SpokenText said = LexiconRules(lexicon, {}).apply(sText);
    if (!render(sVoice, bFlite, iRate, spoken, said.text(), reference))
        return false;
    // The reference's words as the engine reports them: at their written places, a replacement once.
    std::vector<RenderedWord> written;
    for (const RenderedWord& word : reference.words) {
        qint32 lPosition = 0;
        qint32 lLength = 0;
        if (said.toWritten(word.lPosition, word.lLength, lPosition, lLength))
            written.push_back({word.lSample, lPosition, lLength});
    }
    reference.words = written;

    std::vector<WordEvent> events;
    bool bFinished = false;
    qint64 lPauseNs = 0;
    qint64 lResumeNs = 0;
    size_t iResumedAt = 0; // the first word event after the resume
    QMetaObject::Connection word = QObject::connect(&speech, &clsSpeech::Word, [&](qint32 lPosition, qint32 lLength) {
        events.push_back({lPosition, lLength, MonitorCapture::now()});
        if (iPauseAfter > 0 && int(events.size()) == iPauseAfter) {
            lPauseNs = MonitorCapture::now();
            speech.Pause();
            QTimer::singleShot(800, [&] {
                iResumedAt = events.size();
                lResumeNs = MonitorCapture::now();
                speech.Resume();
            });
        }
    });
    QMetaObject::Connection finished = QObject::connect(&speech, &clsSpeech::Finished, [&] { bFinished = true; });
    const qint64 lFrom = capture.frames();
    speech.Speak(sText);
    const int iAudioMs = int(qint64(reference.samples.size()) * 1000 / MonitorCapture::Rate);
    BenchSupport::waitFor([&] { return bFinished; }, iAudioMs * 2 + 20000);
    QObject::disconnect(word);
    QObject::disconnect(finished);
    // The server plays what the player has written after its last word is reported.
    const qint64 lWanted = capture.frames() + MonitorCapture::Rate;
    BenchSupport::waitFor([&] { return capture.frames() >= lWanted; }, 5000);
    if (!bFinished) {
        std::printf("rate %+d: the speech did not finish\n", iRate);
        return false;
    }

    // The offset between reference and capture, from the speech onset, refined by correlation.
    const qint64 lHeardOnset = capture.firstAbove(lFrom, Threshold);
    const auto refOnsetIt = std::find_if(reference.samples.begin(), reference.samples.end(),
                                         [](qint16 iSample) { return std::abs(int(iSample)) > Threshold; });
    if (lHeardOnset < 0 || refOnsetIt == reference.samples.end()) {
        std::printf("rate %+d: no speech was heard on the sink's monitor\n", iRate);
        return false;
    }
    const qint64 lRefOnset = refOnsetIt - reference.samples.begin();
    qint64 lLag = lHeardOnset - lRefOnset;
    lLag = bestLag(reference.samples, lRefOnset - WordLead, lRefOnset + 4 * WordWindow, capture, lLag - 64, lLag + 64)
               .first;

    // Times are printed from the moment the speech was first heard.
    const qint64 lOnsetNs = capture.playedAt(lHeardOnset);
    std::vector<double> delays;
    std::vector<size_t> delayEvent; // the event each delay belongs to
    int iConfirmed = 0;
    int iRealigned = 0;
    double dWorstSpread = 0;
    size_t iRef = 0;
    int iUnmatched = 0;
    for (const WordEvent& event : events) {
        while (iRef < reference.words.size() && reference.words[iRef].lPosition < event.lPosition)
            ++iRef;
        if (iRef >= reference.words.size() || reference.words[iRef].lPosition != event.lPosition) {
            ++iUnmatched;
            continue;
        }
        const RenderedWord& rendered = reference.words[iRef++];
        const qint64 lStart = rendered.lSample - WordLead;
        const qint64 lEnd = rendered.lSample + WordWindow;
        if (energyRms(reference.samples, lStart, lEnd) > 200) {
            auto [lNear, dNear] = bestLag(reference.samples, lStart, lEnd, capture, lLag - 220, lLag + 220);
            if (dNear < MatchScore) {
                // A short word may sound like its neighbours; a longer stretch is unmistakable.
                std::tie(lNear, dNear) =
                    bestLag(reference.samples, lStart, lStart + LongWindow, capture, lLag - 220, lLag + 220);
            }
            if (dNear < MatchScore) {
                // Lost: a gap in playback? Look again two seconds around, coarsely first.
                const qint64 lSpan = 2 * MonitorCapture::Rate;
                const qint64 lCoarse =
                    bestLag(reference.samples, lStart, lStart + LongWindow, capture, lLag - lSpan, lLag + lSpan, 8).first;
                const auto [lFar, dFar] =
                    bestLag(reference.samples, lStart, lStart + LongWindow, capture, lCoarse - 8, lCoarse + 8);
                if (dFar >= MatchScore) {
                    ++iRealigned;
                    lNear = lFar;
                    dNear = dFar;
                }
            }
            if (dNear >= MatchScore) {
                lLag = lNear;
                ++iConfirmed;
            }
        }
        const qint64 lFrame = rendered.lSample + lLag;
        const qint64 lPlayedNs = capture.playedAt(lFrame);
        if (lPlayedNs < 0) {
            ++iUnmatched;
            continue;
        }
        dWorstSpread = std::max(dWorstSpread, capture.spreadMs(lFrame));
        const double dDelayMs = double(event.lNs - lPlayedNs) / 1e6;
        delays.push_back(dDelayMs);
        delayEvent.push_back(size_t(&event - events.data()));
        std::printf("  rate %+d word %3zu %-14s played at %7.3f s, event at %7.3f s: %+7.1f ms\n", iRate,
                    delays.size(),
                    qPrintable(QLatin1Char('"') + sText.mid(event.lPosition, event.lLength) + QLatin1Char('"')),
                    double(lPlayedNs - lOnsetNs) / 1e9, double(event.lNs - lOnsetNs) / 1e9, dDelayMs);
    }
    if (delays.empty()) {
        std::printf("rate %+d: no word could be placed\n", iRate);
        return false;
    }
    if (iPauseAfter > 0 && lResumeNs > 0) {
        // The last loud frame the server played between the pause and the resume.
        qint64 lLastLoud = -1;
        constexpr qint64 Step = MonitorCapture::Rate / 100; // 10 ms
        for (qint64 f = lFrom; f < capture.frames(); f += Step) {
            const qint64 lAt = capture.playedAt(f);
            if (lAt > lResumeNs - 50000000) // what follows may already be the resumed speech
                break;
            if (lAt < lPauseNs - 100000000)
                continue;
            const std::vector<qint16> chunk = capture.samples(f, f + Step);
            for (size_t i = 0; i < chunk.size(); ++i)
                if (std::abs(int(chunk[i])) > Threshold)
                    lLastLoud = f + qint64(i);
        }
        const double dLatencyMs = lLastLoud >= 0 ? double(capture.playedAt(lLastLoud) - lPauseNs) / 1e6 : 0;
        std::vector<double> after;
        for (size_t k = 0; k < delays.size(); ++k)
            if (delayEvent[k] >= iResumedAt)
                after.push_back(std::abs(delays[k]));
        const double dAfterP95 = after.empty() ? 0 : percentile(after, 0.95);
        const bool bPauseHolds = dLatencyMs <= 50.0 && !after.empty() && dAfterP95 <= TargetMs;
        std::printf("rate %+d pause: silent %.1f ms after Pause (target 50 ms); after the resume: words %zu, p95 %.1f ms "
                    "(target +-%.0f ms): %s\n",
                    iRate, dLatencyMs, after.size(), dAfterP95, TargetMs, bPauseHolds ? "holds" : "MISSED");
        if (!bPauseHolds)
            return false;
    }
    std::vector<double> magnitudes;
    for (double dDelay : delays)
        magnitudes.push_back(std::abs(dDelay));
    const double dP95 = percentile(magnitudes, 0.95);
    const auto worst = std::max_element(delays.begin(), delays.end(),
                                        [](double a, double b) { return std::abs(a) < std::abs(b); });
    const bool bHolds = dP95 <= TargetMs;
    std::printf("rate %+d: words %zu, p50 %+.1f ms, p95 %.1f ms, max %+.1f ms; target p95 within +-%.0f ms: %s\n",
                iRate, delays.size(), percentile(delays, 0.5), dP95, *worst, TargetMs, bHolds ? "holds" : "MISSED");
    std::printf("          (events %zu, reference words %zu, unmatched %d; audio confirmed at %d words, "
                "realigned %d; capture timing spread up to %.1f ms)\n",
                events.size(), reference.words.size(), iUnmatched, iConfirmed, iRealigned, dWorstSpread);
    std::fflush(stdout);
    return bHolds;
}

// Every tenth word of sText said as itself and "indeed": entries for those words, whole words.
QList<LexiconEntry> everyTenthWord(const QString& sText)
{
    QList<LexiconEntry> entries;
    QSet<QString> words;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("\\p{L}+")).globalMatch(sText);
    for (int i = 0; it.hasNext(); ++i) {
        const QString sWord = it.next().captured();
        if (i % 10 != 9 || words.contains(sWord.toLower()))
            continue;
        words.insert(sWord.toLower());
        LexiconEntry entry;
        entry.sWritten = sWord;
        entry.sSpoken = sWord + QStringLiteral(" indeed");
        entries.append(entry);
    }
    return entries;
}

int usage()
{
    std::fprintf(stderr, "usage: highlight_bench [--pause] [--voice NAME] [--every-tenth] [TEXTFILE]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 4 && args.at(0) == QLatin1String("--render"))
        return renderMain(args.mid(1));
    if (args.size() == 4 && args.at(0) == QLatin1String("--render-flite"))
        return renderFliteMain(args.mid(1));
    QString sVoiceName;
    int iPauseAfter = 0;
    if (!args.isEmpty() && args.at(0) == QLatin1String("--pause")) {
        iPauseAfter = 12;
        args = args.mid(1);
    }
    if (args.size() >= 2 && args.at(0) == QLatin1String("--voice")) {
        sVoiceName = args.at(1);
        args = args.mid(2);
    }
    const bool bEveryTenth = args.removeAll(QStringLiteral("--every-tenth")) > 0;
    if (args.size() > 1 || (args.size() == 1 && args.at(0).startsWith(QLatin1Char('-'))))
        return usage();

    QString sText;
    if (!BenchSupport::readText(args.value(0), QString::fromUtf8(DefaultText), sText))
        return 1;
    const QList<LexiconEntry> lexicon = bEveryTenth ? everyTenthWord(sText) : QList<LexiconEntry>();
    if (bEveryTenth) {
        const SpokenText said = LexiconRules(lexicon, {}).apply(sText);
        std::printf("lexicon: %lld entries, %zu of %lld words replaced\n", qlonglong(lexicon.size()),
                    said.spans().size(), qlonglong(sText.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size()));
    }

    // The engine writes its settings when it ends: keep the user's own store out of it.
    QTemporaryDir config;
    MonitorCapture::useConfigHome(config.path());
    MonitorCapture capture;
    QString sError;
    if (!capture.start(sError)) {
        std::fprintf(stderr, "Cannot record the sink's monitor: %s\n", qPrintable(sError));
        return 1;
    }

    bool bAllHold = true;
    {
        clsSpeech speech;
        bool bFlite = false;
        if (!sVoiceName.isEmpty()) {
            const SpObjectTokens voices = speech.Voices();
            const auto voice = std::find_if(voices.begin(), voices.end(),
                                            [&](const SpObjectToken& t) { return t.Description.contains(sVoiceName); });
            if (voice == voices.end()) {
                std::fprintf(stderr, "No voice \"%s\"\n", qPrintable(sVoiceName));
                return 1;
            }
            speech.setVoice(*voice);
            bFlite = voice->Description.contains(QLatin1String("Flite"));
            std::printf("voice: %s\n", qPrintable(voice->Description));
        }
        speech.setLexicon(lexicon);
        std::vector<int> spoken;
        for (int iRate : {-10, 0, 10})
            bAllHold = measureRate(speech, capture, sText, iRate, bFlite, spoken, lexicon, iPauseAfter) && bAllHold;
    }
    capture.stop();
    std::printf("every p95 within +-%.0f ms: %s\n", TargetMs, bAllHold ? "yes" : "NO");
    return bAllHold ? 0 : 1;
}
