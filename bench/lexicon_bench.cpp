// What a large pronunciation lexicon costs: 10,000 entries against none, in a recording of a
// text at format 22 (target: at most 5 % longer) and in the first sound of a 1.4 MB document
// (target: at most 20 ms later), in alternating rounds, medians compared.
//
//   lexicon_bench [--rounds N] [TEXTFILE]
//
// The entries are what a long-kept list holds: 9,950 whole words (a few hundred of them words of
// the text, said as their lower-case form so that the sound, and so the synthesis time, stays the
// same while every replacement is made and mapped back; the rest names that do not occur, a tenth
// for another language), 40 entries matched anywhere and 10 regular expressions. The large
// document is TEXTFILE repeated to 1.4 MB. First sounds are read off the sound server's timeline
// as in first_sound_bench.

#include "BenchSupport.h"
#include "LexiconRules.h"
#include "MonitorCapture.h"
#include "clsSpeech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Records sText into sFileName and returns once the recording has ended (the program itself
// never waits: the recording job listens for the end).
bool recordText(clsSpeech& speech, const QString& sText, const QString& sFileName)
{
    if (!speech.StartRecording(sText, sFileName))
        return false;
    bool bComplete = false;
    QEventLoop loop;
    QObject::connect(&speech, &clsSpeech::RecordingEnded, &loop, [&](bool bWritten) {
        bComplete = bWritten;
        loop.quit();
    });
    loop.exec();
    return bComplete;
}

constexpr int Threshold = 300;
constexpr qint64 LargeBytes = 1400000;
constexpr int Entries = 10000;
constexpr int Anywhere = 40;
constexpr int Expressions = 10;
constexpr double RecordTarget = 1.05;
constexpr double FirstSoundTargetMs = 20.0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A name that is no English word: "Zq" and the number in letters.
QString inventedName(int i)
{
    QString sName = QStringLiteral("Zq");
    do {
        sName += QChar(u'a' + i % 26);
        i /= 26;
    } while (i > 0);
    return sName + QStringLiteral("ix");
}

QList<LexiconEntry> makeEntries(const QString& sText, int& iFromText)
{
    QList<LexiconEntry> entries;
    // Every seventh distinct word of the text, as its lower-case self.
    QSet<QString> seen;
    int iDistinct = 0;
    QRegularExpressionMatchIterator words = QRegularExpression(QStringLiteral("\\p{L}+")).globalMatch(sText);
    while (words.hasNext() && entries.size() < 400) {
        const QString sWord = words.next().captured();
        if (seen.contains(sWord.toLower()))
            continue;
        seen.insert(sWord.toLower());
        if (iDistinct++ % 7 != 0)
            continue;
        LexiconEntry entry;
        entry.sWritten = sWord;
        entry.sSpoken = sWord.toLower();
        entries.append(entry);
    }
    iFromText = int(entries.size());
    for (int i = 0; entries.size() < Entries - Anywhere - Expressions; ++i) {
        LexiconEntry entry;
        entry.sWritten = inventedName(i);
        entry.sSpoken = QStringLiteral("name %1").arg(i);
        entry.bMatchCase = i % 2 == 0;
        if (i % 10 == 3)
            entry.sLanguage = QStringLiteral("de");
        entries.append(entry);
    }
    for (int i = 0; i < Anywhere; ++i) {
        LexiconEntry entry;
        entry.sWritten = QStringLiteral("qx") + inventedName(i * 7 + 1).mid(2);
        entry.sSpoken = QStringLiteral("part");
        entry.bAnywhere = true;
        entry.bMatchCase = i % 2 == 0;
        entries.append(entry);
    }
    const char* const patterns[Expressions] = {
        "(\\d+) ?km",      "(\\d+) ?kg",         "\\bDr\\.(?= [A-Z])", "(\\d+)%",          "Zq\\d+ix",
        "\\b([A-Z])\\.([A-Z])\\.", "(\\d+)(st|nd|rd|th)\\b", "&c\\.", "\\bNo\\. (\\d+)", "Mr\\.(?= [A-Z])"};
    for (const char* pPattern : patterns) {
        LexiconEntry entry;
        entry.sWritten = QString::fromLatin1(pPattern);
        entry.sSpoken = QStringLiteral("\\1 said");
        entry.bRegex = true;
        entry.bAnywhere = true;
        entries.append(entry);
    }
    return entries;
}

// Milliseconds from Speak to the first played sample of sText, negative when no sound came.
double firstSoundMs(clsSpeech& speech, MonitorCapture& capture, const QString& sText)
{
    BenchSupport::waitFor([&] { return !speech.IsSpeaking() && capture.quiet(MonitorCapture::Rate / 2, Threshold); },
                          10000, 5);
    const qint64 lFrom = capture.frames();
    const qint64 lStartNs = MonitorCapture::now();
    speech.Speak(sText);
    qint64 lOnset = -1;
    BenchSupport::waitFor([&] { return (lOnset = capture.firstAbove(lFrom, Threshold)) >= 0; }, 15000, 5);
    speech.Cancel();
    if (lOnset < 0)
        return -1;
    const qint64 lWanted = lOnset + MonitorCapture::Rate / 2;
    BenchSupport::waitFor([&] { return capture.frames() >= lWanted; }, 2000, 5);
    return double(capture.playedAt(lOnset) - lStartNs) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int iRounds = 5;
    if (args.size() >= 2 && args.at(0) == QLatin1String("--rounds")) {
        iRounds = args.at(1).toInt();
        args = args.mid(2);
    }
    if (iRounds < 1 || args.size() > 1 || (args.size() == 1 && args.at(0).startsWith(u'-'))) {
        std::fprintf(stderr, "usage: lexicon_bench [--rounds N] [TEXTFILE]\n");
        return 2;
    }
    QString sText;
    if (!BenchSupport::readText(args.value(0), QStringLiteral("Captain Ruiz reads the quiet document to the river. "), sText))
        return 1;
    QString sLarge;
    const qint64 lTextBytes = sText.toUtf8().size() + 2;
    for (qint64 lBytes = 0; lBytes < LargeBytes; lBytes += lTextBytes)
        sLarge += sText + QStringLiteral("\r\n");

    int iFromText = 0;
    const QList<LexiconEntry> entries = makeEntries(sText, iFromText);
    {
        const LexiconRules rules(entries, {"en-us", "en"});
        QElapsedTimer clock;
        clock.start();
        const SpokenText spoken = rules.apply(sLarge);
        std::printf("%lld entries (%d words of the text, %d anywhere, %d expressions); %lld apply to English; "
                    "the 1.4 MB document gets %zu replacements in %.1f ms\n",
                    qlonglong(entries.size()), iFromText, Anywhere, Expressions, qlonglong(rules.size()),
                    spoken.spans().size(), double(clock.nsecsElapsed()) / 1e6);
    }

    QTemporaryDir config;
    MonitorCapture::useConfigHome(config.path());
    MonitorCapture capture;
    QString sError;
    if (!capture.start(sError)) {
        std::fprintf(stderr, "Cannot record the sink's monitor: %s\n", qPrintable(sError));
        return 1;
    }

    std::vector<double> recordPlain;
    std::vector<double> recordLexicon;
    std::vector<double> soundPlain;
    std::vector<double> soundLexicon;
    {
        clsSpeech speech;
        speech.setRecordingFormat(22);
        QTemporaryDir dir;
        const QString sWave = dir.filePath(QStringLiteral("out.wav"));
        for (int i = 0; i < iRounds; ++i) {
            // Alternate who goes first, so that neither always follows the other.
            for (int iTurn = 0; iTurn < 2; ++iTurn) {
                const bool bLexicon = (i + iTurn) % 2 == 1;
                speech.setLexicon(bLexicon ? entries : QList<LexiconEntry>());
                QElapsedTimer clock;
                clock.start();
                if (!recordText(speech, sText, sWave)) {
                    std::fprintf(stderr, "The recording failed: %s\n", qPrintable(speech.RecordError()));
                    return 1;
                }
                const double dSeconds = double(clock.nsecsElapsed()) / 1e9;
                const double dSound = firstSoundMs(speech, capture, sLarge);
                if (dSound < 0) {
                    std::fprintf(stderr, "No sound was heard on the sink's monitor\n");
                    return 1;
                }
                (bLexicon ? recordLexicon : recordPlain).push_back(dSeconds);
                (bLexicon ? soundLexicon : soundPlain).push_back(dSound);
                std::printf("round %d %-12s recording %6.2f s, first sound of 1.4 MB %6.1f ms\n", i + 1,
                            bLexicon ? "10,000 entries" : "no lexicon", dSeconds, dSound);
                std::fflush(stdout);
            }
        }
    }
    capture.stop();

    const double dRecordRatio = median(recordLexicon) / median(recordPlain);
    const double dAddedMs = median(soundLexicon) - median(soundPlain);
    const bool bRecord = dRecordRatio <= RecordTarget;
    const bool bSound = dAddedMs <= FirstSoundTargetMs;
    std::printf("recording at format 22: median %.2f s with the lexicon against %.2f s without; ratio %.3f; "
                "target at most %.2f: %s\n",
                median(recordLexicon), median(recordPlain), dRecordRatio, RecordTarget, bRecord ? "holds" : "MISSED");
    std::printf("first sound of 1.4 MB: median %.1f ms with the lexicon against %.1f ms without; ratio %.3f, "
                "%+.1f ms; target at most +%.0f ms: %s\n",
                median(soundLexicon), median(soundPlain), median(soundLexicon) / median(soundPlain), dAddedMs,
                FirstSoundTargetMs, bSound ? "holds" : "MISSED");
    return bRecord && bSound ? 0 : 1;
}
