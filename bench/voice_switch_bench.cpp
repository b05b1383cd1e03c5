// What a rate change in the middle of a reading costs: the silence between the sentence being
// heard and the next one, spoken in the new rate, against the same pause when nothing changes.
// The extra silence is set against the first-sound time measured in the same run (from Speak
// to the first sample the sound server played, from silence); the target is an extra gap no
// longer than that.
//
//   voice_switch_bench [TEXTFILE]
//
// The text is two sentences (TEXTFILE's first two, or built-in ones). The change comes early
// (at the first word: the cut lies beyond what the sound server holds) and late (in the pause
// after the first sentence: the server already holds the next sentence's start, which is
// dropped there). Silence is read off the default sink's monitor, as in first_sound_bench.

#include "BenchSupport.h"
#include "MonitorCapture.h"
#include "clsSpeech.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 5;
constexpr int Threshold = 300; // |sample| above which there is speech
constexpr qint16 NewRate = 5;
// After the first sentence's last word begins: in the pause after it, when the sound server
// already holds the start of the next sentence.
constexpr int LateMs = 450;

const char* const DefaultText = "The old lighthouse keeper climbed the narrow stairs every evening at dusk. "
                                "He polished the great lens and trimmed the wick.";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void waitForSilence(clsSpeech& speech, MonitorCapture& capture)
{
    BenchSupport::waitFor([&] { return !speech.IsSpeaking() && capture.quiet(MonitorCapture::Rate / 2, Threshold); },
                          20000, 5);
}

// The longest run of silence, in ms, between the first and the last sound from lFrom on.
double longestPauseMs(MonitorCapture& capture, qint64 lFrom)
{
    const std::vector<qint16> samples = capture.samples(lFrom, capture.frames());
    qint64 lFirst = -1;
    qint64 lLast = -1;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) > Threshold) {
            if (lFirst < 0)
                lFirst = qint64(i);
            lLast = qint64(i);
        }
    }
    qint64 lLongest = 0;
    qint64 lRun = 0;
    for (qint64 i = lFirst; i >= 0 && i <= lLast; ++i) {
        lRun = std::abs(int(samples[size_t(i)])) > Threshold ? 0 : lRun + 1;
        lLongest = std::max(lLongest, lRun);
    }
    return double(lLongest) * 1000 / MonitorCapture::Rate;
}

// Reads sText, changing the rate once the word at lChangeAt has been heard (never when it is
// negative), and gives the pause between the sentences.
double pauseMs(clsSpeech& speech, MonitorCapture& capture, const QString& sText, qint32 lSecond, qint32 lChangeAt,
               int iDelayMs = 0)
{
    speech.setRate(0);
    waitForSilence(speech, capture);
    const qint64 lFrom = capture.frames();
    bool bChanged = lChangeAt < 0;
    bool bAccepted = false;
    const auto connection = QObject::connect(&speech, &clsSpeech::Word, [&](qint32 lPosition, qint32) {
        if (!bChanged && lPosition >= lChangeAt) {
            bChanged = true;
            QTimer::singleShot(iDelayMs, &speech, [&] {
                speech.setRate(NewRate);
                bAccepted = speech.ContinueFrom(lSecond);
            });
        }
    });
    speech.Speak(sText);
    BenchSupport::waitFor([&] { return !speech.IsSpeaking(); }, 30000, 5);
    QObject::disconnect(connection);
    if (lChangeAt >= 0 && !bAccepted)
        return -1;
    BenchSupport::waitFor([&] { return capture.quiet(MonitorCapture::Rate / 2, Threshold); }, 5000, 5);
    return longestPauseMs(capture, lFrom);
}

double firstSoundMs(clsSpeech& speech, MonitorCapture& capture, const QString& sText)
{
    speech.setRate(NewRate);
    waitForSilence(speech, capture);
    const qint64 lFrom = capture.frames();
    const qint64 lStartNs = MonitorCapture::now();
    speech.Speak(sText);
    qint64 lOnset = -1;
    BenchSupport::waitFor([&] { return (lOnset = capture.firstAbove(lFrom, Threshold)) >= 0; }, 15000, 5);
    speech.Cancel();
    if (lOnset < 0)
        return -1;
    BenchSupport::waitFor([&] { return capture.frames() >= lOnset + MonitorCapture::Rate / 2; }, 2000, 5);
    return double(capture.playedAt(lOnset) - lStartNs) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() > 1 || (args.size() == 1 && args.at(0).startsWith(QLatin1Char('-')))) {
        std::fprintf(stderr, "usage: voice_switch_bench [TEXTFILE]\n");
        return 2;
    }
    QString sAll;
    if (!BenchSupport::readText(args.value(0), QString::fromUtf8(DefaultText), sAll))
        return 1;
    // The first two sentences, on one line.
    sAll = sAll.simplified();
    const QRegularExpression end(QStringLiteral("[.!?](\\s|$)"));
    const QRegularExpressionMatch first = end.match(sAll);
    const QRegularExpressionMatch second = first.hasMatch() ? end.match(sAll, first.capturedEnd()) : first;
    if (!second.hasMatch()) {
        std::fprintf(stderr, "The text needs two sentences\n");
        return 1;
    }
    const QString sText = sAll.left(second.capturedStart() + 1);
    const qint32 lSecond = qint32(first.capturedEnd());
    const qint32 lLastWord = qint32(sText.lastIndexOf(QLatin1Char(' '), first.capturedStart()) + 1);

    QTemporaryDir config;
    MonitorCapture::useConfigHome(config.path());
    MonitorCapture capture;
    QString sError;
    if (!capture.start(sError)) {
        std::fprintf(stderr, "Cannot record the sink's monitor: %s\n", qPrintable(sError));
        return 1;
    }

    std::vector<double> plain;
    std::vector<double> early;
    std::vector<double> late;
    std::vector<double> firstSound;
    {
        clsSpeech speech;
        for (int i = 0; i < Rounds; ++i) {
            const double dPlain = pauseMs(speech, capture, sText, lSecond, -1);
            const double dEarly = pauseMs(speech, capture, sText, lSecond, 0);
            const double dLate = pauseMs(speech, capture, sText, lSecond, lLastWord, LateMs);
            const double dFirst = firstSoundMs(speech, capture, sText.mid(lSecond));
            if (dPlain < 0 || dEarly < 0 || dLate < 0 || dFirst < 0) {
                std::fprintf(stderr, "round %d: a change was refused or no sound was heard\n", i + 1);
                return 1;
            }
            plain.push_back(dPlain);
            early.push_back(dEarly - dPlain);
            late.push_back(dLate - dPlain);
            firstSound.push_back(dFirst);
            std::printf("round %d: pause %.1f ms unchanged; extra at an early change %+.1f ms, at a late one "
                        "%+.1f ms; first sound %.1f ms\n",
                        i + 1, dPlain, dEarly - dPlain, dLate - dPlain, dFirst);
            std::fflush(stdout);
        }
    }
    capture.stop();

    const double dFirst = median(firstSound);
    const double dWorst = std::max(median(early), median(late));
    const bool bHolds = dWorst <= dFirst;
    std::printf("pause between the sentences: median %.1f ms; extra silence at the switch: early %+.1f ms, late "
                "%+.1f ms; first sound median %.1f ms; ratio %.2f; target an extra gap within the first-sound "
                "time: %s\n",
                median(plain), median(early), median(late), dFirst, dWorst / dFirst, bHolds ? "holds" : "MISSED");
    return bHolds ? 0 : 1;
}
