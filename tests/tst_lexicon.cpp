/*
 * Checks the pronunciation lexicon from its text file through to the sound that comes out. Entry
 * lines are parsed into a Lexicon, its entries become LexiconRules for one voice's languages, and
 * applying those to a text gives a SpokenText that can also take spoken positions back to the
 * written ones. The first tests compare these steps as plain text and numbers, the middle ones
 * really speak or record and look at word positions and durations, and the last ones cover
 * loading, saving and the messages for bad entries. Slots ending in _data fill the table of the
 * slot with the same name, which then runs once for each row.
 */
#include "Lexicon.h"
#include "LexiconRules.h"
#include "TestSupport.h"
#include "EspeakEngine.h"
#include "SampleQueue.h"
#include "SpFileStream.h"
#include "SpVoice.h"
#include "clsSpeech.h"

#include <QFile>
#include <QFileDevice>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using WordList = QList<QPair<int, int>>;
// Lets a whole entry travel through a test table as a QVariant, as the "entry" column of
// entryProblems_data does.
Q_DECLARE_METATYPE(LexiconEntry)

namespace {

// Entries in the file's own form, one a line: the tests read what a user would write.
QList<LexiconEntry> entriesOf(const QString& sLines)
{
    // Problems found while parsing are not looked at here, so a mistyped line in a test shows up
    // as a missing replacement and not as a parse error.
    const Lexicon lexicon = Lexicon::fromUtf8(sLines.toUtf8());
    return lexicon.entries();
}

// The fields not set here keep their defaults, which mean whole word, any case and every language:
// such an entry is saved with the flag "word" alone.
LexiconEntry plain(const QString& sWritten, const QString& sSpoken, bool bRegex = false)
{
    LexiconEntry entry;
    entry.sWritten = sWritten;
    entry.sSpoken = sSpoken;
    entry.bRegex = bRegex;
    return entry;
}

// Turns the pairs into one line, so that {0,3} and {4,5} become "0,3 4,5" and a failed QCOMPARE
// prints both lists in full.
QString describe(const WordList& words)
{
    QStringList parts;
    for (const auto& [lPosition, lLength] : words)
        parts << QStringLiteral("%1,%2").arg(lPosition).arg(lLength);
    return parts.join(u' ');
}

// Speaks sText aloud and gathers its words until Finished.
WordList spokenWords(clsSpeech& speech, const QString& sText)
{
    // The connected lambda writes into this local list by reference, so the connection must not
    // outlive the function.
    WordList words;
    QObject::connect(&speech, &clsSpeech::Word, &speech,
                     [&words](qint32 lPosition, qint32 lLength) { words.append({lPosition, lLength}); });
    // The spy has to exist before Speak, or it could miss the signal.
    QSignalSpy finished(&speech, &clsSpeech::Finished);
    speech.Speak(sText);
    // After 20 seconds without Finished the impossible pair -1,-1 is added, so the caller's
    // comparison fails and its message shows the timeout.
    if (!finished.wait(20000))
        words.append({-1, -1});
    // Cuts every connection from Word to this object. Without it, a later word would be appended
    // to a list that no longer exists.
    QObject::disconnect(&speech, &clsSpeech::Word, &speech, nullptr);
    return words;
}

} // namespace

class tst_lexicon : public QObject
{
    Q_OBJECT

private slots:
    void replacements_data();
    void replacements();
    void languages_data();
    void languages();
    void wordsAreTakenBackToTheWrittenText_data();
    void wordsAreTakenBackToTheWrittenText();
    void spokenWordsHighlightTheWrittenOnes_data();
    void spokenWordsHighlightTheWrittenOnes();
    void longTextIsSpokenPieceByPiece();
    void recordingSaysTheReplacement_data();
    void recordingSaysTheReplacement();
    void verbatimSpeechIgnoresTheLexicon();

    void fileLinesRoundTrip();
    void unreadableLinesAreReportedAndKept();
    void savingKeepsCommentsAndUnreadableLines();
    void missingFileIsAnEmptyLexicon();
    void unreadableFileIsNeverReplaced();
    void entryProblems_data();
    void entryProblems();
};

void tst_lexicon::replacements_data()
{
    // The lexicon column holds file lines with real tabs, so each row tests the parser and the
    // rules together.
    QTest::addColumn<QString>("lexicon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("spoken");

    // With no flags an entry matches whole words in any case. A letter on either side is enough to
    // block it, which is why both SQLite and mySQL stay.
    QTest::newRow("whole word, any case") << "SQL\tsequel" << "SQL and sql, not SQLite or mySQL."
                                          << "sequel and sequel, not SQLite or mySQL.";
    QTest::newRow("match case") << "US\tUnited States\tword,case" << "US and us, USA." << "United States and us, USA.";
    // The replacement goes in exactly as written: "Phone" becomes "fone", without taking over the
    // capital letter.
    QTest::newRow("anywhere") << "ph\tf\tanywhere" << "Phone the telephone." << "fone the telefone.";
    // The space in the written text stands for exactly one space, so "new  york" with two of them
    // does not match.
    QTest::newRow("several words") << "New York\tNoo York" << "New York, New Yorkshire, new  york."
                                   << "Noo York, New Yorkshire, new  york.";
    // The written text ends in a mark, not a letter. A regular expression's \b would find no
    // boundary between that full stop and the space after it, so the end of a whole word cannot be
    // tested that way. The full stops are literal too, so "eg." stays.
    QTest::newRow("ends in a full stop") << "e.g.\tfor example" << "Take e.g. this, or eg." << "Take for example this, or eg.";
    QTest::newRow("ends in other marks") << "C++\tC plus plus" << "C++ and C and C++." << "C plus plus and C and C plus plus.";
    // Case folding and the whole word test must both know letters outside ASCII: "ÉCOLE" matches,
    // while the "s" in "écoles" blocks the match.
    QTest::newRow("letters beyond ASCII") << "école\tschool" << "ÉCOLE, École, écoles." << "school, school, écoles.";
    QTest::newRow("expression with captures") << "(\\d+) ?km\t\\1 kilometres\tanywhere,regex" << "5km and 12 km."
                                              << "5 kilometres and 12 kilometres.";
    // An expression without "anywhere" also needs free ends: the digits in "a1" and "b3" touch a
    // letter and stay, while 22 and 4 are replaced.
    QTest::newRow("expression as a whole word") << "\\d+\tsome\tregex" << "a1 22 b3 4." << "a1 some b3 some.";
    // The ^ matches after each line break as well as at the start of the text. The third "Chapter"
    // follows a comma, so it stays.
    QTest::newRow("expression at line starts") << "^Chapter\tPart\tregex,case" << "Chapter one\nChapter two, Chapter"
                                               << "Part one\nPart two, Chapter";
    // \10 means the tenth capture, "j", and not the first one followed by a zero, which would give
    // "a0". The doubled backslash in the entry yields a single one, so the result is j-a\.
    QTest::newRow("backslash and high captures") << "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\t\\10-\\1\\\\\tregex" << "abcdefghij"
                                                 << "j-a\\";
    // The position in the text decides before the order in the list: "New York" starts at 0 and
    // "York" at 4, so the second entry wins and uses up the text of the first.
    QTest::newRow("first to start wins") << "York\tY\nNew York\tNY" << "New York." << "NY.";
    // On a tie the order in the list decides, not the length: "New" stands first, so the longer
    // "New York" gets no chance.
    QTest::newRow("same start: higher in the list wins") << "New\tN\nNew York\tNY" << "New York." << "N York.";
    // All entries work in one pass over the written text. Applying them one after the other would
    // turn "a b" into "c c".
    QTest::newRow("a replacement is not read again") << "a\tb\nb\tc" << "a b" << "b c";
    // An empty spoken text is a valid entry. Only the word itself goes; the spaces and commas
    // around it stay.
    QTest::newRow("said as nothing") << "um\t" << "Well, um, yes." << "Well, , yes.";
    // In the file a leading # starts a comment, so an entry for "#1" is written with a backslash
    // before it.
    QTest::newRow("written text starting with #") << "\\#1\tnumber one" << "We are #1 now." << "We are number one now.";
    // The broken expression does not spoil the rest: the entry for "b" still applies.
    QTest::newRow("an invalid expression is left out") << "a(\tx\tregex\nb\ty" << "a( b" << "a( y";
    QTest::newRow("no entry matches") << "zebra\tz" << "Nothing here." << "Nothing here.";
}

void tst_lexicon::replacements()
{
    QFETCH(QString, lexicon);
    QFETCH(QString, text);
    QFETCH(QString, spoken);
    const LexiconRules rules(Lexicon::fromUtf8(lexicon.toUtf8()).entries(), {"en-us", "en"});
    QCOMPARE(rules.apply(text).text(), spoken);
}

void tst_lexicon::languages_data()
{
    // An empty language means that the entry holds for every voice. The voice column lists the
    // tags the voice answers to, the more exact one first.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArrayList>("voice");
    QTest::addColumn<bool>("applies");

    QTest::newRow("every voice") << QString() << QByteArrayList{"de"} << true;
    QTest::newRow("same language") << "de" << QByteArrayList{"de"} << true;
    // An entry for "en" reaches the Scottish voice because that voice also lists "en".
    QTest::newRow("voice of a region of it") << "en" << QByteArrayList{"en-gb-scotland", "en"} << true;
    // The reverse does not hold: an entry for "en-gb" is not widened to "en", although the voice
    // lists that tag.
    QTest::newRow("region only") << "en-gb" << QByteArrayList{"en-us", "en"} << false;
    QTest::newRow("other language") << "de" << QByteArrayList{"en-us", "en"} << false;
    // Tags are compared by whole parts, so "e" must not match "en" just because the letters begin
    // alike.
    QTest::newRow("tag that is only a prefix") << "e" << QByteArrayList{"en"} << false;
}

void tst_lexicon::languages()
{
    QFETCH(QString, language);
    QFETCH(QByteArrayList, voice);
    QFETCH(bool, applies);
    LexiconEntry entry;
    entry.sWritten = QStringLiteral("Haus");
    entry.sSpoken = QStringLiteral("house");
    entry.sLanguage = language;
    QCOMPARE(LexiconRules({entry}, voice).apply(QStringLiteral("Das Haus")).text(),
             applies ? QStringLiteral("Das house") : QStringLiteral("Das Haus"));
}

void tst_lexicon::wordsAreTakenBackToTheWrittenText_data()
{
    QTest::addColumn<QString>("lexicon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<WordList>("spokenWords"); // as a voice would report them in the spoken text
    QTest::addColumn<WordList>("written");

    // "The World Health Organization met." : the three words of the replacement are one word.
    QTest::newRow("one written word said as three")
        << "WHO\tWorld Health Organization" << "The WHO met."
        << WordList{{0, 3}, {4, 5}, {10, 6}, {17, 12}, {30, 3}} << WordList{{0, 3}, {4, 3}, {8, 3}};
    // "fone" starts in the replaced "ph" and runs on past it.
    QTest::newRow("word reaching past its replacement") << "ph\tf\tanywhere" << "A phone, telephone."
                                                        << WordList{{0, 1}, {2, 4}, {8, 8}}
                                                        << WordList{{0, 1}, {2, 5}, {9, 9}};
    // The spoken text is "Well  yes.", so "yes" is reported at 6 and has to be moved by the two
    // dropped letters to 8.
    QTest::newRow("nothing said for a word") << "um\t" << "Well um yes." << WordList{{0, 4}, {6, 3}}
                                             << WordList{{0, 4}, {8, 3}};
    // The shift adds up from one replacement to the next. Each "Dr" is four letters shorter than
    // "Doctor", so "Who" moves from 3 to 7, and "X", after two of them, from 14 to 22.
    QTest::newRow("shorter replacement") << "Doctor\tDr" << "Doctor Who and Doctor X." << WordList{{0, 2}, {3, 3}, {7, 3}, {11, 2}, {14, 1}}
                                         << WordList{{0, 6}, {7, 3}, {11, 3}, {15, 6}, {22, 1}};
}

void tst_lexicon::wordsAreTakenBackToTheWrittenText()
{
    QFETCH(QString, lexicon);
    QFETCH(QString, text);
    QFETCH(WordList, spokenWords);
    QFETCH(WordList, written);
    SpokenText spoken = LexiconRules(entriesOf(lexicon), {"en"}).apply(text);
    WordList words;
    for (const auto& [lPosition, lLength] : spokenWords) {
        qint32 lWritten = 0;
        qint32 lWrittenLength = 0;
        // A false answer means that the word adds no new written word. "Health" and "Organization"
        // give false after "World" has already reported "WHO", so the list gets 4,3 just once.
        if (spoken.toWritten(lPosition, lLength, lWritten, lWrittenLength))
            words.append({lWritten, lWrittenLength});
    }
    QCOMPARE(describe(words), describe(written));
}

void tst_lexicon::spokenWordsHighlightTheWrittenOnes_data()
{
    // An empty name keeps the voice that the speech object starts with.
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("pitch");

    QTest::newRow("espeak-ng") << QString() << 0;
    QTest::newRow("espeak-ng, pitch -3") << QString() << -3;
    QTest::newRow("Flite slt") << QStringLiteral("English (America) - Flite slt (female)") << 0;
}

void tst_lexicon::spokenWordsHighlightTheWrittenOnes()
{
    QFETCH(QString, voice);
    QFETCH(int, pitch);
    // Declared before the speech object, so it is in place while that one is built and is
    // destroyed after it.
    ScopedConfigHome home;
    clsSpeech speech;
    if (!voice.isEmpty())
        speech.setVoice(*speech.FindVoice(voice));
    speech.setPitch(qint16(pitch));
    // The three entries give replacements of several words and one of a single longer word. In the
    // spoken text "New York City" starts at 38, yet the highlight must fall on "NYC" at 15 with
    // length 3.
    speech.setLexicon(entriesOf(QStringLiteral("WHO\tWorld Health Organization\nNYC\tNew York City\nmet\tmeat\n")));
    const QString sText = QStringLiteral("The WHO met in NYC today.");
    const WordList words = spokenWords(speech, sText);
    QCOMPARE(describe(words), describe(WordList{{0, 3}, {4, 3}, {8, 3}, {12, 2}, {15, 3}, {19, 5}}));
}

void tst_lexicon::longTextIsSpokenPieceByPiece()
{
    // Paragraphs enough for several pieces: every word still comes once, in order, at its written
    // place, and the samples run on from piece to piece.
    QString sText;
    for (int i = 0; i < 40; ++i)
        sText += QStringLiteral("This paragraph tells how the WHO met the press in NYC. It was a long day, and the "
                                "reporters asked many questions about the plans for the coming year, one after "
                                "the other, until the evening came and the lights of the city went on. The WHO "
                                "answered all of them.\n\n");
    // The first two pieces take 2048 + 8192 = 10240 characters, which is 5 * 2048, so a longer
    // text needs a third piece.
    QVERIFY(sText.size() > 5 * 2048); // three pieces: 2 K, 8 K, the rest
    EspeakEngine engine;
    SynthRequest request;
    request.iStream = 1;
    request.sVoiceId = engine.voiceForLocale("en_US.UTF-8");
    request.text = std::make_shared<const QString>(sText);
    request.lexicon = std::make_shared<const LexiconRules>(
        entriesOf(QStringLiteral("WHO\tWorld Health Organization\nNYC\tNew York City")), QByteArrayList{"en"});
    request.queue = std::make_shared<SampleQueue>(22050 * 600);
    engine.post(request);
    std::vector<SynthWord> words;
    qint64 lNext = 0;
    bool bEnd = false;
    while (!bEnd) {
        // An empty batch fails the test at once, so a stream that ends without an end block cannot
        // keep this loop running.
        std::deque<SampleBlock> blocks = request.queue->popBatch(22050);
        QVERIFY(!blocks.empty());
        for (SampleBlock& block : blocks) {
            // Each block must start where the samples so far end: after blocks of 1000 and 500
            // samples the next one starts at 1500. A gap, an overlap or a count that restarts with
            // a new piece fails here.
            QCOMPARE(block.lStreamStart, lNext);
            lNext += qint64(block.samples.size());
            // Taken before the end mark is looked at, because the last block may carry words too.
            words.insert(words.end(), block.words.begin(), block.words.end());
            if (block.bEnd) {
                QVERIFY2(block.sError.isEmpty(), qPrintable(block.sError));
                bEnd = true;
            }
        }
    }
    engine.stop();
    // Every word reported is a word of the written text at its place, in order, and each replaced
    // one ("WHO", "NYC") comes exactly once. (espeak-ng itself passes over a few short words.)
    QHash<qint32, qint32> tokens;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("\\w+")).globalMatch(sText);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        tokens.insert(qint32(match.capturedStart()), qint32(match.capturedLength()));
    }
    qint32 lLastPosition = -1;
    qint64 lLastSample = -1;
    int iReplaced = 0;
    for (const SynthWord& word : words) {
        // A position where no word starts yields -1, which is no word's length, so a shifted
        // position fails just as a wrong length does.
        QVERIFY2(tokens.value(word.lPosition, -1) == word.lLength,
                 qPrintable(QStringLiteral("%1,%2").arg(word.lPosition).arg(word.lLength)));
        // Strictly greater, so a replacement reported once for each of its spoken words would
        // fail. The sample positions below may be equal, but must not go back.
        QVERIFY(word.lPosition > lLastPosition);
        QVERIFY(word.lSample >= lLastSample);
        lLastPosition = word.lPosition;
        lLastSample = word.lSample;
        const QString sWord = sText.mid(word.lPosition, word.lLength);
        iReplaced += sWord == QLatin1String("WHO") || sWord == QLatin1String("NYC");
    }
    // Each paragraph holds "WHO" twice and "NYC" once, which makes 120 replaced words.
    QCOMPARE(iReplaced, 3 * 40);
    // The text has 51 words in each of 40 paragraphs, 2040 in all, so more than 1836 must be
    // reported. The multiplication comes before the division to keep the whole number exact.
    QVERIFY2(words.size() > size_t(tokens.size()) * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(words.size()).arg(tokens.size())));
    // The last word reported must be the last one of the text, which shows that words keep coming
    // to the end of the final piece.
    QCOMPARE(sText.mid(lLastPosition, 4), QStringLiteral("them"));
}

void tst_lexicon::recordingSaysTheReplacement_data()
{
    QTest::addColumn<QString>("voice");
    QTest::newRow("espeak-ng") << QString();
    QTest::newRow("Flite kal") << QStringLiteral("English (America) - Flite kal (male)");
}

void tst_lexicon::recordingSaysTheReplacement()
{
    QFETCH(QString, voice);
    ScopedConfigHome home;
    QTemporaryDir dir;
    clsSpeech speech;
    if (!voice.isEmpty())
        speech.setVoice(*speech.FindVoice(voice));
    const QString sText = QStringLiteral("Ask the WHO.");
    const QString sPlain = dir.filePath(QStringLiteral("plain.wav"));
    const QString sReplaced = dir.filePath(QStringLiteral("replaced.wav"));
    const QString sSame = dir.filePath(QStringLiteral("same.wav"));
    QVERIFY(recordText(speech, sText, sPlain));
    // The entry is written in small letters and still has to match "WHO" in the text.
    speech.setLexicon(entriesOf(QStringLiteral("who\tWorld Health Organization, the agency of the United Nations")));
    QVERIFY(recordText(speech, sText, sReplaced));
    // The lexicon is still set, but this text has no "who" as a whole word, so it is spoken as
    // written and gives the length to compare with.
    QVERIFY(recordText(speech, QStringLiteral("Ask the World Health Organization, the agency of the United Nations."), sSame));
    const double dPlain = readWave(sPlain).seconds();
    const double dReplaced = readWave(sReplaced).seconds();
    // A margin of 1.5 seconds is far more than small differences between two recordings, so it
    // shows that the long replacement was really spoken.
    QVERIFY2(dReplaced > dPlain + 1.5, qPrintable(QStringLiteral("%1 s against %2 s").arg(dReplaced).arg(dPlain)));
    // As long as the replacement written out (espeak-ng's output varies by a few samples).
    QVERIFY2(std::abs(dReplaced - readWave(sSame).seconds()) < 0.01,
             qPrintable(QStringLiteral("%1 s against %2 s").arg(dReplaced).arg(readWave(sSame).seconds())));
}

void tst_lexicon::verbatimSpeechIgnoresTheLexicon()
{
    // What "Say it" speaks goes past the lexicon: recorded with that flag, "zero" is "zero".
    ScopedConfigHome home;
    QTemporaryDir dir;
    SpVoice voice;
    voice.setLexicon(entriesOf(QStringLiteral("zero\tone two three four five six seven eight nine ten")));
    // Records one text into its own file and returns its length in seconds, or -1 if opening,
    // speaking or closing fails.
    const auto record = [&](const QString& sName, const QString& sText, int iFlags) {
        SpFileStream stream;
        stream.setFormatType(22);
        if (!stream.Open(dir.filePath(sName)))
            return -1.0;
        voice.setAudioOutputStream(&stream);
        // Created before Speak, so that the end of the stream is not missed.
        QSignalSpy ended(&voice, &SpVoice::FileStreamEnded);
        voice.Speak(sText, iFlags);
        const bool bEnded = ended.wait(60000);
        // Comes before the check for a timeout, so on both ways out the voice lets go of the
        // stream before that local object is destroyed.
        voice.setAudioOutputStream(nullptr);
        if (!bEnded)
            return -1.0;
        // The stream is closed before the file is read, so that the length is measured on the
        // finished file.
        return stream.Close() ? readWave(dir.filePath(sName)).seconds() : -1.0;
    };
    const double dVerbatim = record(QStringLiteral("verbatim.wav"), QStringLiteral("zero"), SpVoice::SVSFNoLexicon);
    const double dReplaced = record(QStringLiteral("replaced.wav"), QStringLiteral("zero"), 0);
    // With the lexicon emptied, the same call without a flag gives the plain length that both
    // earlier recordings are measured against.
    voice.setLexicon({});
    const double dPlain = record(QStringLiteral("plain.wav"), QStringLiteral("zero"), 0);
    // Needed before the comparison: if both recordings failed, -1 and -1 would count as equal
    // lengths.
    QVERIFY(dPlain > 0);
    QVERIFY2(std::abs(dVerbatim - dPlain) < 0.05, qPrintable(QStringLiteral("%1 s against %2 s").arg(dVerbatim).arg(dPlain)));
    QVERIFY2(dReplaced > dPlain + 2, qPrintable(QStringLiteral("%1 s against %2 s").arg(dReplaced).arg(dPlain)));
}

void tst_lexicon::fileLinesRoundTrip()
{
    QList<LexiconEntry> entries;
    // The values fill the entry in the order of its fields, so the three flags must be passed as
    // anywhere, case, regex.
    auto add = [&](const QString& sWritten, const QString& sSpoken, bool bAnywhere, bool bCase, bool bRegex,
                   const QString& sLanguage) {
        entries.append({sWritten, sSpoken, bAnywhere, bCase, bRegex, sLanguage});
    };
    add(QStringLiteral("SQL"), QStringLiteral("sequel"), false, false, false, QString());
    add(QStringLiteral("ph"), QStringLiteral("f"), true, true, false, QString());
    add(QStringLiteral("(\\d+)km"), QStringLiteral("\\1 kilometres"), true, false, true, QStringLiteral("en"));
    // These three are the delicate spellings for the file: a plain text and an expression that
    // start with the comment sign, and a text that starts with a backslash of its own. Each must
    // come back unchanged.
    add(QStringLiteral("#1"), QStringLiteral("number one"), false, false, false, QString());
    add(QStringLiteral("#(\\d)"), QStringLiteral("number \\1"), false, false, true, QString());
    add(QStringLiteral("\\o/"), QStringLiteral("hooray"), false, false, false, QString());
    add(QStringLiteral("Müller"), QString(), false, false, false, QStringLiteral("de-ch"));
    Lexicon lexicon;
    for (const LexiconEntry& entry : entries)
        lexicon.append(entry);
    const Lexicon back = Lexicon::fromUtf8(lexicon.toUtf8());
    QVERIFY(back.problems().isEmpty());
    QCOMPARE(back.entries(), entries);
    // Only flags that are set appear, in a fixed order, and the language comes last. An entry with
    // no special flags still gets "word", as the next check shows.
    QCOMPARE(Lexicon::entryLine(entries.at(2)), QByteArray("(\\d+)km\t\\1 kilometres\tanywhere,regex,lang=en"));
    QCOMPARE(Lexicon::entryLine(entries.at(0)), QByteArray("SQL\tsequel\tword"));
}

void tst_lexicon::unreadableLinesAreReportedAndKept()
{
    // The text opens with a byte order mark, which has to be skipped, or the comment would be
    // taken for an entry without a tab. The first two lines end in CR LF, the others in LF alone.
    const QByteArray text = "\xEF\xBB\xBF# names\r\n"
                            "SQL\tsequel\r\n"
                            "no tab here\n"
                            "a\tb\tword,loud\n"
                            "\n"
                            "(x\ty\tregex\n"
                            "bad \xFF byte\tz\n"
                            "a\tb\tc\td\n"
                            "x\ty\tword,anywhere\n"
                            "Haus\thouse\tlang=deutsch\n"
                            "ok\tfine\tcase\n";
    const Lexicon lexicon = Lexicon::fromUtf8(text);
    // Only the "SQL" and "ok" lines are entries. Indexes count entries and not file lines, so "ok"
    // has index 1.
    QCOMPARE(lexicon.count(), 2);
    QCOMPARE(lexicon.entry(1).sWritten, QStringLiteral("ok"));
    QVERIFY(lexicon.entry(1).bMatchCase);
    QStringList reported;
    for (const Lexicon::Problem& problem : lexicon.problems())
        reported << QStringLiteral("%1: %2").arg(problem.iLine).arg(problem.sReason);
    // The numbers count every line of the file from 1, comments and blank lines included. The
    // blank fifth line is no problem and is not reported.
    const QStringList expected{
        QStringLiteral("3: it has no tab between the written and the spoken text"),
        QStringLiteral("4: it has an unknown flag \"loud\""),
        QStringLiteral("6: the regular expression is not valid: missing closing parenthesis (at offset 2)"),
        QStringLiteral("7: it is not UTF-8 text"),
        QStringLiteral("8: it has more than three tab-separated fields"),
        QStringLiteral("9: it has both flags \"word\" and \"anywhere\""),
        QStringLiteral("10: \"deutsch\" is no language tag (such as \"en\" or \"de-ch\")"),
    };
    QCOMPARE(reported, expected);
}

void tst_lexicon::savingKeepsCommentsAndUnreadableLines()
{
    QTemporaryDir dir;
    // Neither folder exists yet, so save has to create both.
    const QString sPath = dir.filePath(QStringLiteral("deep/er/lexicon.tsv"));
    // The flags with spaces around the comma are still accepted, and saving must not tidy them up
    // while the entry is unchanged.
    const QByteArray text = "# kept comment\n"
                            "SQL\tsequel\tcase , word\n"
                            "broken line \xFF\n"
                            "NYC\tNew York City\n"
                            "\n"
                            "# tail\n";
    Lexicon lexicon = Lexicon::fromUtf8(text);
    QString sError;
    QVERIFY2(lexicon.save(sPath, sError), qPrintable(sError));
    // Untouched, the file stays byte for byte what it was (entry lines keep their own spelling).
    QCOMPARE(readBytes(sPath), text);

    // Index 1 is the "NYC" entry, since the broken line does not count as one.
    LexiconEntry changed = lexicon.entry(1);
    changed.sSpoken = QStringLiteral("New York");
    // Only a changed entry gets its line written anew, which is why "NYC" gains the flag "word" in
    // the result. This comes before the removal, because removing entry 0 moves "NYC" down to
    // index 0.
    lexicon.setEntry(1, changed);
    lexicon.remove({0});
    // A new entry goes to the very end, even after the closing comment.
    lexicon.append(plain(QStringLiteral("WHO"), QStringLiteral("World Health Organization")));
    QVERIFY2(lexicon.save(sPath, sError), qPrintable(sError));
    QCOMPARE(readBytes(sPath), QByteArray("# kept comment\n"
                                          "broken line \xFF\n"
                                          "NYC\tNew York\tword\n"
                                          "\n"
                                          "# tail\n"
                                          "WHO\tWorld Health Organization\tword\n"));
    // Hidden files are counted too, so a temporary file left behind by save would be noticed.
    QVERIFY(QDir(dir.path() + QStringLiteral("/deep/er")).entryList(QDir::Files | QDir::Hidden).size() == 1);
}

void tst_lexicon::missingFileIsAnEmptyLexicon()
{
    QTemporaryDir dir;
    Lexicon lexicon;
    // An entry is put in first to show that load replaces what was there, even when the file does
    // not exist.
    lexicon.append(plain(QStringLiteral("a"), QStringLiteral("b")));
    QString sError;
    // A missing file is no failure: load returns true and leaves the error text empty.
    QVERIFY(lexicon.load(dir.filePath(QStringLiteral("none.tsv")), sError));
    QCOMPARE(lexicon.count(), 0);
    QVERIFY(sError.isEmpty());
    // Must be set before defaultPath is asked, and stays set for the rest of the process.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    QCOMPARE(Lexicon::defaultPath(), dir.filePath(QStringLiteral("Parlavox/lexicon.tsv")));
}

void tst_lexicon::unreadableFileIsNeverReplaced()
{
    // Permission bits do not stop root from reading, so load would succeed and the test would
    // prove nothing.
    if (geteuid() == 0)
        QSKIP("root reads every file");
    QTemporaryDir dir;
    const QString sPath = dir.filePath(QStringLiteral("lexicon.tsv"));
    QFile file(sPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("SQL\tsequel\n");
    file.close();
    // The owner may write but not read. A plain overwrite would therefore be allowed, so the
    // refusal has to come from save itself.
    QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
    Lexicon lexicon;
    QString sError;
    QVERIFY(!lexicon.load(sPath, sError));
    QVERIFY(sError.contains(QStringLiteral("cannot be read")));
    // Gives save something to write that would destroy the user's entries if it went ahead.
    lexicon.append(plain(QStringLiteral("a"), QStringLiteral("b")));
    QVERIFY(!lexicon.save(sPath, sError));
    // Reading is allowed again so that the test can compare the bytes.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(readBytes(sPath), QByteArray("SQL\tsequel\n"));
}

void tst_lexicon::entryProblems_data()
{
    QTest::addColumn<LexiconEntry>("entry");
    // An empty text means that the entry is valid.
    QTest::addColumn<QString>("problem");

    QTest::newRow("fine") << plain(QStringLiteral("a"), QStringLiteral("b")) << QString();
    QTest::newRow("empty written text") << plain(QString(), QStringLiteral("b"))
                                        << QStringLiteral("The written text is empty.");
    // Tabs separate the fields and line breaks the entries, so a text holding either could not be
    // read back from the file.
    QTest::newRow("tab") << plain(QStringLiteral("a"), QStringLiteral("b\tc"))
                         << QStringLiteral("A text cannot hold a tab or a line break.");
    QTest::newRow("invalid expression")
        << plain(QStringLiteral("a[b"), QStringLiteral("b"), true)
        << QStringLiteral("The regular expression is not valid: missing terminating ] for character class (at offset 3).");
    // Without the regex flag the bracket is an ordinary character, so the text that failed in the
    // row above is valid here.
    QTest::newRow("the same text as plain text") << plain(QStringLiteral("a[b"), QStringLiteral("b")) << QString();
}

void tst_lexicon::entryProblems()
{
    QFETCH(LexiconEntry, entry);
    QFETCH(QString, problem);
    QCOMPARE(entry.problem(), problem);
}

// Runs the tests with a QCoreApplication, which gives the signal spies an event loop without
// needing a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(tst_lexicon)
#include "tst_lexicon.moc"
