/*
 * Checks the settings store, number and text conversions, file filters, file helpers and program
 * identity, one static function at a time, and also drives one real file dialog. Tests with a
 * matching _data function run once per row, fetching that row's columns by name. Tests that touch
 * settings first put a ScopedConfigHome on the stack, so what they write stays in that object's
 * folder and not in the user's own configuration. The dialog test works differently: its call
 * blocks until the dialog closes, so a timer started beforehand does the clicking and reading.
 */
#include "App.h"
#include "TestSupport.h"
#include "modAPI.h"
#include "modPrompt.h"
#include "modSettings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <QtTest>

// Qt Test finds the tests through the private slots and runs them in the order declared here. A
// slot whose name ends in _data is not run as a test of its own but supplies the rows for the slot
// without that ending.
class tst_platform : public QObject
{
    Q_OBJECT

private slots:
    void missingKeyGivesDefault();
    void valuesRoundTripExactly_data();
    void valuesRoundTripExactly();
    void handEditedValuesReadAsWritten();
    void storeFollowsXdgConfigHome();
    void everyLineEndReads_data();
    void everyLineEndReads();
    void leadingNumber_data();
    void leadingNumber();
    void roundHalfEven_data();
    void roundHalfEven();
    void booleanText();
    void nameFilters_data();
    void nameFilters();
    void programsFilterListsEveryProgram_data();
    void programsFilterListsEveryProgram();
    void fileExistsWantsAnOrdinaryFile();
    void identity();
};

void tst_platform::missingKeyGivesDefault()
{
    ScopedConfigHome home;
    QCOMPARE(modSettings::GetSetting("Parlavox", "Geometry", "MainLeft", "1000"), QString("1000"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Voice", "Voice"), QString());
    // Reading must have no side effect: asking for two absent keys, with and without a default,
    // may not create the settings file.
    QVERIFY(!QFile::exists(home.settingsFile()));
}

void tst_platform::valuesRoundTripExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "1000";
    QTest::newRow("comma") << "English (America, New York City)";
    QTest::newRow("comma list") << "a,b,c";
    // Quotes, commas, semicolons and equals signs can have a meaning of their own in an INI file,
    // so these rows show whether the writer escapes them and the reader undoes exactly that.
    QTest::newRow("quotes") << "say \"hi\"";
    QTest::newRow("leading quote") << "\"quoted\"";
    // Leading and trailing blanks are where a line-based reader usually trims, so this row and the
    // next fail if a value is written without protection.
    QTest::newRow("leading blanks") << "   -b32 -h";
    QTest::newRow("trailing blank") << "x ";
    QTest::newRow("backslashes") << "C:\\Program Files\\Lame\\lame.exe";
    QTest::newRow("equals and semicolon") << "a=b; c";
    // Both kinds of line break must come back unchanged. Written raw, "two" would become a line of
    // its own in the file and be lost from the value.
    QTest::newRow("line break") << "one\ntwo\r\n";
    // Saved as empty is not the same as missing: the test reads with "default" as the fallback,
    // and this row must still give an empty string.
    QTest::newRow("empty") << "";
    // The literal is split after \xa7 because a hex escape takes as many hex digits as follow, and
    // the "a" of "ais" is one. The last four bytes are one character beyond 16 bits, which QString
    // holds as two units.
    QTest::newRow("unicode") << QString::fromUtf8("Fran\xc3\xa7" "ais \xf0\x9f\x99\x82");
}

void tst_platform::valuesRoundTripExactly()
{
    QFETCH(QString, value);
    ScopedConfigHome home;
    modSettings::SaveSetting("Parlavox", "Voice", "Voice", value);
    // A second save, in another section, makes the store write again after the value under test. A
    // value that upset the file's structure would show up in one of the two reads below.
    modSettings::SaveSetting("Parlavox", "Encoder", "Other", "x");
    QCOMPARE(modSettings::GetSetting("Parlavox", "Voice", "Voice", "default"), value);
    QCOMPARE(modSettings::GetSetting("Parlavox", "Encoder", "Other"), QString("x"));
}

void tst_platform::handEditedValuesReadAsWritten()
{
    ScopedConfigHome home;
    // Opening a file for writing does not create its parent folders, so the folder must exist
    // before the open below.
    QDir().mkpath(home.path() + "/Parlavox");
    QFile file(home.settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written as a person would type it: commas and double hyphens without quotes, blanks around
    // one equals sign, a comment line. Each value must be read as the whole rest of its line, so
    // the comma in VoiceOptions may not turn it into a list.
    file.write("[Encoder]\nVoiceOptions=-b32 -h -mm, --resample 16\n"
               "Quality = 2.5\n; a comment\n[Voice]\nVoice=English (America, New York City)\n");
    // Closing flushes the buffered text to disk; before that the settings reader could find an
    // empty file.
    file.close();
    QCOMPARE(modSettings::GetSetting("Parlavox", "Encoder", "VoiceOptions"), QString("-b32 -h -mm, --resample 16"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Encoder", "Quality"), QString("2.5"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Voice", "Voice"), QString("English (America, New York City)"));

    // Writing another key keeps the hand-edited ones as they were.
    modSettings::SaveSetting("Parlavox", "Voice", "Rate", "3");
    QCOMPARE(modSettings::GetSetting("Parlavox", "Encoder", "VoiceOptions"), QString("-b32 -h -mm, --resample 16"));
}

void tst_platform::storeFollowsXdgConfigHome()
{
    ScopedConfigHome home;
    modSettings::SaveSetting("Parlavox", "Settings", "RotateVoices", "True");
    // Ties the program's own idea of the path to the folder set up for the test. The raw text is
    // then searched, so a matching pair of reader and writer that used another layout would still
    // fail.
    QCOMPARE(modSettings::SettingsFile("Parlavox"), home.settingsFile());
    const QByteArray text = readBytes(home.settingsFile());
    QVERIFY2(text.contains("[Settings]") && text.contains("RotateVoices=True"), text.constData());
}

void tst_platform::everyLineEndReads_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    // A lone CR is the hard case: a reader that splits at LF sees the whole file as a single line
    // and finds no key.
    QTest::newRow("CR") << QByteArray("\r");
}

// A settings file saved by an editor with other line ends reads key by key; writing a key keeps
// the other keys (comments are not kept: the file is written anew from its keys).
void tst_platform::everyLineEndReads()
{
    QFETCH(QByteArray, lineEnd);
    ScopedConfigHome home;
    QDir().mkpath(home.path() + "/Parlavox");
    QFile file(home.settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The empty element becomes a blank line between the sections, and the comment line stands
    // between two keys, so both must be skipped without ending the section.
    const QList<QByteArray> lines = {"[Encoder]", "Quality=2", "; a comment", "KeepWave=True", "",
                                     "[Voice]",   "Rate=3",    "Voice=English (Great Britain)"};
    // join puts the line end between the elements, and the extra one ends the last line, so the
    // whole file uses one style.
    file.write(lines.join(lineEnd) + lineEnd);
    file.close();
    QCOMPARE(modSettings::GetSetting("Parlavox", "Encoder", "Quality"), QString("2"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Encoder", "KeepWave"), QString("True"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Voice", "Rate"), QString("3"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Voice", "Voice"), QString("English (Great Britain)"));

    // One save changes a key that is there and the next adds a key to the same section. The reads
    // after them cover both, a neighbour in that section and a key of the other section.
    modSettings::SaveSetting("Parlavox", "Encoder", "Quality", "3");
    modSettings::SaveSetting("Parlavox", "Encoder", "Enabled", "True");
    QCOMPARE(modSettings::GetSetting("Parlavox", "Encoder", "Quality"), QString("3"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Encoder", "Enabled"), QString("True"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Encoder", "KeepWave"), QString("True"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Voice", "Voice"), QString("English (Great Britain)"));
}

void tst_platform::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::newRow("integer") << "22" << 22.0;
    QTest::newRow("negative") << "-3" << -3.0;
    QTest::newRow("plus") << "+7" << 7.0;
    QTest::newRow("fraction") << "2.5" << 2.5;
    QTest::newRow("leading blanks") << "  12" << 12.0;
    QTest::newRow("trailing text") << "35abc" << 35.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    // An "e" without digits after it is not an exponent, so the number ends before it: "4e" gives
    // 4, while "1e3" above gives 1000.
    QTest::newRow("dangling exponent") << "4e" << 4.0;
    QTest::newRow("point only") << ".5" << 0.5;
    QTest::newRow("no number") << "abc" << 0.0;
    // With no digit at all the result is 0, whether the text is a bare sign, letters or empty;
    // there is no separate sign of failure.
    QTest::newRow("sign only") << "-" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
}

void tst_platform::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, number);
    QCOMPARE(modSettings::LeadingNumber(text), number);
}

void tst_platform::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("rounded");
    // Exact halves go to the even neighbour: 2.5 lies between 2 and 3 and gives 2, 3.5 lies
    // between 3 and 4 and gives 4. Rounding halves upwards would give 3 for the first.
    QTest::newRow("2.5") << 2.5 << qint64(2);
    QTest::newRow("3.5") << 3.5 << qint64(4);
    QTest::newRow("-2.5") << -2.5 << qint64(-2);
    QTest::newRow("2.6") << 2.6 << qint64(3);
    QTest::newRow("0.4") << 0.4 << qint64(0);
    // 1e30 does not fit in 64 bits, and converting such a double straight to an integer is
    // undefined in C++. The result is held at a limit just below the largest qint64, about
    // 9.22e18.
    QTest::newRow("huge stays in range") << 1e30 << qint64(9200000000000000000LL);
}

void tst_platform::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(qint64, rounded);
    QCOMPARE(modSettings::RoundHalfEven(value), rounded);
}

void tst_platform::booleanText()
{
    QCOMPARE(modSettings::BoolText(true), QString("True"));
    QCOMPARE(modSettings::BoolText(false), QString("False"));
    QVERIFY(modSettings::IsTrueText("True"));
    // The match is exact in case and length, so a hand-typed "true", "1" or a trailing blank
    // counts as false.
    QVERIFY(!modSettings::IsTrueText("true"));
    QVERIFY(!modSettings::IsTrueText("True "));
    QVERIFY(!modSettings::IsTrueText("1"));
    // Whole numbers carry no decimal point and fractions use a point. 412.5 is exact in binary, so
    // no stray digits can come from the float.
    QCOMPARE(modSettings::NumberText(1000.0f), QString("1000"));
    QCOMPARE(modSettings::NumberText(412.5f), QString("412.5"));
}

void tst_platform::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("qt");
    // The input is a list of caption and pattern pairs, all separated by bars. "*.*" turns into
    // "*", since as a wildcard it would match only names that contain a dot and so hide most Linux
    // programs.
    QTest::newRow("text") << "Text Files (*.txt)|*.txt|All Files (*.*)|*.*"
                          << QStringList{"Text Files (*.txt)", "All Files (*)"};
    QTest::newRow("mp3") << "MP3 Files (*.mp3)|*.mp3|All Files (*.*)|*.*"
                         << QStringList{"MP3 Files (*.mp3)", "All Files (*)"};
    // Patterns parted by semicolons must be parted by blanks for Qt. They replace the ones in the
    // caption's brackets, so the brackets do not appear twice.
    QTest::newRow("several patterns") << "Sound (*.wav;*.mp3)|*.wav;*.mp3"
                                      << QStringList{"Sound (*.wav *.mp3)"};
    // Qt takes the patterns from the brackets, so a caption that has none gets them appended:
    // "Programs" with "*" gives "Programs (*)".
    QTest::newRow("caption without patterns") << "Programs|*" << QStringList{"Programs (*)"};
}

void tst_platform::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, qt);
    QCOMPARE(Prompt::toNameFilters(filter), qt);
}

void tst_platform::programsFilterListsEveryProgram_data()
{
    QTest::addColumn<QString>("inBox");
    QTest::newRow("empty box") << QString();
    QTest::newRow("a program in the box") << "prog07";
}

// The real dialog, as the encoder's Browse shows it: every executable regular file of the folder is
// listed under "Programs"; a program already named only preselects itself.
void tst_platform::programsFilterListsEveryProgram()
{
    QFETCH(QString, inBox);
    QTemporaryDir dir;
    QStringList programs;
    for (int i = 1; i <= 15; ++i) {
        // The number is padded to two digits, prog01 to prog15, so the order of creation is also
        // the text order in which the listing is compared.
        const QString name = QString("prog%1").arg(i, 2, 10, QChar('0'));
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // The execute bits are added to the permissions the file already has. They are what sets
        // these files apart from notes.txt below, which is created the same way without them.
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));
        programs << name;
    }
    QFile notes(dir.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    // A folder is expected in both listings, since the user must be able to move through folders
    // whatever the filter.
    QVERIFY(QDir(dir.path()).mkdir("folder"));

    Prompt::FileRequest request;
    request.mode = Prompt::FileRequest::OpenOne;
    request.title = "MP3 Encoder";
    request.nameFilters = QStringList{"Programs (*)", "All Files (*)"};
    request.executablesOnly = true;
    // An empty box opens the folder itself. Otherwise the path names a file inside it, which
    // should fill the name field without narrowing the list.
    request.initialPath = inBox.isEmpty() ? dir.path() : dir.filePath(inBox);

    // listed holds the latest listing seen, programsListed the settled one under the first filter,
    // and typed the name field at that moment. The timer below fills them while the dialog is
    // open.
    QStringList listed, programsListed;
    QString typed;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(20);
    // chooseFiles blocks in the dialog's own event loop, where this timer still fires. The
    // captured locals are safe to use by reference because the timer is declared after them and is
    // destroyed first.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // These are the object names inside Qt's own dialog, which also explains the name looked
        // up for the filter box further down.
        auto* view = dialog->findChild<QListView*>("listView");
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!view || !edit)
            return;
        // The folder is read in the background: wait until its listing settles.
        QStringList now;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            now << view->model()->index(row, 0, root).data().toString();
        // Sorting makes the comparison with the previous tick independent of the order in which
        // the view shows its rows.
        now.sort();
        // Settled means the same non-empty listing on two ticks running and more than 500 ms on
        // the clock. The first time this records the programs and changes the filter; the second
        // time it closes the dialog.
        if (now == listed && !now.isEmpty() && waited.elapsed() > 500) {
            if (programsListed.isEmpty()) {
                programsListed = now;
                typed = edit->text();
                // The second filter, chosen as the user does, lists every file again.
                if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
                    QTest::keyClick(types, Qt::Key_Down);
                // The clock starts again so that the old listing, still in the view just after the
                // key press, is not taken for the result of the second filter.
                waited.restart();
            } else {
                dialog->reject();
            }
            return;
        }
        listed = now;
        // A listing that keeps changing or stays empty ends here after ten seconds. The dialog
        // closes and the comparisons below fail, instead of the test hanging.
        if (waited.elapsed() > 10000)
            dialog->reject();
    });
    poll.start();
    // The dialog is left by rejecting it, so no path comes back, not even the preselected one.
    QVERIFY(Prompt::chooseFiles(request).isEmpty());
    QCOMPARE(programsListed, QStringList{"folder"} + programs);
    // The name field shows the bare file name, "prog07" and not its full path, and stays empty
    // when only a folder was given.
    QCOMPARE(typed, inBox);
    // The outer brackets are needed: the comma inside the braces would otherwise split the macro's
    // arguments.
    QCOMPARE(listed, (QStringList{"folder", "notes.txt"} + programs));
}

void tst_platform::fileExistsWantsAnOrdinaryFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a b.txt");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(modAPI::FileExists(file));
    QVERIFY(!modAPI::FileExists(dir.path()));
    QVERIFY(!modAPI::FileExists(dir.filePath("missing")));
    QVERIFY(!modAPI::FileExists(QString()));
    // A symbolic link to something missing is a directory entry, yet there is no file behind it,
    // so it must not count as existing.
    QVERIFY(QFile::link(dir.filePath("missing"), dir.filePath("dangling")));
    QVERIFY(!modAPI::FileExists(dir.filePath("dangling")));
    QVERIFY(modAPI::DeleteFile(file));
    QVERIFY(!QFile::exists(file));
    QVERIFY(modAPI::DeleteFile(file)); // already gone counts as deleted
}

void tst_platform::identity()
{
    QCOMPARE(App::Title(), QString("Parlavox"));
    // The three parts are compared as one string, so a new version number has to be changed here
    // as well.
    QCOMPARE(QString("%1.%2.%3").arg(App::Major()).arg(App::Minor()).arg(App::Revision()), QString("1.2.54"));
    QVERIFY(App::LegalCopyright().contains("Copyright"));
    QCOMPARE(App::Path(), QCoreApplication::applicationDirPath());
}

// Supplies main(), which creates the application object and runs the slots. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(tst_platform)
#include "tst_platform.moc"
