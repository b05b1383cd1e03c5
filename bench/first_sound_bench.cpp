// Whether the first sound waits for the whole document: the time from speaking a document to the
// first sample the sound server played, for a one-word document and for one of about 1.4 MB,
// over several rounds, and the ratio of the medians. The target is the same time within 20 %.
//
//   first_sound_bench [--voice NAME] [TEXTFILE]
//
// The large document is TEXTFILE (or a built-in paragraph) repeated to 1.4 MB; the one-word
// document is its first word, so both begin with the same sound. With --voice, the voice whose
// description contains NAME speaks (e.g. "Flite slt"), and the small document is the text's
// first sentence: an engine that synthesizes sentence by sentence starts with the first one. "Played" is read off the sound
// server's own timeline, as in highlight_bench: MonitorCapture records the default sink's monitor
// source, the speech onset is the first captured sample above a threshold after Speak, and its
// played time comes from the capture's earliest deliveries. A stream that the server holds back
// at its start therefore counts, as the listener hears it.

#include "BenchSupport.h"
#include "MonitorCapture.h"
#include "clsSpeech.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Rounds = 5;
constexpr int Threshold = 300;           // |sample| above which there is speech
constexpr qint64 LargeBytes = 1400000;   // UTF-8 size of the large document
constexpr double Tolerance = 0.20;

const char* const DefaultText =
    "The old lighthouse keeper climbed the narrow stairs every evening at dusk. He polished the great "
    "lens, trimmed the wick and watched the ships pass along the rocky coast. Storms came often in "
    "winter, and the waves crashed against the cliffs with a sound like thunder. Yet the light never "
    "failed, because he never forgot his duty. Sailors far out at sea would look for its steady beam "
    "and know that they were nearly home.";


// Milliseconds from Speak to the first played sample of sText, or a negative number when no
// sound came. The speech is stopped once it is heard.
double firstSoundMs(clsSpeech& speech, MonitorCapture& capture, const QString& sText, double& dCallMs)
{
    // Start from silence: the previous round's speech and its trailing padding have played.
    BenchSupport::waitFor([&] { return !speech.IsSpeaking() && capture.quiet(MonitorCapture::Rate / 2, Threshold); }, 10000, 5);
    const qint64 lFrom = capture.frames();
    const qint64 lStartNs = MonitorCapture::now();
    speech.Speak(sText);
    dCallMs = double(MonitorCapture::now() - lStartNs) / 1e6;
    qint64 lOnset = -1;
    BenchSupport::waitFor([&] { return (lOnset = capture.firstAbove(lFrom, Threshold)) >= 0; }, 15000, 5);
    speech.Cancel();
    if (lOnset < 0)
        return -1;
    // Deliveries after the onset help to place it.
    const qint64 lWanted = lOnset + MonitorCapture::Rate / 2;
    BenchSupport::waitFor([&] { return capture.frames() >= lWanted; }, 2000, 5);
    return double(capture.playedAt(lOnset) - lStartNs) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString sVoice;
    if (args.size() >= 2 && args.at(0) == QLatin1String("--voice")) {
        sVoice = args.at(1);
        args = args.mid(2);
    }
    if (args.size() > 1 || (args.size() == 1 && args.at(0).startsWith(QLatin1Char('-')))) {
        std::fprintf(stderr, "usage: first_sound_bench [--voice NAME] [TEXTFILE]\n");
        return 2;
    }
    QString sParagraph;
    if (!BenchSupport::readText(args.value(0), QString::fromUtf8(DefaultText), sParagraph))
        return 1;
    QString sWord = sParagraph.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
    if (!sVoice.isEmpty()) {
        const QRegularExpressionMatch end = QRegularExpression(QStringLiteral("[.!?](\\s|$)")).match(sParagraph.trimmed());
        sWord = end.hasMatch() ? sParagraph.trimmed().left(end.capturedStart() + 1) : sParagraph.trimmed();
    }
    if (sWord.isEmpty()) {
        std::fprintf(stderr, "The text has no words\n");
        return 1;
    }
    QString sLarge;
    qint64 lBytes = 0;
    const qint64 lParagraphBytes = sParagraph.toUtf8().size() + 2;
    while (lBytes < LargeBytes) {
        sLarge += sParagraph + QStringLiteral("\r\n");
        lBytes += lParagraphBytes;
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

    std::vector<double> small;
    std::vector<double> large;
    {
        clsSpeech speech;
        if (!sVoice.isEmpty()) {
            const SpObjectTokens voices = speech.Voices();
            const auto voice = std::find_if(voices.begin(), voices.end(),
                                            [&](const SpObjectToken& t) { return t.Description.contains(sVoice); });
            if (voice == voices.end()) {
                std::fprintf(stderr, "No voice \"%s\"\n", qPrintable(sVoice));
                return 1;
            }
            speech.setVoice(*voice);
            std::printf("voice: %s\n", qPrintable(voice->Description));
        }
        for (int i = 0; i < Rounds; ++i) {
            // Alternate who goes first, so that neither always follows the other.
            for (int iTurn = 0; iTurn < 2; ++iTurn) {
                const bool bLarge = (i + iTurn) % 2 == 1;
                double dCallMs = 0;
                const double dMs = firstSoundMs(speech, capture, bLarge ? sLarge : sWord, dCallMs);
                if (dMs < 0) {
                    std::fprintf(stderr, "No sound was heard on the sink's monitor\n");
                    return 1;
                }
                (bLarge ? large : small).push_back(dMs);
                std::printf("round %d: %-9s first sound after %7.1f ms (Speak returned after %.1f ms)\n", i + 1,
                            bLarge ? "large" : (sVoice.isEmpty() ? "one word" : "sentence"), dMs, dCallMs);
                std::fflush(stdout);
            }
        }
    }
    capture.stop();

    const double dSmall = median(small);
    const double dLarge = median(large);
    const double dRatio = dLarge / dSmall;
    const bool bHolds = std::abs(dRatio - 1.0) <= Tolerance;
    std::printf("%s (\"%s\"): median %.1f ms; %.2f MB (%lld characters): median %.1f ms; ratio %.3f; "
                "target the same within +-%.0f %%: %s\n",
                sVoice.isEmpty() ? "one word" : "one sentence", qPrintable(sWord), dSmall, double(lBytes) / 1e6, qlonglong(sLarge.size()), dLarge, dRatio,
                Tolerance * 100, bHolds ? "holds" : "MISSED");
    return bHolds ? 0 : 1;
}
