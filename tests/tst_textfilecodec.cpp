/*
 * Feeds byte strings to a TextFileCodec and checks the text it decodes, the format it detects and
 * the bytes it encodes again. Decoding stores the encoding, the BOM flag and the line break in the
 * codec, and encoding reads them back, so the order of calls on one codec matters. The
 * table-driven tests build a fresh codec for each row, so no row depends on another.
 */
#include "TextFileCodec.h"

#include <QtTest>

// The text file codec on its own: no widget, no file, only bytes and text.
class tst_TextFileCodec : public QObject
{
    Q_OBJECT

private slots:
    void newDocumentFormat();
    // QtTest pairs a slot with its rows by the _data suffix, so the two names must change
    // together.
    void roundTrip_data();
    void roundTrip();
    void mixedLineEndings_data();
    void mixedLineEndings();
    void editedTextKeepsItsFormat();
    void legacyTextTakesUnknownCharacters();
    void startsAsBinary_data();
    void startsAsBinary();
};

using Encoding = TextFileCodec::Encoding;
using LineBreak = TextFileCodec::LineBreak;

void tst_TextFileCodec::newDocumentFormat()
{
    // Nothing is decoded first, so these are the values a codec has from its construction.
    TextFileCodec codec;
    QCOMPARE(codec.encoding(), Encoding::Utf8);
    QCOMPARE(codec.hasBom(), false);
    QCOMPARE(codec.lineBreak(), LineBreak::Lf);
    QCOMPARE(codec.encode(QStringLiteral("\u00E9t\u00E9\n\u20AC\n")),
             QByteArray("\xC3\xA9t\xC3\xA9\n\xE2\x82\xAC\n"));
}

void tst_TextFileCodec::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<bool>("bom");
    QTest::addColumn<LineBreak>("lineBreak");

    QTest::newRow("empty") << QByteArray() << QString() << Encoding::Utf8 << false << LineBreak::Lf;
    QTest::newRow("UTF-8") << QByteArray("h\xC3\xA9llo\nw\xC3\xB6rld \xF0\x9F\x98\x80\n")
                           << QStringLiteral("héllo\nwörld \U0001F600\n") << Encoding::Utf8 << false
                           << LineBreak::Lf;
    // The literal is split after the BOM because a hex escape takes in every hex digit that
    // follows: "\xBFcaf" would be one escape, not four characters.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF"
                                                  "caf\xC3\xA9\r\n")
                                    << QStringLiteral("café\n") << Encoding::Utf8 << true << LineBreak::CrLf;
    // The text is empty, so only the stored BOM flag can bring the three bytes back.
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << QString() << Encoding::Utf8 << true
                              << LineBreak::Lf;
    // Only the first BOM is a mark. The second stays in the text as U+FEFF, or saving would lose
    // three bytes.
    QTest::newRow("BOM twice") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QStringLiteral("\uFEFFx")
                               << Encoding::Utf8 << true << LineBreak::Lf;
    // U+2028 must stay itself: it neither turns into a line feed nor counts as a line break.
    QTest::newRow("no-break space, line separator")
        << QByteArray("a\xC2\xA0"
                      "b\xE2\x80\xA8"
                      "c")
        << QStringLiteral("a\u00A0b\u2028c") << Encoding::Utf8 << false << LineBreak::Lf;
    // The length is given because the bytes contain zeros, where a plain C string would end. The
    // last four bytes, 3D D8 00 DE, are the units D83D DE00, the surrogate pair of U+1F600.
    QTest::newRow("UTF-16 LE with BOM") << QByteArray("\xFF\xFEh\0i\0\r\0\n\0=\xD8\0\xDE", 14)
                                        << QStringLiteral("hi\n\U0001F600") << Encoding::Utf16LE << true
                                        << LineBreak::CrLf;
    QTest::newRow("UTF-16 BE with BOM") << QByteArray("\xFE\xFF\0h\0\xE9\0\r", 8)
                                        << QStringLiteral("h\u00E9\n") << Encoding::Utf16BE << true
                                        << LineBreak::Cr;
    // E9 opens a three-byte sequence in UTF-8, but a space follows, so the bytes are not valid
    // UTF-8 and are read as Windows-1252.
    QTest::newRow("legacy Windows-1252")
        << QByteArray("caf\xE9 \x93quoted\x94 \x80 5\n") << QStringLiteral("café “quoted” € 5\n")
        << Encoding::Windows1252 << false << LineBreak::Lf;
    // Windows-1252 assigns no character to these five bytes. Each becomes the control character of
    // the same number, so that encoding can restore it.
    QTest::newRow("undefined Windows-1252 bytes")
        << QByteArray("\x81\x8D\x8F\x90\x9D") << QStringLiteral("\u0081\u008D\u008F\u0090\u009D")
        << Encoding::Windows1252 << false << LineBreak::Lf;
    QTest::newRow("UTF-8 cut in a sequence") << QByteArray("ab\xC3") << QStringLiteral("abÃ")
                                             << Encoding::Windows1252 << false << LineBreak::Lf;
    // With FF behind it the BOM no longer counts: its bytes become three ordinary characters, and
    // the flag stays false so that they are not written twice.
    QTest::newRow("UTF-8 BOM, rest not UTF-8") << QByteArray("\xEF\xBB\xBF\xFF") << QStringLiteral("ï»¿ÿ")
                                               << Encoding::Windows1252 << false << LineBreak::Lf;
    // Three bytes after the mark cannot be whole 16-bit units, so all five are read as
    // Windows-1252.
    QTest::newRow("UTF-16 BOM, odd length") << QByteArray("\xFF\xFE"
                                                          "ABC")
                                            << QStringLiteral("ÿþABC") << Encoding::Windows1252 << false
                                            << LineBreak::Lf;
    QTest::newRow("CR LF, no final line break") << QByteArray("one\r\ntwo") << QStringLiteral("one\ntwo")
                                                << Encoding::Utf8 << false << LineBreak::CrLf;
    QTest::newRow("CR only") << QByteArray("one\rtwo\r") << QStringLiteral("one\ntwo\n") << Encoding::Utf8
                             << false << LineBreak::Cr;
}

void tst_TextFileCodec::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(Encoding, encoding);
    QFETCH(bool, bom);
    QFETCH(LineBreak, lineBreak);

    TextFileCodec codec;
    QCOMPARE(codec.decode(bytes), text);
    QCOMPARE(codec.encoding(), encoding);
    QCOMPARE(codec.hasBom(), bom);
    QCOMPARE(codec.lineBreak(), lineBreak);
    QCOMPARE(codec.encode(text), bytes);
    // Encoding can itself change the encoding, so it is checked again: text that came from the
    // bytes must not cause a switch.
    QCOMPARE(codec.encoding(), encoding);
}

void tst_TextFileCodec::mixedLineEndings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("mostly CR LF") << QByteArray("a\r\nb\r\nc\nd") << QStringLiteral("a\nb\nc\nd")
                                  << QByteArray("a\r\nb\r\nc\r\nd");
    // A CR LF pair counts once, as its own kind: here two LF stand against one CR LF and one CR.
    QTest::newRow("mostly LF") << QByteArray("a\nb\nc\r\nd\re") << QStringLiteral("a\nb\nc\nd\ne")
                               << QByteArray("a\nb\nc\nd\ne");
    QTest::newRow("mostly CR") << QByteArray("a\rb\rc\r\nd") << QStringLiteral("a\nb\nc\nd")
                               << QByteArray("a\rb\rc\rd");
    QTest::newRow("tie goes to LF") << QByteArray("a\r\nb\n") << QStringLiteral("a\nb\n")
                                    << QByteArray("a\nb\n");
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb\n") << QStringLiteral("a\n\nb\n")
                                         << QByteArray("a\n\nb\n");
}

void tst_TextFileCodec::mixedLineEndings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    TextFileCodec codec;
    QCOMPARE(codec.decode(bytes), text);
    // Saving does not restore the mixture: every break takes the commonest kind.
    QCOMPARE(codec.encode(text), saved);
}

void tst_TextFileCodec::editedTextKeepsItsFormat()
{
    TextFileCodec codec;
    QCOMPARE(codec.decode(QByteArray("\xFF\xFE"
                                     "a\0\r\0\n\0",
                                     8)),
             QStringLiteral("a\n"));
    // The added break is written as CR LF too. The sixteen bytes are the BOM and seven units of
    // two bytes.
    QCOMPARE(codec.encode(QStringLiteral("a\nb\n\u00E9")), QByteArray("\xFF\xFE"
                                                                      "a\0\r\0\n\0b\0\r\0\n\0\xE9\0",
                                                                      16));
}

void tst_TextFileCodec::legacyTextTakesUnknownCharacters()
{
    // A character that Windows-1252 lacks is not dropped: the bytes become UTF-8, and stay so.
    TextFileCodec codec;
    QCOMPARE(codec.decode("caf\xE9\r\n"), QStringLiteral("café\n"));
    // One Omega moves the whole text to UTF-8, so the é that was E9 is now C3 A9. The CR LF stays.
    QCOMPARE(codec.encode(QStringLiteral("café\n\u03A9")), QByteArray("caf\xC3\xA9\r\n\xCE\xA9"));
    QCOMPARE(codec.encoding(), Encoding::Utf8);
    QCOMPARE(codec.hasBom(), false);
    // Windows-1252 could hold this text, but the call above has changed the codec's stored
    // encoding.
    QCOMPARE(codec.encode(QStringLiteral("café")), QByteArray("caf\xC3\xA9"));
}

void tst_TextFileCodec::startsAsBinary_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("binary");
    QTest::newRow("text") << QByteArray("plain text\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("zero byte") << QByteArray("ab\0cd", 5) << true;
    QTest::newRow("UTF-8 BOM, zero byte") << QByteArray("\xEF\xBB\xBF"
                                                                "a\0",
                                                                5) << true;
    // The zeros here are the high halves of ASCII units, so a zero byte alone proves nothing after
    // a UTF-16 BOM.
    QTest::newRow("UTF-16 LE text") << QByteArray("\xFF\xFEh\0i\0", 6) << false;
    QTest::newRow("UTF-16 BE text") << QByteArray("\xFE\xFF\0h\0i", 6) << false;
    QTest::newRow("UTF-16 LE, zero unit") << QByteArray("\xFF\xFEh\0\0\0", 6) << true;
    // This mark begins with the UTF-16 LE one. Read that way, the next unit is 0000, a NUL, which
    // makes it binary.
    QTest::newRow("UTF-32 LE BOM") << QByteArray("\xFF\xFE\0\0h\0\0\0", 8) << true;
    // Zero bytes across two units are no NUL in UTF-16: the decoded text decides.
    QTest::newRow("UTF-16 LE, zeros across units") << QByteArray("\xFF\xFE\x01\0\0\x01", 6) << false;
}

void tst_TextFileCodec::startsAsBinary()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, binary);
    QCOMPARE(TextFileCodec::startsAsBinary(head), binary);
    // Never sooner than the decoded text: what starts as binary decodes with a NUL.
    if (binary)
        QVERIFY(TextFileCodec().decode(head).contains(QChar(u'\0')));
}

QTEST_GUILESS_MAIN(tst_TextFileCodec)
#include "tst_textfilecodec.moc"
