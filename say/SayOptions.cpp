/*
 * Turns the command line of one run into a SayOptions, and a SayOptions back into the command line
 * of a child run. parse first rewrites --mp3, lets QCommandLineParser split the words, reads the
 * values and only then looks for options that contradict each other; the first mistake ends it
 * with a message. formatFor settles the file format, both for those checks and for the code that
 * records. What childArguments writes must be readable by parse again, so an option that shapes a
 * recording belongs in both.
 */
#include "SayOptions.h"

#include "App.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace {

// Takes whole decimal numbers from iLow to iHigh, both included; other text, the empty one too,
// gives no value rather than 0. With 0 and 3, "3" gives 3, while "4" and "2.5" give nothing.
std::optional<int> number(const QString& sText, int iLow, int iHigh)
{
    bool bOk = false;
    const int i = sText.toInt(&bOk);
    if (!bOk || i < iLow || i > iHigh)
        return std::nullopt;
    return i;
}

// --mp3 takes a quality only when one follows: "--mp3 1 book.txt" and "--mp3 book.txt" both work.
QStringList withMp3Values(QStringList asArguments)
{
    for (qsizetype i = 1; i < asArguments.size(); ++i) {
        // What follows "--" is a file name, even when it reads --mp3.
        if (asArguments.at(i) == QLatin1String("--"))
            break;
        if (asArguments.at(i) != QLatin1String("--mp3"))
            continue;
        // The next word counts as a quality only from 0 to 3: in "--mp3 4 book.txt" the 4 stays
        // behind as a file name.
        const bool bQuality = i + 1 < asArguments.size() && number(asArguments.at(i + 1), 0, 3).has_value();
        // takeAt removes the number, or the parser would read it as a document: "--mp3 1 book.txt"
        // becomes "--mp3=1 book.txt", and "--mp3 book.txt" becomes "--mp3=stored book.txt".
        asArguments[i] = QStringLiteral("--mp3=") + (bQuality ? asArguments.takeAt(i + 1) : QStringLiteral("stored"));
    }
    return asArguments;
}

} // namespace

// The caller tells the empty results apart by iExit: -1 means sError holds a message, 0 that help
// or version was printed. Checks on pairs of options come last, since they need the fields filled
// before them.
std::optional<SayOptions> SayOptions::parse(const QStringList& asArguments, QString& sError, int& iExit)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Speaks documents aloud, or records them into WAV or MP3 files, with the voice and settings of Parlavox."));
    // Declared like any other option, as QCommandLineParser::parse does not act on help or version
    // by itself; both are answered further down.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption text({QStringLiteral("t"), QStringLiteral("text")}, QStringLiteral("Speak TEXT."),
                                  QStringLiteral("TEXT"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Record into PATH: a file for one input, a folder for several "
                                                   "(names from the inputs), \"-\" for a WAV on standard output."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption voice({QStringLiteral("v"), QStringLiteral("voice")},
                                   QStringLiteral("A voice by name or part of its description (see --voices)."),
                                   QStringLiteral("NAME"));
    const QCommandLineOption voices(QStringLiteral("voices"), QStringLiteral("List the voices and end."));
    const QCommandLineOption rate({QStringLiteral("r"), QStringLiteral("rate")},
                                  QStringLiteral("Rate from -10 to 10."), QStringLiteral("N"));
    const QCommandLineOption pitch({QStringLiteral("p"), QStringLiteral("pitch")},
                                   QStringLiteral("Pitch from -24 to 24."), QStringLiteral("N"));
    const QCommandLineOption punctuation(QStringLiteral("punctuation"), QStringLiteral("Speak punctuation marks."));
    QStringList asFormats;
    for (const OutputFormat* pFormat : availableOutputFormats())
        asFormats << pFormat->key();
    const QCommandLineOption format({QStringLiteral("f"), QStringLiteral("format")},
                                    QStringLiteral("The file format, %1 (else the output's extension picks it); "
                                                   "or the WAV format (also the rate of FLAC): 4 (8 kHz 8 bit), 6 (8 kHz), "
                                                   "10 (11 kHz), 22 (22 kHz) or 35 (44 kHz stereo).")
                                        .arg(asFormats.join(QStringLiteral(", "))),
                                    QStringLiteral("NAME|N"));
    const QCommandLineOption subtitles(QStringLiteral("subtitles"),
                                       QStringLiteral("Write subtitles timed by the voice beside each recording: "
                                                      "srt, vtt (WebVTT) or lrc."),
                                       QStringLiteral("KIND"));
    // QCommandLineParser has no optional values: an option declared with one needs it, so
    // withMp3Values supplies it when the user gave none.
    const QCommandLineOption mp3(QStringLiteral("mp3"),
                                 QStringLiteral("Convert to MP3 with lame; QUALITY 0 (phone) to 3 (CD), "
                                                "the stored one if none is given."),
                                 QStringLiteral("QUALITY"));
    const QCommandLineOption lexicon(QStringLiteral("lexicon"),
                                     QStringLiteral("Pronunciations from FILE (tab-separated lines, as the "
                                                    "Pronunciation dialog exports them) in place of your own lexicon."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption jobs({QStringLiteral("j"), QStringLiteral("jobs")},
                                  QStringLiteral("Documents recorded at once (default: the number of cores)."),
                                  QStringLiteral("N"));
    const QCommandLineOption print(QStringLiteral("print"),
                                   QStringLiteral("Write the text that would be spoken to standard output and end."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Show no progress."));
    const QCommandLineOption chapters(QStringLiteral("chapters"),
                                      QStringLiteral("Record a document with chapters one file per chapter "
                                                     "(\"NAME - 01 - Title.EXT\"), with an M3U playlist NAME.m3u."));
    QCommandLineOption child(QStringLiteral("child"));
    child.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption track(QStringLiteral("track"), QString(), QStringLiteral("N"));
    track.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help, version, text, output, voice, voices, rate, pitch, punctuation, format, subtitles, mp3,
                       lexicon, jobs, chapters, print, quiet, child, track});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Documents to speak (text, PDF, EPUB, HTML, DOCX, ODT, RTF); "
                                                "standard input when there is none and no --text."),
                                 QStringLiteral("[FILE...]"));

    iExit = -1;
    // parse() only reports a mistake; process() would print it and end the program here, leaving
    // the caller no sError.
    if (!parser.parse(withMp3Values(asArguments))) {
        sError = parser.errorText();
        return std::nullopt;
    }
    // Answered before the values are checked: "--help --rate 99" prints the help instead of
    // refusing the rate.
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        iExit = 0;
        return std::nullopt;
    }
    if (parser.isSet(version)) {
        std::printf("parlavox-say %s\n", qPrintable(QCoreApplication::applicationVersion()));
        iExit = 0;
        return std::nullopt;
    }

    SayOptions o;
    o.asFiles = parser.positionalArguments();
    // isSet keeps --text "" apart from no --text: the first is an empty text to speak, the second
    // leads to files or standard input.
    if (parser.isSet(text))
        o.text = parser.value(text);
    o.sOutput = parser.value(output);
    o.sVoice = parser.value(voice);
    o.sLexicon = parser.value(lexicon);
    o.bListVoices = parser.isSet(voices);
    o.bPunctuation = parser.isSet(punctuation);
    o.bPrint = parser.isSet(print);
    o.bQuiet = parser.isSet(quiet);
    o.bChild = parser.isSet(child);
    o.bChapters = parser.isSet(chapters);
    if (parser.isSet(track))
        o.iTrack = number(parser.value(track), 1, 9999).value_or(0);
    // The test asks whether a number was found, not whether it is zero: "--rate 0" passes and
    // overrides the stored rate. Without --rate the optional stays empty and the stored rate
    // holds.
    if (parser.isSet(rate) && !(o.rate = number(parser.value(rate), -10, 10))) {
        sError = QStringLiteral("The rate must be a whole number from -10 to 10, not \"%1\".").arg(parser.value(rate));
        return std::nullopt;
    }
    if (parser.isSet(pitch) && !(o.pitch = number(parser.value(pitch), -24, 24))) {
        sError = QStringLiteral("The pitch must be a whole number from -24 to 24, not \"%1\".").arg(parser.value(pitch));
        return std::nullopt;
    }
    for (const QString& sFormat : parser.values(format)) {
        // A number is the WAV format, a name the file format; both may be given.
        bool bNumber = false;
        sFormat.toInt(&bNumber);
        if (bNumber) {
            // The range only limits what is read as a number; the list decides. 7 gets past the
            // range and fails the list, while -4 leaves the optional empty, which is tested before
            // it is read.
            o.format = number(sFormat, 0, 99);
            if (!o.format || !QList<int>{4, 6, 10, 22, 35}.contains(*o.format)) {
                sError = QStringLiteral("The format must be 4, 6, 10, 22 or 35, not \"%1\".").arg(sFormat);
                return std::nullopt;
            }
            continue;
        }
        const OutputFormat* pFormat = findOutputFormat(sFormat.toLower());
        if (!pFormat || !pFormat->isAvailable()) {
            sError = QStringLiteral("\"%1\" is no format this system can write: %2, or 4, 6, 10, 22 or 35.")
                         .arg(sFormat, asFormats.join(QStringLiteral(", ")));
            return std::nullopt;
        }
        o.outputFormat = pFormat->id;
    }
    if (parser.isSet(subtitles)) {
        bool bOk = false;
        o.subtitles = SubtitleWriter::formatForKey(parser.value(subtitles), &bOk);
        if (!bOk || o.subtitles == SubtitleWriter::None) {
            sError = QStringLiteral("Subtitles are srt, vtt or lrc, not \"%1\".").arg(parser.value(subtitles));
            return std::nullopt;
        }
    }
    if (parser.isSet(mp3)) {
        const QString sQuality = parser.value(mp3);
        // The word withMp3Values puts in. -1 means MP3 at the stored quality, while an empty
        // optional means --mp3 was not given.
        if (sQuality == QLatin1String("stored")) {
            o.mp3Quality = -1;
        } else if (!(o.mp3Quality = number(sQuality, 0, 3))) {
            sError = QStringLiteral("The MP3 quality must be 0, 1, 2 or 3, not \"%1\".").arg(sQuality);
            return std::nullopt;
        }
    }
    o.iJobs = QThread::idealThreadCount();
    if (parser.isSet(jobs)) {
        const std::optional<int> n = number(parser.value(jobs), 1, 256);
        if (!n) {
            sError = QStringLiteral("--jobs needs a number from 1 to 256, not \"%1\".").arg(parser.value(jobs));
            return std::nullopt;
        }
        o.iJobs = *n;
    }
    if (o.text && !o.asFiles.isEmpty()) {
        sError = QStringLiteral("Give either --text or files, not both.");
        return std::nullopt;
    }
    // SayRun::prepareTargets relies on this: for "-" it gives a target to the first document only.
    if (o.sOutput == QLatin1String("-") && o.asFiles.size() > 1) {
        sError = QStringLiteral("Only one document can be written to standard output.");
        return std::nullopt;
    }
    if (o.sOutput == QLatin1String("-") && o.mp3Quality) {
        sError = QStringLiteral("Standard output takes a WAV recording only, not --mp3.");
        return std::nullopt;
    }
    // formatFor looks at --format NAME but not at a --format number, so "-f 22 -o -" is not
    // refused for its number.
    if (o.sOutput == QLatin1String("-") && (o.formatFor(o.sOutput) != OutputFormat::Wave || o.subtitles)) {
        sError = QStringLiteral("Standard output takes a WAV recording only, without subtitles.");
        return std::nullopt;
    }
    if (o.bChapters && (o.sOutput.isEmpty() || o.sOutput == QLatin1String("-"))) {
        sError = QStringLiteral("--chapters records files: --output names a file or a folder.");
        return std::nullopt;
    }
    // --format mp3 together with --mp3 agrees and passes. The leading :: reaches the free
    // function, as the plain name would find the member.
    if (o.outputFormat && o.mp3Quality && *o.outputFormat != OutputFormat::Mp3) {
        sError = QStringLiteral("--mp3 makes MP3 files, not %1.").arg(::outputFormat(*o.outputFormat).name());
        return std::nullopt;
    }
    // A file named for a format that cannot be written here is refused before any work starts.
    if (!o.outputFormat && !o.mp3Quality && o.sOutput != QLatin1String("-") && !QFileInfo(o.sOutput).isDir()) {
        // formatFor falls back to WAV when the named format is not available, so without this
        // check a WAV recording would end up under another format's extension.
        const OutputFormat* pNamed = outputFormatForFile(o.sOutput);
        if (pNamed && !pNamed->isAvailable()) {
            sError = QStringLiteral("This system cannot write %1 files.").arg(pNamed->name());
            return std::nullopt;
        }
    }
    return o;
}

// An extension that is unknown, or known but not available here, gives WAV. SayRun passes an empty
// name to learn the extension for a file name it has yet to make up.
OutputFormat::Id SayOptions::formatFor(const QString& sTarget) const
{
    // When both options are given, parse has made sure this one is MP3 too, so the order of the
    // two tests changes nothing.
    if (outputFormat)
        return *outputFormat;
    if (mp3Quality)
        return OutputFormat::Mp3;
    const OutputFormat* pNamed = outputFormatForFile(sTarget);
    return pNamed && pNamed->isAvailable() ? pNamed->id : OutputFormat::Wave;
}

// Only what the command line asked for is passed on; the child loads the stored settings itself.
// With a rate of -3 and MP3 at the stored quality, book.txt gives "--child --quiet -o TARGET
// --rate -3 --mp3=stored -- book.txt". The "--" keeps an input that starts with a dash from being
// read as an option.
QStringList SayOptions::childArguments(const QString& sInput, const QString& sTarget, int iChildTrack) const
{
    // --quiet keeps the child's standard error down to error messages, which SayRun::startChild
    // reads as the reason of a failure.
    QStringList as{QStringLiteral("--child"), QStringLiteral("--quiet"), QStringLiteral("-o"), sTarget};
    if (!sVoice.isEmpty())
        as << QStringLiteral("--voice") << sVoice;
    if (rate)
        as << QStringLiteral("--rate") << QString::number(*rate);
    if (pitch)
        as << QStringLiteral("--pitch") << QString::number(*pitch);
    if (bPunctuation)
        as << QStringLiteral("--punctuation");
    // The number and the name travel as two --format options, and parse sorts them into their two
    // fields again.
    if (format)
        as << QStringLiteral("--format") << QString::number(*format);
    // The same file, wherever the child runs from.
    if (!sLexicon.isEmpty())
        as << QStringLiteral("--lexicon") << QFileInfo(sLexicon).absoluteFilePath();
    if (outputFormat)
        as << QStringLiteral("--format") << ::outputFormat(*outputFormat).key();
    if (subtitles)
        as << QStringLiteral("--subtitles") << SubtitleWriter::key(subtitles);
    // Joined with "=", so that withMp3Values leaves it alone and a quality of -1 arrives as -1.
    if (mp3Quality)
        as << (*mp3Quality < 0 ? QStringLiteral("--mp3=stored") : QStringLiteral("--mp3=%1").arg(*mp3Quality));
    if (bChapters)
        as << QStringLiteral("--chapters");
    if (iChildTrack > 0)
        as << QStringLiteral("--track") << QString::number(iChildTrack);
    as << QStringLiteral("--") << sInput;
    return as;
}
