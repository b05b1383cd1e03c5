/*
 * Drives the Options and Pronunciation dialogs of a real main window with simulated keys and
 * clicks, then checks what has reached the speech engine, the encoder, the window, the settings
 * store and the lexicon file. The test slots share one fixture: init builds a fresh main window on
 * its own settings and data folders, and cleanup takes it down again. Most tests set values on the
 * engine first, open a dialog without blocking, edit it and press OK. The tests of the menu
 * commands instead post a timer that works the modal dialog from inside its own event loop.
 * Message and file boxes are answered by a script, so nothing waits for a person.
 */
#include "App.h"
#include "TestSupport.h"
#include "clsEncoder.h"
#include "clsSpeech.h"
#include "LexiconModel.h"
#include "frmOptions.h"
#include "frmParlavox.h"
#include "frmPronunciation.h"
#include "modSettings.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QPointer>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Sends a key as the user types it: to the focused control, else to the window.
void key(QWidget* window, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The focus can be nowhere or in another window, for instance just after a dialog closed.
    // Passing a child widget as the window also works: its window() is the dialog, not the child,
    // so the comparison fails and the key goes straight to that child.
    // audiobookTabAppliesAndPersists sends its Down keys to the lists that way.
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == window ? target : window, k, modifiers);
}

// Makes a window the active one, as the user's click on it would; false when it did not become so.
bool activate(QWidget* window)
{
    // Activation is a request to the window system and takes effect later, so the result has to be
    // waited for while events are processed. Keys sent before that would find no focused widget in
    // the window.
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// Picks a list entry in the open list, as a user does: a pick even when the entry was selected.
void pick(QComboBox* combo, int iIndex)
{
    // Home first makes the walk independent of the entry selected before: index 4 is Home, four
    // times Down, then Return. The keys go to the popup's view, since the open list and not the
    // combo box handles them.
    combo->setFocus(Qt::TabFocusReason);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < iIndex; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
}

// Clicks a check box or option button on its indicator, where a user aims, whatever the box's width.
void click(QAbstractButton* button)
{
    // A click without a position lands in the middle of the widget, and in a wide check box that
    // can be to the right of its text, where a press does not toggle it. Half the height from the
    // left and top edges hits the indicator: (10, 10) for a box 20 pixels high.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                      QPoint(button->height() / 2, button->height() / 2));
}

} // namespace

// Qt Test runs the private slots as tests and calls init and cleanup around each run. A slot
// ending in _data fills a table for the slot of the same name, which then runs once per row with a
// fresh fixture, so rows cannot depend on one another.
class tst_options : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formAndControls();
    void formatList_data();
    void formatList();
    void opensWithTheCurrentSettings();
    void okUntouchedWritesNothing();
    void rateMovedAwayAndBackWritesEverything();
    void closingWithoutOkAppliesNothing_data();
    void closingWithoutOkAppliesNothing();
    void voiceListTypeAhead();
    void userEditsMarkChanged_data();
    void userEditsMarkChanged();
    void refusedOkKeepsTheSpeechTabOnly_data();
    void refusedOkKeepsTheSpeechTabOnly();
    void existingEncoderIsApplied();
    void uncheckedMp3KeepsTheOldPath();
    void ctrlPageKeys_data();
    void ctrlPageKeys();
    void focusAfterTabSwitch_data();
    void focusAfterTabSwitch();
    void tabOrder();
    void accessKeys_data();
    void accessKeys();
    void storedFormatAndQuality_data();
    void storedFormatAndQuality();
    void formatPickSuggestsQuality_data();
    void formatPickSuggestsQuality();
    void mp3CheckBoxDrivesDependentControls();
    void storedValuesOutsideTheSliders_data();
    void storedValuesOutsideTheSliders();
    void browse_data();
    void browse();
    void optionsCommandAppliesAndPersists();
    void audiobookTabAppliesAndPersists();
    void chapterSettingsApplyAndPersist();

    void pronunciationCommandEditsInPlaceAndSaves();
    void pronunciationRefusesInvalidEntries_data();
    void pronunciationRefusesInvalidEntries();
    void pronunciationFilterAndRemove();
    void pronunciationImportAndExport();
    void pronunciationSayItSpeaksTheReplacement();
    void pronunciationCancelChangesNothing();
    void unreadableLexiconLinesAreReportedAtStart();

private:
    // Opens the Pronunciation dialog on the lexicon file of a data folder of the test's own.
    bool openPronunciation();
    // The Parlavox folder is looked up below XDG_DATA_HOME, which init points at m_data. The test
    // and the program therefore read and write the same file.
    QString lexiconPath() const { return m_data.filePath(QStringLiteral("Parlavox/lexicon.tsv")); }
    // Call it before the lexicon is loaded, that is before openPronunciation or before a new main
    // window is made. Text written later is not seen by a dialog that is already open.
    void writeLexicon(const QByteArray& text) const;
    // Needs m_pronunciation to be set, either by openPronunciation or by a test that lends it the
    // modal dialog for a while.
    QTableView* grid() const { return m_pronunciation->findChild<QTableView*>(QStringLiteral("grdEntries")); }
    QPushButton* button(const char* sName) const { return m_pronunciation->findChild<QPushButton*>(QLatin1String(sName)); }
    // Types sText into the cell (row, column) of the table's current view, as the user edits it in place.
    void typeInto(int iRow, int iColumn, const QString& sText);

    // Opens a fresh dialog on the main window's engine and encoder, as the Options command does,
    // but without blocking; false when it did not become the active window.
    bool openDialog();
    // Finds a control by object name and type, on hidden tabs too. The result is null when the
    // name is unknown or the widget is not a T, and many callers dereference it at once, so
    // renaming a control in the dialog means renaming it here. With T as QWidget any kind of
    // control matches.
    template <typename T> T* control(const char* sName) const
    {
        return m_dialog->findChild<T*>(QLatin1String(sName));
    }
    QTabWidget* tabs() const { return control<QTabWidget>("sstOptions"); }
    clsSpeech* speech() const { return m_main->SpeechEngine(); }
    clsEncoder* encoder() const { return m_main->EncoderEngine(); }
    // A voice other than the current one, by index.
    int otherVoiceIndex() const;

    // Holds the settings of the running test apart from the user's own. It has to outlive m_main,
    // because the engine writes its settings while the main window is being destroyed.
    std::unique_ptr<ScopedConfigHome> m_home;
    // Records the message and file boxes the program asks for, in messages and files, and answers
    // file boxes from the fileAnswers queue. With nothing queued a file box counts as cancelled,
    // which browse relies on.
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<frmParlavox> m_main;
    // Works on the engine and encoder owned through m_main, so it has to be gone before m_main is.
    // Tests that restart the main window reset it themselves first.
    std::unique_ptr<frmOptions> m_dialog;
    std::unique_ptr<frmPronunciation> m_pronunciation;
    // One folder for the whole run, not one per test. What a test leaves in it is still there for
    // the next, which is why init removes the lexicon file.
    QTemporaryDir m_data;
};

// The order matters. The data folder, the settings folder and the scripted prompts must stand
// before the main window is made, because its start already reads the lexicon and the settings and
// may report unreadable lexicon lines in a message.
void tst_options::init()
{
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    // Without this the entries saved by an earlier test would be loaded at this start. When there
    // is no file the call just returns false, which is fine.
    QFile::remove(lexiconPath());
    m_home = std::make_unique<ScopedConfigHome>();
    m_prompts = std::make_unique<ScriptedPrompts>();
    m_main = makeMainWindow();
}

// Takes the fixture down in the reverse order of use and also runs after a failed test. The
// dialogs go before the main window whose engine they use, and the main window goes before the
// prompts and the settings folder, which it may still need while it writes its settings. Resetting
// an empty pointer does nothing, so tests may have released some of these already.
void tst_options::cleanup()
{
    m_pronunciation.reset();
    m_dialog.reset();
    m_main.reset();
    m_prompts.reset();
    m_home.reset();
}

// The dialog shows the values in force at this moment. Tests set up the engine, encoder and main
// window before the call; what they change afterwards does not reach the controls, and several
// tests use exactly that. On a second call the new dialog is built before the assignment destroys
// the old one.
bool tst_options::openDialog()
{
    m_dialog = std::make_unique<frmOptions>(m_main.get());
    m_dialog->setSpeechEngine(speech());
    m_dialog->setEncoderEngine(encoder());
    m_dialog->setRecordingFlags(m_main.get());
    // Shown with show and not run with exec, so the test goes on at once and can drive the dialog
    // step by step.
    m_dialog->show();
    return activate(m_dialog.get());
}

// Searches from the end, so the last voice with a different description is found: with three
// voices it gives 2 when voice 0 is current and 1 when voice 2 is. Without a current voice it
// gives the last index, and -1 when no description differs. Callers first make sure that there is
// more than one voice.
int tst_options::otherVoiceIndex() const
{
    const SpObjectTokens voices = speech()->Voices();
    const auto current = speech()->Voice();
    for (int i = voices.size() - 1; i >= 0; --i) {
        if (!current || voices.at(i).Description != current->Description)
            return i;
    }
    return -1;
}

// Checks the dialog as it first appears: window frame, size, tabs, captions, buddies, ranges and
// accessible names. The other tests find the controls by these names and reach them by these
// access keys, so a failure here often explains failures further down.
void tst_options::formAndControls()
{
    QVERIFY(openDialog());
    QCOMPARE(m_dialog->windowTitle(), QString("Options"));
    QVERIFY(!(m_dialog->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(m_dialog->windowFlags() & Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(m_dialog->minimumSize(), m_dialog->maximumSize());
    const QScreen* screen = m_dialog->screen();
    // The sizes are given in units of 1/1440 inch and converted with the screen's own resolution.
    // At 96 dots per inch 6150 becomes 410 pixels and 4950 becomes 330. They are lower limits, so
    // a larger font or another style may make the dialog bigger.
    QVERIFY(m_dialog->width() >= qRound(6150 * screen->logicalDotsPerInchX() / 1440.0));
    QVERIFY(m_dialog->height() >= qRound(4950 * screen->logicalDotsPerInchY() / 1440.0));

    QTabWidget* sst = tabs();
    QVERIFY(sst);
    // The three tabs keep their places; the audiobook settings come last.
    QCOMPARE(sst->count(), 4);
    // Captions are compared with their ampersands, so the access keys Alt+S, Alt+E, Alt+U and
    // Alt+A that other tests press are fixed here as well.
    QCOMPARE(sst->tabText(0), QString("&Speech"));
    QCOMPARE(sst->tabText(1), QString("R&ecording"));
    QCOMPARE(sst->tabText(2), QString("O&utput"));
    QCOMPARE(sst->tabText(3), QString("&Audiobook"));
    QCOMPARE(sst->currentIndex(), 0);

    const QList<QPair<const char*, QString>> captions = {
        {"lblVoices", "&Voice"},
        {"lblOutputs", "&Output"},
        {"lblRate", "&Rate"},
        {"lblSlow", "Slow"},
        {"lblFast", "Fast"},
        {"lblPitch", "P&itch"},
        {"lblLow", "Low"},
        {"lblHigh", "High"},
        {"chkPunctuation", "Speak &Punctuation"},
        {"chkRecordName", "Record Document Name with &Text"},
        {"chkRotateVoices", "Rotate Voices for Record A&ll"},
        {"chkRecordClose", "&Close Window After Recording"},
        {"lblFormats", "Wave &File Format"},
        {"chkConvertMP3", "Convert output to &MP3 files..."},
        {"chkKeepWave", "Keep original &WAV file..."},
        {"lblEncoder", "MP3 E&ncoder"},
        {"cmdBrowseEncoder", "&Browse..."},
        {"optQuality0", "Phone (16 kbps)"},
        {"optQuality1", "AM Radio (32 kbps)"},
        {"optQuality2", "FM Radio (64 kbps)"},
        {"optQuality3", "CD (128 kbps)"},
        {"cmdOK", "OK"},
        {"cmdCancel", "Cancel"},
    };
    // Entries are labels or buttons. Anything that is not a QLabel is taken to be a
    // QAbstractButton and its cast result is used without a check, so a control of another kind,
    // such as a group box, has to be tested separately like fraQuality below.
    for (const auto& [sName, sCaption] : captions) {
        QWidget* widget = control<QWidget>(sName);
        QVERIFY2(widget, sName);
        if (auto* label = qobject_cast<QLabel*>(widget))
            QCOMPARE(label->text(), sCaption);
        else
            QCOMPARE(qobject_cast<QAbstractButton*>(widget)->text(), sCaption);
    }
    QCOMPARE(control<QGroupBox>("fraQuality")->title(), QString("Quality"));
    for (const char* sName : {"lblVoices", "lblOutputs", "lblRate", "lblPitch"})
        QVERIFY2(control<QLabel>(sName)->font().bold(), sName);
    // A label's access key moves the focus to its buddy. Without the buddy, Alt+V and the like
    // would do nothing, and accessKeys would fail for lists, sliders and the path box.
    QCOMPARE(control<QLabel>("lblVoices")->buddy(), control<QWidget>("cboVoices"));
    QCOMPARE(control<QLabel>("lblOutputs")->buddy(), control<QWidget>("cboOutputs"));
    QCOMPARE(control<QLabel>("lblRate")->buddy(), control<QWidget>("sldRate"));
    QCOMPARE(control<QLabel>("lblPitch")->buddy(), control<QWidget>("sldPitch"));
    QCOMPARE(control<QLabel>("lblFormats")->buddy(), control<QWidget>("cboFormats"));
    QCOMPARE(control<QLabel>("lblEncoder")->buddy(), control<QWidget>("txtEncoder"));

    auto* sldRate = control<QSlider>("sldRate");
    auto* sldPitch = control<QSlider>("sldPitch");
    QCOMPARE(sldRate->minimum(), -10);
    QCOMPARE(sldRate->maximum(), 10);
    QCOMPARE(sldRate->toolTip(), QString("Changes voice playback rate"));
    QCOMPARE(sldPitch->minimum(), -24);
    QCOMPARE(sldPitch->maximum(), 24);
    for (const char* sName : {"cboVoices", "cboOutputs", "cboFormats"})
        QVERIFY2(!control<QComboBox>(sName)->isEditable(), sName);
    // Enter presses the default button, and many tests confirm the dialog with the Return key
    // instead of a click on OK.
    QVERIFY(control<QPushButton>("cmdOK")->isDefault());
    QVERIFY(!control<QPushButton>("cmdCancel")->isDefault());

    // Screen readers: every control that can take the focus has a name of its own.
    const auto widgets = m_dialog->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // isVisibleTo asks whether the widget would show if the dialog did. The pages of the tabs
        // not in front are hidden, so this pass covers the Speech page and what lies outside the
        // pages.
        if (widget->focusPolicy() != Qt::NoFocus && widget->isVisibleTo(m_dialog.get()))
            QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
    }
}

// The code is what the list stores as the entry's data and what RecordingFormat takes. The blanks
// in front of the 8 are part of the caption and have to match exactly.
void tst_options::formatList_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("code");
    QTest::newRow("8 kHz 8 bit") << 0 << " 8 kHz  8 Bit Mono" << 4;
    QTest::newRow("8 kHz 16 bit") << 1 << " 8 kHz 16 Bit Mono" << 6;
    QTest::newRow("11 kHz") << 2 << "11 kHz 16 Bit Mono" << 10;
    QTest::newRow("22 kHz") << 3 << "22 kHz 16 Bit Mono" << 22;
    QTest::newRow("44 kHz") << 4 << "44 kHz 16 Bit Stereo" << 35;
}

void tst_options::formatList()
{
    QFETCH(int, entry);
    QFETCH(QString, caption);
    QFETCH(int, code);
    QVERIFY(openDialog());
    auto* cboFormats = control<QComboBox>("cboFormats");
    // The rows look only at entries 0 to 4, so an extra entry at the end would go unnoticed
    // without this count.
    QCOMPARE(cboFormats->count(), 5);
    QCOMPARE(cboFormats->itemText(entry), caption);
    QCOMPARE(cboFormats->itemData(entry).toInt(), code);
}

// Gives the engine, encoder and main window values that mostly differ from those of a fresh start,
// such as rate -4 instead of 0, so that a control which is not filled in shows up. The recording
// format, the quality and the MP3 switch are left alone and must appear with their starting
// values.
void tst_options::opensWithTheCurrentSettings()
{
    const SpObjectTokens voices = speech()->Voices();
    QVERIFY2(voices.size() > 1, "the speech engine offers several voices");
    const int iVoice = otherVoiceIndex();
    speech()->setVoice(voices.at(iVoice));
    speech()->setRate(-4);
    speech()->setPitch(9);
    speech()->setSpeakPunctuation(true);
    m_main->setRecordFileName(true);
    m_main->setCloseAfterRecording(false);
    m_main->setRotateVoices(true);
    // Opening only shows the path as text. Whether the program exists is checked on OK, so a
    // made-up path serves here.
    encoder()->setEncoder("/opt/lame/bin/lame");
    encoder()->setKeepWave(true);
    QVERIFY(openDialog());

    auto* cboVoices = control<QComboBox>("cboVoices");
    QCOMPARE(cboVoices->count(), voices.size());
    for (int i = 0; i < voices.size(); ++i)
        QCOMPARE(cboVoices->itemText(i), voices.at(i).Description);
    QCOMPARE(cboVoices->currentIndex(), iVoice);
    auto* cboOutputs = control<QComboBox>("cboOutputs");
    const SpObjectTokens outputs = speech()->Outputs();
    QCOMPARE(cboOutputs->count(), outputs.size());
    // There may be no current output, for instance without a sound server. The list must then show
    // an empty text and not some other output.
    const auto output = speech()->Output();
    QCOMPARE(cboOutputs->currentText(), output ? output->Description : QString());
    QCOMPARE(control<QSlider>("sldRate")->value(), -4);
    QCOMPARE(control<QSlider>("sldPitch")->value(), 9);
    QVERIFY(control<QCheckBox>("chkPunctuation")->isChecked());
    QVERIFY(control<QCheckBox>("chkRecordName")->isChecked());
    QVERIFY(!control<QCheckBox>("chkRecordClose")->isChecked());
    QVERIFY(control<QCheckBox>("chkRotateVoices")->isChecked());
    QCOMPARE(control<QComboBox>("cboFormats")->currentText(), QString("22 kHz 16 Bit Mono"));
    QCOMPARE(control<QLineEdit>("txtEncoder")->text(), QString("/opt/lame/bin/lame"));
    QVERIFY(!control<QCheckBox>("chkConvertMP3")->isChecked());
    QVERIFY(control<QCheckBox>("chkKeepWave")->isChecked());
    QVERIFY(control<QRadioButton>("optQuality1")->isChecked());
    // Filling the controls from code must not count as an edit. Otherwise OK on an untouched
    // dialog would write everything, which the next test rules out.
    QVERIFY(!m_dialog->Changed());
    // The dialog comes up on the Speech tab with the tab strip focused.
    QCOMPARE(tabs()->currentIndex(), 0);
    QCOMPARE(QApplication::focusWidget(), tabs()->tabBar());
}

// Proves that OK does nothing when no control was edited. The values are changed directly after
// the dialog has opened, so its controls still hold the old ones. Had OK written them, pitch would
// be back at 0 and the format at 22 instead of 7 and 4.
void tst_options::okUntouchedWritesNothing()
{
    const SpObjectTokens voices = speech()->Voices();
    QVERIFY(voices.size() > 1);
    const QByteArray settingsBefore = readBytes(m_home->settingsFile());
    QVERIFY(openDialog());

    // Values changed behind the dialog's back show whether OK writes anything.
    const int iOther = otherVoiceIndex();
    speech()->setVoice(voices.at(iOther));
    speech()->setSpeakPunctuation(true);
    speech()->setPitch(7);
    speech()->setRecordingFormat(4);
    encoder()->setEnabled(true);
    encoder()->setQuality(3);
    encoder()->setKeepWave(true);
    m_main->setRecordFileName(true);
    m_main->setRotateVoices(true);
    m_main->setCloseAfterRecording(true);

    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    // The result is still Accepted: nothing to write is not the same as cancelled.
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QCOMPARE(speech()->Voice()->Description, voices.at(iOther).Description);
    QVERIFY(speech()->SpeakPunctuation());
    QCOMPARE(speech()->Pitch(), qint16(7));
    QCOMPARE(speech()->Rate(), qint16(0));
    QCOMPARE(speech()->RecordingFormat(), qint16(4));
    QVERIFY(encoder()->Enabled());
    QCOMPARE(encoder()->Quality(), 3);
    QVERIFY(encoder()->KeepWave());
    QVERIFY(m_main->RecordFileName());
    QVERIFY(m_main->RotateVoices());
    QVERIFY(m_main->CloseAfterRecording());
    QCOMPARE(readBytes(m_home->settingsFile()), settingsBefore);
}

// The counterpart of okUntouchedWritesNothing. The same values are changed behind the dialog, but
// one slider has been touched, and now OK writes all controls, also those the user left alone. The
// changed mark records that an edit took place and does not compare values.
void tst_options::rateMovedAwayAndBackWritesEverything()
{
    const SpObjectTokens voices = speech()->Voices();
    QVERIFY(voices.size() > 1);
    const QString sVoice = speech()->Voice()->Description;
    const QByteArray settingsBefore = readBytes(m_home->settingsFile());
    QVERIFY(openDialog());

    // From here on the engine and the dialog disagree. The checks at the end expect the dialog's
    // older values to win: the former voice, pitch 0, format 22 and quality 1.
    speech()->setVoice(voices.at(otherVoiceIndex()));
    speech()->setSpeakPunctuation(true);
    speech()->setPitch(7);
    speech()->setRecordingFormat(4);
    encoder()->setEnabled(true);
    encoder()->setQuality(3);
    encoder()->setKeepWave(true);
    m_main->setRecordFileName(true);
    m_main->setRotateVoices(true);
    m_main->setCloseAfterRecording(true);

    auto* sldRate = control<QSlider>("sldRate");
    sldRate->setFocus(Qt::TabFocusReason);
    key(m_dialog.get(), Qt::Key_Right);
    QCOMPARE(sldRate->value(), 1);
    QVERIFY(m_dialog->Changed());
    key(m_dialog.get(), Qt::Key_Left);
    QCOMPARE(sldRate->value(), 0);
    QVERIFY(m_dialog->Changed());        // moving back does not clear it
    key(m_dialog.get(), Qt::Key_Return); // Enter presses OK

    QVERIFY(!m_dialog->isVisible());
    // A successful OK clears the mark, so a second OK would again have nothing to write.
    QVERIFY(!m_dialog->Changed());
    QCOMPARE(speech()->Voice()->Description, sVoice);
    QVERIFY(!speech()->SpeakPunctuation());
    QCOMPARE(speech()->Pitch(), qint16(0));
    QCOMPARE(speech()->Rate(), qint16(0));
    QCOMPARE(speech()->RecordingFormat(), qint16(22));
    QVERIFY(!encoder()->Enabled());
    QCOMPARE(encoder()->Quality(), 1);
    QVERIFY(!encoder()->KeepWave());
    QVERIFY(!m_main->RecordFileName());
    QVERIFY(!m_main->RotateVoices());
    QVERIFY(!m_main->CloseAfterRecording());
    // Applying reaches the objects only; the settings store is written when they end.
    QCOMPARE(readBytes(m_home->settingsFile()), settingsBefore);
}

void tst_options::closingWithoutOkAppliesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("close box") << "close";
}

// Runs the real Options command, edits a voice and a check box in its dialog, leaves it in one of
// three ways and expects the engine and main window unchanged.
void tst_options::closingWithoutOkAppliesNothing()
{
    QFETCH(QString, how);
    const SpObjectTokens voices = speech()->Voices();
    QVERIFY(voices.size() > 1);
    // A voice set without refreshing the status bar: only the command's refresh can show it.
    const int iCurrent = otherVoiceIndex();
    speech()->setVoice(voices.at(iCurrent));
    // The status bar still names the former voice, which makes the last check meaningful: the text
    // can only be right if the command refreshes it after a dialog that was not confirmed.
    QVERIFY(m_main->VoiceText() != voices.at(iCurrent).Description);
    const bool bRecordName = m_main->RecordFileName();

    bool bSawDialog = false;
    // The command blocks until its dialog closes, so the steps are queued before it is called and
    // run in the dialog's event loop. Capturing locals by reference is allowed because the test
    // function does not return before then.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<frmOptions*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        bSawDialog = true;
        // If the dialog cannot be made active the keys would miss it and nothing would ever close
        // it. Rejecting it lets the command return, and the test can end.
        if (!activate(dialog)) {
            dialog->reject();
            return;
        }
        auto* cboVoices = dialog->findChild<QComboBox*>("cboVoices");
        // Picks a voice that surely differs from the current one: entry 1 when the current is 0,
        // otherwise entry 0.
        pick(cboVoices, iCurrent == 0 ? 1 : 0);
        key(dialog, Qt::Key_E, Qt::AltModifier);
        click(dialog->findChild<QCheckBox*>("chkRecordName"));
        if (how == "esc")
            key(dialog, Qt::Key_Escape);
        else if (how == "cancel")
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
        else
            dialog->close();
    });
    // Returns only after the dialog is gone. If no dialog came up, bSawDialog is still false and
    // the next check fails.
    m_main->mnuViewOptions_Click();

    QVERIFY(bSawDialog);
    QCOMPARE(speech()->Voice()->Description, voices.at(iCurrent).Description);
    QCOMPARE(m_main->RecordFileName(), bRecordName);
    QCOMPARE(m_main->VoiceText(), voices.at(iCurrent).Description);
}

// Types the first three letters of a voice into the closed list and expects the selection to jump
// to a voice that begins with them.
void tst_options::voiceListTypeAhead()
{
    const SpObjectTokens voices = speech()->Voices();
    QVERIFY(voices.size() > 1);
    // Typing the start of a description selects a voice that begins with it.
    const QString sCurrent = speech()->Voice() ? speech()->Voice()->Description : QString();
    QString sPrefix;
    for (const SpObjectToken& voice : voices) {
        // A prefix that fits the current voice could leave the selection where it is, and the
        // changed mark would stay off. So the first voice is taken whose first three letters do
        // not begin the current description. If all voices begin alike the prefix stays empty and
        // the test stops at the check below.
        if (!sCurrent.startsWith(voice.Description.left(3), Qt::CaseInsensitive)) {
            sPrefix = voice.Description.left(3);
            break;
        }
    }
    QVERIFY(!sPrefix.isEmpty());
    QVERIFY(openDialog());
    key(m_dialog.get(), Qt::Key_V, Qt::AltModifier);
    // The letters follow each other without delay, so the list joins them into one search text.
    // They are sent in lower case to show that case does not count.
    QTest::keyClicks(QApplication::focusWidget(), sPrefix.toLower());
    QVERIFY2(control<QComboBox>("cboVoices")->currentText().startsWith(sPrefix, Qt::CaseInsensitive),
             qPrintable(control<QComboBox>("cboVoices")->currentText()));
    QVERIFY(m_dialog->Changed());
}

// Values that start with chk or opt are object names and are passed to control as they stand. The
// others are keywords with a branch of their own in the test. A new row for a control on the
// Output tab needs only its object name, if a click edits it.
void tst_options::userEditsMarkChanged_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("voice") << "voice";
    QTest::newRow("output") << "output";
    QTest::newRow("punctuation") << "punctuation";
    QTest::newRow("rate") << "rate";
    QTest::newRow("pitch") << "pitch";
    QTest::newRow("record name") << "chkRecordName";
    QTest::newRow("rotate voices") << "chkRotateVoices";
    QTest::newRow("close after recording") << "chkRecordClose";
    QTest::newRow("format") << "format";
    QTest::newRow("convert to MP3") << "chkConvertMP3";
    QTest::newRow("keep wave") << "chkKeepWave";
    QTest::newRow("encoder path") << "path";
    QTest::newRow("quality") << "optQuality3";
}

// Makes one edit per row and expects the changed mark to come on while the engine, the encoder and
// the main window keep their values until OK.
void tst_options::userEditsMarkChanged()
{
    QFETCH(QString, edit);
    // With MP3 conversion off the path box, the quality options and the keep-wave box are
    // disabled, and disabled controls ignore keys and clicks.
    encoder()->setEnabled(true);
    QVERIFY(openDialog());
    QWidget* dialog = m_dialog.get();
    QVERIFY(!m_dialog->Changed());

    if (edit == "voice") {
        pick(control<QComboBox>("cboVoices"), 2);
    } else if (edit == "output") {
        QVERIFY2(control<QComboBox>("cboOutputs")->count() > 0,
                 "no audio output: is the sound server reachable?");
        // Entry 0 may already be the selected one. Choosing it again still counts as an edit,
        // because a pick from the open list is reported even when the selection stays the same.
        pick(control<QComboBox>("cboOutputs"), 0);
    } else if (edit == "punctuation") {
        click(control<QCheckBox>("chkPunctuation"));
    } else if (edit == "rate" || edit == "pitch") {
        control<QSlider>(edit == "rate" ? "sldRate" : "sldPitch")->setFocus(Qt::TabFocusReason);
        key(dialog, Qt::Key_Left);
    } else if (edit.startsWith("chkRecord") || edit == "chkRotateVoices") {
        tabs()->setCurrentIndex(1);
        click(control<QCheckBox>(qPrintable(edit)));
    } else {
        // Controls on a hidden tab cannot be clicked or focused, so the tab comes to the front
        // first. Whatever has no branch of its own above belongs to the Output tab.
        tabs()->setCurrentIndex(2);
        if (edit == "format") {
            pick(control<QComboBox>("cboFormats"), 1);
        } else if (edit == "path") {
            control<QLineEdit>("txtEncoder")->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(control<QLineEdit>("txtEncoder"), "x");
        } else {
            click(control<QAbstractButton>(qPrintable(edit)));
        }
    }
    QVERIFY(m_dialog->Changed());
    // Nothing reaches the engine, the encoder or the main window before OK.
    QCOMPARE(speech()->Rate(), qint16(0));
    QCOMPARE(speech()->Pitch(), qint16(0));
    QVERIFY(!speech()->SpeakPunctuation());
    QCOMPARE(speech()->RecordingFormat(), qint16(22));
    // In the row that clicks chkConvertMP3 the box is now off, yet the encoder still says it is
    // on. That is the difference between the edited dialog and the applied state.
    QVERIFY(encoder()->Enabled());
    QCOMPARE(encoder()->Quality(), 1);
    QVERIFY(!m_main->RecordFileName());
}

// Three paths that are no usable encoder. The folder exists, but it must be refused with the same
// words as a missing file.
void tst_options::refusedOkKeepsTheSpeechTabOnly_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << "";
    QTest::newRow("missing file") << "/nonexistent/lame";
    QTest::newRow("a folder") << "/tmp";
}

// Edits three tabs, then confirms with a bad encoder path. OK applies the Speech tab first and
// stops at the path, so the new rate is in force while the Recording and Output values are not
// written. The dialog stays open with the focus in the path box.
void tst_options::refusedOkKeepsTheSpeechTabOnly()
{
    QFETCH(QString, path);
    const QString sLame = QStandardPaths::findExecutable("lame");
    QVERIFY2(!sLame.isEmpty(), "lame is installed");
    encoder()->setEnabled(true);
    encoder()->setEncoder(sLame);
    QVERIFY(openDialog());
    QWidget* dialog = m_dialog.get();

    control<QSlider>("sldRate")->setFocus(Qt::TabFocusReason);
    // Two steps to the right take the rate from 0 to 2, the value expected after the refusal.
    key(dialog, Qt::Key_Right);
    key(dialog, Qt::Key_Right);
    key(dialog, Qt::Key_E, Qt::AltModifier);
    QCOMPARE(tabs()->currentIndex(), 1);
    click(control<QCheckBox>("chkRecordName"));
    key(dialog, Qt::Key_U, Qt::AltModifier);
    QCOMPARE(tabs()->currentIndex(), 2);
    // Entry 4 is the 44 kHz format with code 35. Picking it also suggests the CD quality, which is
    // why quality 3 is expected once OK succeeds although no option is clicked.
    pick(control<QComboBox>("cboFormats"), 4);
    auto* txtEncoder = control<QLineEdit>("txtEncoder");
    txtEncoder->setFocus(Qt::TabFocusReason);
    txtEncoder->setText(path);

    // The focus is in the path box, and Return there reaches the default button OK.
    key(dialog, Qt::Key_Return);
    QCOMPARE(m_prompts->messages.size(), 1);
    const Prompt::MessageRequest& message = m_prompts->messages.first();
    QCOMPARE(message.text, "MP3 Encoder \"" + path + "\" does not exist");
    QCOMPARE(message.title, QString("Parlavox"));
    QCOMPARE(message.icon, QMessageBox::NoIcon);
    QCOMPARE(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_dialog->Changed());
    QCOMPARE(QApplication::focusWidget(), txtEncoder);
    // The Speech tab is in force; Output and Recording are not written.
    QCOMPARE(speech()->Rate(), qint16(2));
    QCOMPARE(speech()->RecordingFormat(), qint16(22));
    QCOMPARE(encoder()->Quality(), 1);
    QCOMPARE(encoder()->Encoder(), sLame);
    QVERIFY(!m_main->RecordFileName());

    if (QTest::currentDataTag() == QByteArray("empty")) {
        // Corrected and confirmed again: everything is written and the dialog closes.
        txtEncoder->setText(sLame);
        QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
        QVERIFY(!m_dialog->isVisible());
        // Still one message, the one from the first attempt: the corrected path is accepted
        // without another.
        QCOMPARE(m_prompts->messages.size(), 1);
        QCOMPARE(speech()->RecordingFormat(), qint16(35));
        QCOMPARE(encoder()->Quality(), 3);
        QVERIFY(m_main->RecordFileName());
    } else {
        // Cancel now keeps the new rate and the other tabs' earlier values.
        QTest::mouseClick(control<QPushButton>("cmdCancel"), Qt::LeftButton);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(speech()->Rate(), qint16(2));
        QCOMPARE(speech()->RecordingFormat(), qint16(22));
        QVERIFY(!m_main->RecordFileName());
    }
}

// Starts with MP3 conversion off and a stored path that leads nowhere, then turns it on and types
// the path of the installed lame program. OK must accept it without a message and write all four
// encoder values.
void tst_options::existingEncoderIsApplied()
{
    const QString sLame = QStandardPaths::findExecutable("lame");
    QVERIFY(!sLame.isEmpty());
    encoder()->setEncoder("/nonexistent/lame");
    QVERIFY(openDialog());
    tabs()->setCurrentIndex(2);
    // Comes first because the path box and the other encoder controls accept input only while this
    // box is checked.
    click(control<QCheckBox>("chkConvertMP3"));
    auto* txtEncoder = control<QLineEdit>("txtEncoder");
    txtEncoder->setFocus(Qt::TabFocusReason);
    // Selecting the old path lets the typed text replace it instead of being inserted into it.
    txtEncoder->selectAll();
    QTest::keyClicks(txtEncoder, sLame);
    click(control<QCheckBox>("chkKeepWave"));
    click(control<QAbstractButton>("optQuality0"));
    key(m_dialog.get(), Qt::Key_Return);

    QVERIFY(!m_dialog->isVisible());
    QVERIFY(m_prompts->messages.isEmpty());
    QVERIFY(encoder()->Enabled());
    QCOMPARE(encoder()->Encoder(), sLame);
    QVERIFY(encoder()->KeepWave());
    QCOMPARE(encoder()->Quality(), 0);
}

// With MP3 conversion off the path is neither checked nor written. A path to nowhere is typed, the
// box is cleared, and OK goes through without a message while the encoder keeps its former path.
// The typed text is lost, as the second dialog shows.
void tst_options::uncheckedMp3KeepsTheOldPath()
{
    const QString sLame = QStandardPaths::findExecutable("lame");
    QVERIFY(!sLame.isEmpty());
    encoder()->setEnabled(true);
    encoder()->setEncoder(sLame);
    QVERIFY(openDialog());
    key(m_dialog.get(), Qt::Key_U, Qt::AltModifier);
    auto* txtEncoder = control<QLineEdit>("txtEncoder");
    txtEncoder->setFocus(Qt::TabFocusReason);
    txtEncoder->selectAll();
    QTest::keyClicks(txtEncoder, "/somewhere/else");
    click(control<QCheckBox>("chkConvertMP3"));
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);

    QVERIFY(!m_dialog->isVisible());
    QVERIFY(m_prompts->messages.isEmpty());
    QVERIFY(!encoder()->Enabled());
    QCOMPARE(encoder()->Encoder(), sLame);

    QVERIFY(openDialog());
    QCOMPARE(control<QLineEdit>("txtEncoder")->text(), sLame);
    QVERIFY(!control<QCheckBox>("chkConvertMP3")->isChecked());
}

// With four tabs, Ctrl+PgDn goes 0, 1, 2, 3 and back to 0, and Ctrl+PgUp the other way round. The
// rows with Shift or Alt held as well, or without Ctrl, expect the tab to stay. An empty focusOn
// leaves the focus where the tab switch put it, and "tabs" stands for the tab strip.
void tst_options::ctrlPageKeys_data()
{
    QTest::addColumn<int>("startTab");
    QTest::addColumn<QString>("focusOn");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expectedTab");
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+PgUp on Speech wraps to the last tab") << 0 << "" << int(Qt::Key_PageUp) << ctrl << 3;
    QTest::newRow("Ctrl+PgUp on Audiobook") << 3 << "" << int(Qt::Key_PageUp) << ctrl << 2;
    QTest::newRow("Ctrl+PgUp on Output") << 2 << "" << int(Qt::Key_PageUp) << ctrl << 1;
    QTest::newRow("Ctrl+PgUp on Recording") << 1 << "" << int(Qt::Key_PageUp) << ctrl << 0;
    QTest::newRow("Ctrl+PgDn on Speech") << 0 << "" << int(Qt::Key_PageDown) << ctrl << 1;
    QTest::newRow("Ctrl+PgDn on Recording") << 1 << "" << int(Qt::Key_PageDown) << ctrl << 2;
    QTest::newRow("Ctrl+PgDn on Output") << 2 << "" << int(Qt::Key_PageDown) << ctrl << 3;
    QTest::newRow("Ctrl+PgDn on Audiobook wraps to Speech") << 3 << "" << int(Qt::Key_PageDown) << ctrl << 0;
    QTest::newRow("Ctrl+PgDn from the rate slider") << 0 << "sldRate" << int(Qt::Key_PageDown) << ctrl << 1;
    QTest::newRow("Ctrl+PgUp from the pitch slider") << 0 << "sldPitch" << int(Qt::Key_PageUp) << ctrl << 3;
    QTest::newRow("Ctrl+PgDn from the path box") << 2 << "txtEncoder" << int(Qt::Key_PageDown) << ctrl << 3;
    QTest::newRow("Ctrl+PgDn from the format list")
        << 2 << "cboFormats" << int(Qt::Key_PageDown) << ctrl << 3;
    QTest::newRow("Ctrl+PgDn from the subtitles list")
        << 3 << "cboSubtitles" << int(Qt::Key_PageDown) << ctrl << 0;
    QTest::newRow("Ctrl+Shift+PgDn") << 0 << "" << int(Qt::Key_PageDown) << int(ctrl | Qt::ShiftModifier)
                                     << 0;
    QTest::newRow("Ctrl+Shift+PgUp") << 1 << "" << int(Qt::Key_PageUp) << int(ctrl | Qt::ShiftModifier) << 1;
    QTest::newRow("Ctrl+Alt+PgDn") << 1 << "" << int(Qt::Key_PageDown) << int(ctrl | Qt::AltModifier) << 1;
    QTest::newRow("Ctrl+Shift+PgDn on the tab strip")
        << 1 << "tabs" << int(Qt::Key_PageDown) << int(ctrl | Qt::ShiftModifier) << 1;
    QTest::newRow("PgDn alone") << 0 << "" << int(Qt::Key_PageDown) << 0 << 0;
}

void tst_options::ctrlPageKeys()
{
    QFETCH(int, startTab);
    QFETCH(QString, focusOn);
    // This local hides the helper of the same name, so the helper is called as ::key below.
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, expectedTab);
    // Lets the path box take the focus in the row that starts from it.
    encoder()->setEnabled(true);
    QVERIFY(openDialog());
    tabs()->setCurrentIndex(startTab);
    if (focusOn == "tabs")
        tabs()->tabBar()->setFocus(Qt::TabFocusReason);
    else if (!focusOn.isEmpty())
        control<QWidget>(qPrintable(focusOn))->setFocus(Qt::TabFocusReason);
    QWidget* focused = QApplication::focusWidget();
    auto* slider = qobject_cast<QSlider*>(focused);
    const int iSliderValue = slider ? slider->value() : 0;
    // Created after the start tab is set, so it counts only the switches caused by the key.
    QSignalSpy tabChanges(tabs(), &QTabWidget::currentChanged);

    ::key(m_dialog.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(tabs()->currentIndex(), expectedTab);
    QCOMPARE(tabChanges.size(), expectedTab == startTab ? 0 : 1); // one switch, not two
    // PgUp and PgDn move a focused slider by a page. The dialog has to take the key before the
    // slider sees it, or the tab would change and the rate or pitch with it.
    if (slider && modifiers == Qt::ControlModifier)
        QCOMPARE(slider->value(), iSliderValue); // the key never reached the slider
}

// Whichever way a tab is reached, the focus should land on its first control. The rows back to
// Speech are needed separately because the dialog opens there with the focus on the tab strip,
// which is a different rule.
void tst_options::focusAfterTabSwitch_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("expectedFocus");
    for (const QString& how : {QString("access key"), QString("mouse"), QString("program")}) {
        QTest::addRow("%s to Recording", qPrintable(how)) << how << 1 << "chkRecordName";
        QTest::addRow("%s to Output", qPrintable(how)) << how << 2 << "cboFormats";
    }
    QTest::newRow("access key back to Speech") << "access key" << 0 << "cboVoices";
    QTest::newRow("mouse back to Speech") << "mouse" << 0 << "cboVoices";
}

void tst_options::focusAfterTabSwitch()
{
    QFETCH(QString, how);
    QFETCH(int, tab);
    QFETCH(QString, expectedFocus);
    QVERIFY(openDialog());
    // Speech is in front at the start. Without leaving it first there would be no switch to test.
    if (tab == 0)
        tabs()->setCurrentIndex(1);
    if (how == "access key") {
        // Indexed by tab number and covering tabs 0 to 2 only. A row for the Audiobook tab would
        // need its key added here.
        const Qt::Key keys[] = {Qt::Key_S, Qt::Key_E, Qt::Key_U};
        key(m_dialog.get(), keys[tab], Qt::AltModifier);
    } else if (how == "mouse") {
        QTabBar* bar = tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    } else {
        tabs()->setCurrentIndex(tab);
    }
    QCOMPARE(tabs()->currentIndex(), tab);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), expectedFocus);
}

// Walks the dialog with Tab and Shift+Tab and compares the name of the focused control after each
// key.
void tst_options::tabOrder()
{
    encoder()->setEnabled(true);
    QVERIFY(openDialog());
    QWidget* dialog = m_dialog.get();
    // Returns an empty text when the whole walk matched, otherwise the first mismatch. QCOMPARE
    // cannot be used inside, since it leaves the function with a plain return and this one returns
    // a string. Shift+Tab arrives in Qt as a key of its own, Key_Backtab.
    const auto walk = [&](const QStringList& expected, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        for (const QString& sName : expected) {
            key(dialog, modifiers ? Qt::Key_Backtab : Qt::Key_Tab, modifiers);
            QWidget* focused = QApplication::focusWidget();
            if (!focused || focused->objectName() != sName)
                return QString("expected %1, got %2").arg(sName, focused ? focused->objectName() : "nothing");
        }
        return QString();
    };
    // From the tab strip through the Speech tab; the hidden tabs' controls are passed over.
    QCOMPARE(walk({"cboVoices", "cboOutputs", "sldRate", "sldPitch", "chkPunctuation", "cmdOK", "cmdCancel"}),
             QString());
    // The switch puts the focus on chkRecordName, so the walk expects the control after it first.
    tabs()->setCurrentIndex(1);
    QCOMPARE(walk({"chkRotateVoices", "chkRecordClose", "cmdOK", "cmdCancel"}), QString());
    // Here the walk starts from cboFormats. The four quality options are a single stop, at the
    // option that is on, which is optQuality1 at the starting quality.
    tabs()->setCurrentIndex(2);
    QCOMPARE(walk({"chkConvertMP3", "chkKeepWave", "txtEncoder", "cmdBrowseEncoder", "optQuality1", "cmdOK"}),
             QString());
    // Shift+Tab comes back through the quality group at the option that is on.
    QCOMPARE(walk({"optQuality1", "cmdBrowseEncoder"}, Qt::ShiftModifier), QString());
    // A suggested quality moves the group's stop with it.
    pick(control<QComboBox>("cboFormats"), 4);
    // Puts the walk back in front of the quality group, which is now entered at the CD option
    // because the 44 kHz format was picked.
    control<QWidget>("cmdBrowseEncoder")->setFocus(Qt::TabFocusReason);
    QCOMPARE(walk({"optQuality3", "cmdOK"}), QString());
}

// Crosses 13 access keys with the first three tabs, 39 rows in all. A key must reach its control
// on that control's own tab and do nothing on the other two. The Audiobook tab is left out because
// it uses some of the same letters for its own controls: Alt+B, Alt+C and Alt+L lead elsewhere
// there.
void tst_options::accessKeys_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("reaches");
    struct Entry
    {
        Qt::Key key;
        const char* target;
        int tab;
    };
    const Entry entries[] = {
        {Qt::Key_V, "cboVoices", 0},        {Qt::Key_O, "cboOutputs", 0},     {Qt::Key_R, "sldRate", 0},
        {Qt::Key_I, "sldPitch", 0},         {Qt::Key_P, "chkPunctuation", 0}, {Qt::Key_T, "chkRecordName", 1},
        {Qt::Key_L, "chkRotateVoices", 1},  {Qt::Key_C, "chkRecordClose", 1}, {Qt::Key_F, "cboFormats", 2},
        {Qt::Key_M, "chkConvertMP3", 2},    {Qt::Key_W, "chkKeepWave", 2},    {Qt::Key_N, "txtEncoder", 2},
        {Qt::Key_B, "cmdBrowseEncoder", 2},
    };
    for (const Entry& entry : entries) {
        for (int tab = 0; tab < 3; ++tab) {
            // The Qt key codes for A to Z equal the capital letters, so the code can be printed as
            // a character.
            QTest::addRow("Alt+%c on tab %d", char(entry.key), tab)
                << tab << int(entry.key) << QString(entry.target) << (tab == entry.tab);
        }
    }
}

void tst_options::accessKeys()
{
    QFETCH(int, tab);
    QFETCH(int, key);
    QFETCH(QString, target);
    QFETCH(bool, reaches);
    encoder()->setEnabled(true); // the encoder controls are enabled on their tab
    QVERIFY(openDialog());
    tabs()->setCurrentIndex(tab);
    // Searched by name alone; the local variable hides the control helper inside this function.
    QWidget* control = m_dialog->findChild<QWidget*>(target);
    QVERIFY(control);
    // The focus before the key is kept, so that a key meant for another tab can be shown to leave
    // it alone.
    QWidget* focused = QApplication::focusWidget();
    auto* button = qobject_cast<QAbstractButton*>(control);
    // A button's access key presses it at once (the click follows a moment later).
    std::unique_ptr<QSignalSpy> presses;
    if (button)
        presses = std::make_unique<QSignalSpy>(button, &QAbstractButton::pressed);

    ::key(m_dialog.get(), Qt::Key(key), Qt::AltModifier);
    QCOMPARE(tabs()->currentIndex(), tab);
    if (button) {
        QCOMPARE(presses->size(), reaches ? 1 : 0);
    } else {
        QCOMPARE(QApplication::focusWidget() == control, reaches);
        if (!reaches)
            QCOMPARE(QApplication::focusWidget(), focused);
    }
}

// The stored qualities all differ from the one a pick of that format would suggest: 44 kHz comes
// with FM radio, not CD. This shows that opening the dialog does not run the suggestion. The last
// two rows hold values that have no entry or option.
void tst_options::storedFormatAndQuality_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("shownFormat");
    QTest::addColumn<QString>("shownQuality");
    QTest::newRow("44 kHz with FM radio") << 35 << 2 << "44 kHz 16 Bit Stereo"
                                          << "optQuality2";
    QTest::newRow("8 kHz 16 bit") << 6 << 1 << " 8 kHz 16 Bit Mono"
                                  << "optQuality1";
    QTest::newRow("8 kHz 8 bit") << 4 << 3 << " 8 kHz  8 Bit Mono"
                                 << "optQuality3";
    QTest::newRow("11 kHz with phone") << 10 << 0 << "11 kHz 16 Bit Mono"
                                       << "optQuality0";
    QTest::newRow("unknown format and quality") << 99 << 7 << ""
                                                << "";
    QTest::newRow("negative quality") << 22 << -1 << "22 kHz 16 Bit Mono"
                                      << "";
}

// Opens with a stored format and quality, known or not, and checks that showing them neither
// changes them nor counts as an edit. Then another control is edited and OK must hand back the
// same two values.
void tst_options::storedFormatAndQuality()
{
    QFETCH(int, format);
    QFETCH(int, quality);
    QFETCH(QString, shownFormat);
    QFETCH(QString, shownQuality);
    speech()->setRecordingFormat(qint16(format));
    encoder()->setQuality(quality);
    QVERIFY(openDialog());

    auto* cboFormats = control<QComboBox>("cboFormats");
    // An unknown format must leave the list without a selection. Falling back to the first entry
    // would replace the stored value on the next OK.
    QCOMPARE(cboFormats->currentIndex() < 0, shownFormat.isEmpty());
    QCOMPARE(cboFormats->currentText(), shownFormat);
    auto* group = m_dialog->findChild<QButtonGroup*>();
    QVERIFY(group);
    QCOMPARE(group->checkedButton() ? group->checkedButton()->objectName() : QString(), shownQuality);
    QVERIFY(!m_dialog->Changed());

    // Another change and OK keep what the lists could not show.
    click(control<QCheckBox>("chkPunctuation"));
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(speech()->RecordingFormat(), qint16(format));
    // With no option on, the button group reports -1 as its checked id. The row with quality 7 is
    // therefore the one that shows OK leaving an unknown quality alone.
    QCOMPARE(encoder()->Quality(), quality);
    QVERIFY(speech()->SpeakPunctuation());
}

// Both 8 kHz entries suggest the lowest quality, and the other three go up one step each. The
// table is run with MP3 off and on, because the suggestion must not depend on that box.
void tst_options::formatPickSuggestsQuality_data()
{
    QTest::addColumn<bool>("mp3");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("suggested");
    for (bool mp3 : {false, true}) {
        const char* sMp3 = mp3 ? "MP3 on" : "MP3 off";
        QTest::addRow("8 kHz 8 bit, %s", sMp3) << mp3 << 0 << "Phone (16 kbps)";
        QTest::addRow("8 kHz 16 bit, %s", sMp3) << mp3 << 1 << "Phone (16 kbps)";
        QTest::addRow("11 kHz, %s", sMp3) << mp3 << 2 << "AM Radio (32 kbps)";
        QTest::addRow("22 kHz, %s", sMp3) << mp3 << 3 << "FM Radio (64 kbps)";
        QTest::addRow("44 kHz, %s", sMp3) << mp3 << 4 << "CD (128 kbps)";
    }
}

void tst_options::formatPickSuggestsQuality()
{
    QFETCH(bool, mp3);
    QFETCH(int, entry);
    QFETCH(QString, suggested);
    const QString sLame = QStandardPaths::findExecutable("lame");
    // OK checks the path while MP3 is on, so those rows need the real program to get past it.
    encoder()->setEncoder(sLame);
    encoder()->setEnabled(mp3);
    encoder()->setQuality(7); // none shown, so any option that comes on is the suggestion
    QVERIFY(openDialog());
    key(m_dialog.get(), Qt::Key_U, Qt::AltModifier);
    key(m_dialog.get(), Qt::Key_F, Qt::AltModifier);
    pick(control<QComboBox>("cboFormats"), entry);

    QCOMPARE(control<QComboBox>("cboFormats")->currentIndex(), entry);
    auto* group = m_dialog->findChild<QButtonGroup*>();
    QVERIFY(group->checkedButton());
    QCOMPARE(group->checkedButton()->text(), suggested);
    QVERIFY(m_dialog->Changed());
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    // The ids in the group are the encoder's quality numbers: entry 2 suggests AM Radio, whose id
    // 1 must arrive in the encoder. It is written with MP3 off too. The hidden dialog still
    // exists, so its controls can be read after OK.
    QCOMPARE(encoder()->Quality(), group->checkedId());
    QCOMPARE(speech()->RecordingFormat(), qint16(control<QComboBox>("cboFormats")->currentData().toInt()));
}

// Follows the encoder controls through tab switches and clicks on the MP3 box. Two conditions
// decide whether they are enabled: their tab must be in front, and the box must be checked.
void tst_options::mp3CheckBoxDrivesDependentControls()
{
    QVERIFY(openDialog());
    const QStringList dependents = {"txtEncoder",  "lblEncoder",  "cmdBrowseEncoder",
                                    "chkKeepWave", "fraQuality",  "optQuality0",
                                    "optQuality1", "optQuality2", "optQuality3"};
    const QStringList independents = {"lblFormats", "cboFormats", "chkConvertMP3"};
    // Returns the names of the enabled controls in the order given, so one comparison covers a
    // whole list and a failure names a control that is wrong. isEnabled is also false when a
    // parent is disabled, which is how a hidden page or the quality frame turns off what it
    // contains.
    const auto enabledOnes = [&](const QStringList& names) {
        QStringList enabled;
        for (const QString& sName : names) {
            if (control<QWidget>(qPrintable(sName))->isEnabled())
                enabled << sName;
        }
        return enabled;
    };
    auto* chkConvertMP3 = control<QCheckBox>("chkConvertMP3");

    // Hidden Output tab: every control on it is disabled.
    QCOMPARE(enabledOnes(dependents + independents), QStringList());
    key(m_dialog.get(), Qt::Key_U, Qt::AltModifier);
    QCOMPARE(enabledOnes(independents), independents);
    QCOMPARE(enabledOnes(dependents), QStringList());

    click(chkConvertMP3);
    QVERIFY(chkConvertMP3->isChecked());
    QCOMPARE(enabledOnes(dependents), dependents);

    key(m_dialog.get(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(tabs()->currentIndex(), 3);
    QCOMPARE(enabledOnes(dependents + independents), QStringList());
    // The options inside the frame keep the check box's state for when the tab comes back.
    for (int i = 0; i < 4; ++i) {
        // isEnabledTo ignores the state of the frame itself and of everything above it. It
        // therefore tells whether the option was disabled on its own account, which must not
        // happen merely because the tab is hidden.
        QWidget* option = control<QWidget>(qPrintable(QString("optQuality%1").arg(i)));
        QVERIFY(option->isEnabledTo(control<QWidget>("fraQuality")));
    }
    key(m_dialog.get(), Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(tabs()->currentIndex(), 2);
    QCOMPARE(enabledOnes(dependents), dependents);

    click(chkConvertMP3);
    QVERIFY(!chkConvertMP3->isChecked());
    QCOMPARE(enabledOnes(dependents), QStringList());
    // Leaving and returning enables the page again. That must not bring back the controls the
    // unchecked box has turned off.
    key(m_dialog.get(), Qt::Key_E, Qt::AltModifier);
    key(m_dialog.get(), Qt::Key_U, Qt::AltModifier);
    QCOMPARE(enabledOnes(dependents), QStringList());
    QCOMPARE(enabledOnes(independents), independents);
}

// The sliders run from -24 to 24 for pitch and from -10 to 10 for rate. A stored value beyond that
// is shown at the nearer end: 30 as 24, -12 as -10.
void tst_options::storedValuesOutsideTheSliders_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("pitch above") << "sldPitch" << 30 << 24;
    QTest::newRow("pitch below") << "sldPitch" << -40 << -24;
    QTest::newRow("rate above") << "sldRate" << 15 << 10;
    QTest::newRow("rate below") << "sldRate" << -12 << -10;
}

// A value the slider cannot show must survive an OK as long as the user has not moved that slider.
// Pitch 30 is shown as 24, stays 30 after another setting is applied, and becomes 23 once the
// slider is moved one step.
void tst_options::storedValuesOutsideTheSliders()
{
    QFETCH(QString, slider);
    QFETCH(int, stored);
    QFETCH(int, shown);
    const bool bRate = slider == "sldRate";
    // Reads the engine afresh at each call, because the value is compared before, between and
    // after the two dialogs.
    const auto engineValue = [&] { return int(bRate ? speech()->Rate() : speech()->Pitch()); };
    if (bRate)
        speech()->setRate(qint16(stored));
    else
        speech()->setPitch(qint16(stored));
    // An engine that limits the value itself never holds one outside the slider's range, and then
    // there is nothing to test.
    if (engineValue() != stored)
        QSKIP("the engine keeps its own limit for this value");
    QVERIFY(openDialog());
    auto* sld = control<QSlider>(qPrintable(slider));
    QCOMPARE(sld->value(), shown);
    QVERIFY(!m_dialog->Changed());

    // Pushing against the end it already shows moves nothing and changes nothing.
    sld->setFocus(Qt::TabFocusReason);
    key(m_dialog.get(), stored > 0 ? Qt::Key_End : Qt::Key_Home);
    QVERIFY(!m_dialog->Changed());
    // Another change applied: the value the slider could not show stays.
    click(control<QCheckBox>("chkPunctuation"));
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(engineValue(), stored);

    // Once the user moves the slider, its value is applied.
    QVERIFY(openDialog());
    sld = control<QSlider>(qPrintable(slider));
    sld->setFocus(Qt::TabFocusReason);
    // Moves inward from the end shown, the one direction in which the slider can still go.
    key(m_dialog.get(), stored > 0 ? Qt::Key_Left : Qt::Key_Right);
    QVERIFY(m_dialog->Changed());
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    QCOMPARE(engineValue(), stored > 0 ? shown - 1 : shown + 1);
}

void tst_options::browse_data()
{
    QTest::addColumn<QString>("startText");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expectedText");
    const QString sLame = QStandardPaths::findExecutable("lame");
    QTest::newRow("empty box, chosen") << "" << sLame << sLame;
    QTest::newRow("empty box, cancelled") << ""
                                          << ""
                                          << "";
    QTest::newRow("path in box, chosen") << "/opt/lame" << sLame << sLame;
    QTest::newRow("path in box, cancelled") << "/opt/lame"
                                            << ""
                                            << "/opt/lame";
}

// Presses Browse and checks both the file box that was asked for and what its answer does to the
// path box.
void tst_options::browse()
{
    QFETCH(QString, startText);
    QFETCH(QString, answer);
    QFETCH(QString, expectedText);
    encoder()->setEnabled(true);
    encoder()->setEncoder(startText);
    QVERIFY(openDialog());
    // Only a chosen file is queued. A row with an empty answer leaves the queue empty, which plays
    // the part of Cancel.
    if (!answer.isEmpty())
        m_prompts->fileAnswers.enqueue({answer});
    key(m_dialog.get(), Qt::Key_U, Qt::AltModifier);
    QTest::mouseClick(control<QPushButton>("cmdBrowseEncoder"), Qt::LeftButton);

    QCOMPARE(m_prompts->files.size(), 1);
    const Prompt::FileRequest& request = m_prompts->files.first();
    QCOMPARE(request.mode, Prompt::FileRequest::OpenOne);
    QCOMPARE(request.title, QString("MP3 Encoder"));
    QCOMPARE(request.nameFilters, QStringList({"Programs (*)", "All Files (*)"}));
    QVERIFY(request.executablesOnly);
    // The file box starts at the path already entered, or at the program's own folder when the box
    // is empty.
    QCOMPARE(request.initialPath, startText.isEmpty() ? App::Path() : startText);
    QCOMPARE(request.parent, m_dialog.get());
    QCOMPARE(control<QLineEdit>("txtEncoder")->text(), expectedText);
    // Cancelling leaves the text as it was and must not mark the dialog as changed.
    QCOMPARE(m_dialog->Changed(), expectedText != startText);
    QVERIFY(m_prompts->messages.isEmpty());
}

// Goes the whole way: the F8 key in the main window, edits by keyboard, Return, the engine, the
// settings store and a second start of the program.
void tst_options::optionsCommandAppliesAndPersists()
{
    const SpObjectTokens voices = speech()->Voices();
    QVERIFY(voices.size() > 1);
    // The neighbour of the current voice is chosen so that one arrow key reaches it: the next one,
    // or the previous one when the current voice is last. With three voices, 0 leads to 1 and 2
    // leads back to 1. Without a current voice iFrom is -1 and iTo is 0.
    const int iFrom = speech()->Voice() ? voices.indexOf(*speech()->Voice()) : -1;
    const int iTo = iFrom + 1 < voices.size() ? iFrom + 1 : iFrom - 1;
    QVERIFY(iTo >= 0);

    // The key has to arrive in a visible, active window for its shortcut to work. The other tests
    // can leave the main window hidden.
    m_main->show();
    QVERIFY(activate(m_main.get()));
    bool bSawDialog = false;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<frmOptions*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        bSawDialog = true;
        if (!activate(dialog)) {
            dialog->reject();
            return;
        }
        key(dialog, Qt::Key_V, Qt::AltModifier);
        key(dialog, iTo > iFrom ? Qt::Key_Down : Qt::Key_Up);
        key(dialog, Qt::Key_R, Qt::AltModifier);
        // Three steps from 0 give the rate of 3 checked below, and later found as text in the
        // settings.
        key(dialog, Qt::Key_Right);
        key(dialog, Qt::Key_Right);
        key(dialog, Qt::Key_Right);
        key(dialog, Qt::Key_Return);
    });
    // F8 runs the Options command, which waits for the dialog.
    QTest::keyClick(m_main.get(), Qt::Key_F8);
    QVERIFY(bSawDialog);
    QCOMPARE(speech()->Voice()->Description, voices.at(iTo).Description);
    QCOMPARE(speech()->Rate(), qint16(3));
    QCOMPARE(m_main->VoiceText(), voices.at(iTo).Description);

    // The engine writes its settings as the main window goes; the next start shows them.
    m_main.reset();
    QCOMPARE(modSettings::GetSetting("Parlavox", "Voice", "Voice"), voices.at(iTo).Description);
    QCOMPARE(modSettings::GetSetting("Parlavox", "Voice", "Rate"), QString("3"));
    m_main = makeMainWindow();
    QCOMPARE(m_main->VoiceText(), voices.at(iTo).Description);
    QCOMPARE(m_main->SpeechEngine()->Rate(), qint16(3));
}

void tst_options::audiobookTabAppliesAndPersists()
{
    // The fourth tab: Record All's format and the subtitles, picked by keyboard, applied on OK,
    // kept as text in the settings file and shown again at the next opening.
    QVERIFY(openDialog());
    key(m_dialog.get(), Qt::Key_A, Qt::AltModifier);
    QCOMPARE(tabs()->currentIndex(), 3);
    auto* cboOutputFormat = control<QComboBox>("cboOutputFormat");
    auto* cboSubtitles = control<QComboBox>("cboSubtitles");
    QCOMPARE(cboOutputFormat->currentText(), QString("Wave"));
    QCOMPARE(cboSubtitles->currentText(), QString("None"));
    QVERIFY(cboOutputFormat->findText("MP3") >= 0);
    QVERIFY(!control<QComboBox>("cboFormats")->isEnabled());
    QCOMPARE(m_dialog->focusWidget(), cboOutputFormat);
    // The list offers the formats the sound library can write, so FLAC is looked up by its text
    // and not by a fixed position.
    const int iFlac = cboOutputFormat->findText("FLAC");
    if (iFlac < 0)
        QSKIP("the installed libsndfile cannot write FLAC");
    while (cboOutputFormat->currentIndex() < iFlac)
        key(cboOutputFormat, Qt::Key_Down);
    key(m_dialog.get(), Qt::Key_B, Qt::AltModifier);
    QCOMPARE(m_dialog->focusWidget(), cboSubtitles);
    key(cboSubtitles, Qt::Key_Down);
    QVERIFY(m_dialog->Changed());
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    // The main window and the settings hold short codes in lower case, while the lists show
    // captions: flac for FLAC and srt for SRT. The end of the test checks the way back from code
    // to caption.
    QCOMPARE(m_main->RecordAllFormat(), QString("flac"));
    QCOMPARE(m_main->Subtitles(), QString("srt"));

    // The order counts: the dialog first, because it uses the main window, then close, which
    // stores these settings, and only then the destruction of the window.
    m_dialog.reset();
    QVERIFY(m_main->close()); // the window keeps its settings as it closes
    m_main.reset();
    QCOMPARE(modSettings::GetSetting("Parlavox", "Settings", "OutputFormat"), QString("flac"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Settings", "Subtitles"), QString("srt"));
    m_main = makeMainWindow();
    QVERIFY(openDialog());
    QCOMPARE(control<QComboBox>("cboOutputFormat")->currentText(), QString("FLAC"));
    QCOMPARE(control<QComboBox>("cboSubtitles")->currentText(), QString("SRT"));
}

void tst_options::chapterSettingsApplyAndPersist()
{
    // "Split into chapters" and the plain-text pattern: the built-in pattern shown when none is
    // stored, a pattern the engine refuses kept out with its reason, a good one kept as text.
    QVERIFY(openDialog());
    key(m_dialog.get(), Qt::Key_A, Qt::AltModifier);
    auto* chkChapters = control<QCheckBox>("chkChapters");
    auto* txtPattern = control<QLineEdit>("txtChapterPattern");
    QVERIFY(!chkChapters->isChecked());
    QVERIFY(txtPattern->text().contains("chapter"));
    key(m_dialog.get(), Qt::Key_C, Qt::AltModifier);
    QCOMPARE(m_dialog->focusWidget(), chkChapters);
    key(chkChapters, Qt::Key_Space);
    QVERIFY(chkChapters->isChecked());
    key(m_dialog.get(), Qt::Key_L, Qt::AltModifier);
    QCOMPARE(m_dialog->focusWidget(), txtPattern);
    txtPattern->selectAll();
    // In the C++ text the backslash is doubled, so what is typed is Scene (\d+ with a parenthesis
    // that is never closed.
    QTest::keyClicks(txtPattern, "Scene (\\d+");
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_prompts->messages.size(), 1);
    QVERIFY2(m_prompts->messages.first().text.contains("missing closing parenthesis"),
             qPrintable(m_prompts->messages.first().text));
    QCOMPARE(m_dialog->focusWidget(), txtPattern);
    // The check box was valid, but a refused pattern holds it back as well. The two settings are
    // applied together or not at all.
    QVERIFY(!m_main->SplitChapters());

    txtPattern->setText("Scene \\d+");
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(m_main->SplitChapters());
    QCOMPARE(m_main->ChapterPattern(), QString("Scene \\d+"));

    m_dialog.reset();
    QVERIFY(m_main->close());
    m_main.reset();
    // Switches are kept in the settings as the words True and False, so the comparison is with
    // text.
    QCOMPARE(modSettings::GetSetting("Parlavox", "Settings", "Chapters"), QString("True"));
    QCOMPARE(modSettings::GetSetting("Parlavox", "Settings", "ChapterPattern"), QString("Scene \\d+"));
    m_main = makeMainWindow();
    QVERIFY(openDialog());
    QVERIFY(control<QCheckBox>("chkChapters")->isChecked());
    QCOMPARE(control<QLineEdit>("txtChapterPattern")->text(), QString("Scene \\d+"));
}

// Loads the lexicon before showing, so the file must have been written by then. Like openDialog it
// does not block, and it returns false when the dialog did not become active.
bool tst_options::openPronunciation()
{
    m_pronunciation = std::make_unique<frmPronunciation>(m_main.get());
    m_pronunciation->setSpeechEngine(speech());
    m_pronunciation->LoadLexicon();
    m_pronunciation->show();
    return activate(m_pronunciation.get());
}

void tst_options::writeLexicon(const QByteArray& text) const
{
    // The program's data folder does not exist in a new data directory, and opening the file would
    // fail without it. The file is closed when the function ends, so its contents are complete for
    // the reader that follows.
    QDir().mkpath(QFileInfo(lexiconPath()).absolutePath());
    QFile file(lexiconPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Row and column count within what the table shows now, so with a filter set row 0 is the first
// match and not the first entry. The function returns when the editor is gone, which means the
// entry has been accepted or refused by then.
void tst_options::typeInto(int iRow, int iColumn, const QString& sText)
{
    QTableView* view = grid();
    const QModelIndex index = view->model()->index(iRow, iColumn);
    view->setCurrentIndex(index);
    view->setFocus();
    view->edit(index);
    // The cell's editor opens on the view's viewport and takes the focus.
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->parentWidget() == view->viewport());
    // The view deletes its editor some time after it closes. The guarded pointer becomes null at
    // that point, so the wait at the end never touches a deleted widget.
    QPointer<QWidget> editor = QApplication::focusWidget();
    // Selects the present text, so that what follows replaces it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, sText);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits and closes its editor a moment after the key.
    QTRY_VERIFY(!editor || !editor->isVisible());
}

// Edits the lexicon through the real menu shortcut: one entry is added, another changed, and the
// file and the engine are checked afterwards. A changed or new entry is saved with its flag
// spelled out, so the SQL line ends in "word" although it had no flag before. The comment and the
// line without a tab are kept as they stood.
void tst_options::pronunciationCommandEditsInPlaceAndSaves()
{
    writeLexicon("# names\nSQL\tsequel\nthis line has no tab\n");
    bool bSawDialog = false;
    m_main->show();
    QVERIFY(activate(m_main.get()));
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<frmPronunciation*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        bSawDialog = true;
        m_pronunciation.reset(dialog); // borrowed for the helpers; released before exec returns
        // Gives the dialog back on each way out of the lambda, also when a check fails. The
        // command owns it, and keeping it here would destroy it a second time.
        auto release = qScopeGuard([&] { (void)m_pronunciation.release(); });
        if (!activate(dialog)) {
            dialog->reject();
            return;
        }
        QCOMPARE(grid()->model()->rowCount(), 1);
        auto* problems = dialog->findChild<QLabel*>(QStringLiteral("lblProblems"));
        QVERIFY(problems->isVisible());
        // The label names the lines that could not be read by number; the one without a tab is the
        // third.
        QVERIFY(problems->text().contains(QStringLiteral("(3)")));
        // Add opens the new entry's written text for typing.
        QTest::mouseClick(button("cmdAdd"), Qt::LeftButton);
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor && editor->parentWidget() == grid()->viewport());
        QTest::keyClicks(editor, QStringLiteral("NYC"));
        QTest::keyClick(editor, Qt::Key_Return);
        // A new entry goes to the end, after the one entry that was read, so it has index 1.
        QTRY_COMPARE(dialog->EditedLexicon().entry(1).sWritten, QStringLiteral("NYC"));
        typeInto(1, LexiconModel::ColSpoken, QStringLiteral("New York City"));
        typeInto(0, LexiconModel::ColSpoken, QStringLiteral("S Q L"));
        QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
    });
    QTest::keyClick(m_main.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(bSawDialog);
    // Confirms that the borrowed dialog was released before the command ended.
    QVERIFY(!m_pronunciation);
    // The comment and the unreadable line stay where they were.
    QCOMPARE(readBytes(lexiconPath()), QByteArray("# names\nSQL\tS Q L\tword\nthis line has no tab\nNYC\tNew York City\tword\n"));
    // The engine says the entries from now on: as long as the words written out.
    QTemporaryDir dir;
    QVERIFY(recordText(*speech(), QStringLiteral("In NYC."), dir.filePath(QStringLiteral("a.wav"))));
    QVERIFY(recordText(*speech(), QStringLiteral("In New York City."), dir.filePath(QStringLiteral("b.wav"))));
    // The recordings are compared by length only. If NYC were spelled letter by letter, the two
    // would hardly last the same to within a hundredth of a second.
    QVERIFY(std::abs(readWave(dir.filePath(QStringLiteral("a.wav"))).seconds() -
                     readWave(dir.filePath(QStringLiteral("b.wav"))).seconds()) < 0.01);
}

void tst_options::pronunciationRefusesInvalidEntries_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");

    // The typed expression has six characters, so offset 6 is its end, where the closing
    // parenthesis is missed.
    QTest::newRow("expression edited") << int(LexiconModel::ColWritten) << QStringLiteral("(\\d+km")
                                       << QStringLiteral("The regular expression is not valid: missing closing parenthesis (at offset 6).");
    // The message quotes the tag in lower case although it was typed with a capital: the text is
    // converted before it is checked.
    QTest::newRow("language") << int(LexiconModel::ColLanguage) << QStringLiteral("German")
                              << QStringLiteral("\"german\" is no language tag (such as \"en\" or \"de-ch\").");
}

// An entry that would not be valid is refused with a message, and the lexicon keeps the former
// value. This is tried by typing into a cell and by ticking a box.
void tst_options::pronunciationRefusesInvalidEntries()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    writeLexicon("(\\d+)km\t\\1 kilometres\tregex\na(\tb\n");
    QVERIFY(openPronunciation());
    typeInto(0, column, typed);
    // The message may come only after the editor has closed, so it is waited for.
    QTRY_COMPARE(m_prompts->messages.size(), 1);
    QCOMPARE(m_prompts->messages.at(0).text, message);
    QCOMPARE(m_pronunciation->EditedLexicon().entry(0).sWritten, QStringLiteral("(\\d+)km"));
    QCOMPARE(m_pronunciation->EditedLexicon().entry(0).sLanguage, QString());

    // Ticking "Regular expression" on a text that is no valid expression is refused too.
    QAbstractItemModel* model = grid()->model();
    // The second entry, a(, is fine as plain text and becomes invalid only as an expression. That
    // is why the tick is refused and not the text.
    QVERIFY(!model->setData(model->index(1, LexiconModel::ColRegex), Qt::Checked, Qt::CheckStateRole));
    QTRY_COMPARE(m_prompts->messages.size(), 2);
    QVERIFY(m_prompts->messages.at(1).text.startsWith(QStringLiteral("The regular expression is not valid: missing closing parenthesis")));
    QVERIFY(!m_pronunciation->EditedLexicon().entry(1).bRegex);
}

// Filters the table, removes the entry that is left, clears the filter and saves. The entries that
// were filtered out must be kept, and lines nobody edited are written back without an added flag.
void tst_options::pronunciationFilterAndRemove()
{
    writeLexicon("NYC\tNew York City\nSQL\tsequel\nLA\tLos Angeles\n");
    QVERIFY(openPronunciation());
    auto* filter = m_pronunciation->findChild<QLineEdit*>(QStringLiteral("txtFilter"));
    QTest::keyClick(m_pronunciation.get(), Qt::Key_F, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), filter);
    // Matches the spoken text New York City of the NYC entry, so the filter looks beyond the
    // written column and ignores case.
    QTest::keyClicks(filter, QStringLiteral("YORK"));
    QCOMPARE(grid()->model()->rowCount(), 1);
    QCOMPARE(grid()->model()->index(0, 0).data().toString(), QStringLiteral("NYC"));
    // Filtering selects nothing, so Remove has to wait until a row is chosen.
    QVERIFY(!button("cmdRemove")->isEnabled());
    grid()->selectRow(0);
    QTest::mouseClick(button("cmdRemove"), Qt::LeftButton);
    QCOMPARE(grid()->model()->rowCount(), 0);
    filter->clear();
    QCOMPARE(grid()->model()->rowCount(), 2);
    QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
    QVERIFY(!m_pronunciation->isVisible());
    QCOMPARE(readBytes(lexiconPath()), QByteArray("SQL\tsequel\nLA\tLos Angeles\n"));
}

// Imports a shared list over an existing entry, then exports the result and reads it back. Nothing
// is saved to the user's own lexicon file here; the checks look at the lexicon held by the dialog.
void tst_options::pronunciationImportAndExport()
{
    writeLexicon("SQL\tsequel\n");
    QTemporaryDir dir;
    const QString sImport = dir.filePath(QStringLiteral("shared.tsv"));
    QFile file(sImport);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# shared list\nsql\tS Q L\nSQL\tess queue ell\tword\nbroken\n(\\d+)km\t\\1 kilometres\tanywhere,regex,lang=en\n");
    // The import reads the file through a handle of its own, so buffered text has to be written
    // out first.
    file.close();
    QVERIFY(openPronunciation());
    // Answers are queued before the click, since the file box is asked for and answered during it.
    m_prompts->fileAnswers.enqueue({sImport});
    QTest::mouseClick(button("cmdImport"), Qt::LeftButton);
    QCOMPARE(m_prompts->messages.size(), 1);
    QVERIFY2(m_prompts->messages.at(0).text.contains(QStringLiteral("line 4: it has no tab")),
             qPrintable(m_prompts->messages.at(0).text));
    // "sql" and "SQL" are the same entry when case does not count: the last one read wins.
    const QList<LexiconEntry> entries = m_pronunciation->EditedLexicon().entries();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0).sSpoken, QStringLiteral("ess queue ell"));
    QCOMPARE(entries.at(1).sWritten, QStringLiteral("sql"));
    QCOMPARE(entries.at(2).sLanguage, QStringLiteral("en"));

    const QString sExport = dir.filePath(QStringLiteral("out"));
    m_prompts->fileAnswers.enqueue({sExport});
    QTest::mouseClick(button("cmdExport"), Qt::LeftButton);
    QCOMPARE(m_prompts->files.last().mode, Prompt::FileRequest::Save);
    const QByteArray exported = readBytes(sExport);
    // The export begins with a comment line, which the reader skips: the list read back equals the
    // exported one and has no problems.
    QVERIFY(exported.startsWith("# "));
    QCOMPARE(Lexicon::fromUtf8(exported).entries(), entries);
    QVERIFY(Lexicon::fromUtf8(exported).problems().isEmpty());
}

// Say speaks a row through the main window's engine without sending out the word positions that
// normally accompany speech.
void tst_options::pronunciationSayItSpeaksTheReplacement()
{
    writeLexicon("WHO\tWorld Health Organization\n");
    QVERIFY(openPronunciation());
    QVERIFY(!button("cmdSay")->isEnabled());
    grid()->selectRow(0);
    // Connected before the click, so that a position sent right at the start would be counted too.
    QSignalSpy words(speech(), &clsSpeech::Word);
    QTest::mouseClick(button("cmdSay"), Qt::LeftButton);
    QVERIFY(speech()->IsSpeaking());
    QTRY_VERIFY_WITH_TIMEOUT(!speech()->IsSpeaking(), 15000);
    // The document window's highlight is not disturbed.
    QCOMPARE(words.count(), 0);
}

// The edit reaches the dialog's own copy of the lexicon, and Esc throws that copy away: the file
// keeps its bytes.
void tst_options::pronunciationCancelChangesNothing()
{
    writeLexicon("SQL\tsequel\n");
    QVERIFY(openPronunciation());
    typeInto(0, LexiconModel::ColSpoken, QStringLiteral("squeal"));
    QCOMPARE(m_pronunciation->EditedLexicon().entry(0).sSpoken, QStringLiteral("squeal"));
    QTest::keyClick(m_pronunciation.get(), Qt::Key_Escape);
    QVERIFY(!m_pronunciation->isVisible());
    QCOMPARE(readBytes(lexiconPath()), QByteArray("SQL\tsequel\n"));
}

// Reports at start the lines the lexicon reader cannot use, by line number, reason and file name.
void tst_options::unreadableLexiconLinesAreReportedAtStart()
{
    writeLexicon("SQL\tsequel\nok\tfine\tloud\n");
    // init has already started a main window without a lexicon. It is replaced by a second one,
    // because the file is read at the start.
    m_main.reset();
    m_main = makeMainWindow();
    // The message may come a little after the window has been made. Exactly one is expected, so
    // the first window must have had nothing to report.
    QTRY_COMPARE(m_prompts->messages.size(), 1);
    QVERIFY(m_prompts->messages.at(0).text.contains(QStringLiteral("line 2: it has an unknown flag \"loud\"")));
    QVERIFY(m_prompts->messages.at(0).text.contains(QDir::toNativeSeparators(lexiconPath())));
}

// Supplies main with a QApplication and runs the test class. The moc file has to be included
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_options)
#include "tst_options.moc"
