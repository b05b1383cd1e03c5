/*
 * Builds the Options dialog in code and moves settings between its controls and the speech engine,
 * the encoder and the recording flags lent to it. The first showing runs Form_Load, which fills
 * the four pages from those objects; user edits then only mark the dialog changed. OK runs
 * ApplyChanges, which writes the pages back one after another and stops at the first that refuses,
 * and the dialog closes only once the changed mark is gone. The list m_aTabControls, filled while
 * the pages are built, drives both the keyboard order and the enabling of controls as pages
 * change. The lent objects must therefore be set before the dialog is first shown.
 */
#include "frmOptions.h"

#include "App.h"
#include "ChapterSplit.h"
#include "OutputFormats.h"
#include "RecordingFlags.h"
#include "RecordingFormats.h"
#include "SubtitleWriter.h"
#include "Twips.h"
#include "clsEncoder.h"
#include "clsSpeech.h"
#include "modAPI.h"
#include "modPrompt.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The form's size in twips; the controls' places in the design add up to it.
constexpr int kFormWidth = 6150;
constexpr int kFormHeight = 4950;

// An "&" in the caption makes an access key, which works only once the caller has given the label
// a buddy to pass the focus to.
QLabel* makeLabel(QWidget* parent, const char* sName, const QString& sCaption, bool bBold = false)
{
    auto* label = new QLabel(sCaption, parent);
    label->setObjectName(QLatin1String(sName));
    if (bBold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QCheckBox* makeCheckBox(QWidget* parent, const char* sName, const QString& sCaption,
                        const QString& sAccessible)
{
    auto* check = new QCheckBox(sCaption, parent);
    check->setObjectName(QLatin1String(sName));
    check->setAccessibleName(sAccessible);
    return check;
}

QComboBox* makeList(QWidget* parent, const char* sName, const QString& sAccessible)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(sName));
    combo->setEditable(false);
    combo->setAccessibleName(sAccessible);
    // Long descriptions must not widen the fixed-size dialog; the open list shows them whole.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With the policy above, the closed box is sized for 16 characters and an icon, whatever the
    // entries hold.
    combo->setMinimumContentsLength(16);
    return combo;
}

// Page Up and Page Down move by one tick interval. The rate slider, -10 to 10 with a tick of 5,
// has marks at -10, -5, 0, 5 and 10.
QSlider* makeSlider(QWidget* parent, const char* sName, int iMin, int iMax, int iTick,
                    const QString& sAccessible, const QString& sToolTip)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(sName));
    slider->setRange(iMin, iMax);
    slider->setSingleStep(1);
    slider->setPageStep(iTick);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(iTick);
    slider->setAccessibleName(sAccessible);
    slider->setToolTip(sToolTip);
    return slider;
}

// Lets the open list show the longest entry in full, however narrow the closed box is.
void widenPopup(QComboBox* combo)
{
    // Measures the entries present now, so it has to be called after the list is filled. A widest
    // entry of 300 pixels with a 16-pixel scroll bar and a 1-pixel frame gives 300 + 16 + 2 = 318.
    QAbstractItemView* view = combo->view();
    const int iWidth = view->sizeHintForColumn(0) + combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                       2 * view->frameWidth();
    view->setMinimumWidth(iWidth);
}

} // namespace

// The order matters: the pages and buttons must exist before setTabOrders() can chain them, and
// the layout must be complete before fixSize() asks for its size hint. No settings are read here;
// that waits for the first showing. The window flags name the title, system menu and close button
// one by one, which leaves out minimise and maximise.
frmOptions::frmOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(tr("Options"));

    sstOptions = new QTabWidget(this);
    sstOptions->setObjectName(QStringLiteral("sstOptions"));
    sstOptions->setAccessibleName(tr("Options"));
    sstOptions->tabBar()->setAccessibleName(tr("Options pages"));
    createSpeechTab();
    createRecordingTab();
    createOutputTab();
    createAudiobookTab();
    createButtons();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Twips::toPixelsX(this, 120), Twips::toPixelsY(this, 120), Twips::toPixelsX(this, 120), Twips::toPixelsY(this, 120));
    layout->addWidget(sstOptions, 1);
    layout->addLayout(buttons);

    setTabOrders();
    fixSize();

    connect(sstOptions, &QTabWidget::currentChanged, this, [this] { ChangeTab(sstOptions); });
    // The dialog sees every key before the focused control (Ctrl+Page Up / Page Down).
    qApp->installEventFilter(this);
}

// The child widgets go with the dialog, and Qt drops the application's event filter when the
// object is destroyed.
frmOptions::~frmOptions() = default;

// Set it before the first showing, as the controls are filled only then. Without a speech engine
// LoadSpeech leaves its page as built and ApplySpeech succeeds without storing anything.
void frmOptions::setSpeechEngine(clsSpeech* New_Speech)
{
    m_oSpeech = New_Speech;
}
// Also needed before the first showing. Without an encoder LoadOutput fills the format list but
// leaves the encoder controls as built.
void frmOptions::setEncoderEngine(clsEncoder* New_Encoder)
{
    m_oEncoder = New_Encoder;
}

// Serves two pages, Recording and Audiobook. Without flags both are skipped when the changes are
// applied.
void frmOptions::setRecordingFlags(RecordingFlags* New_Flags)
{
    m_oFlags = New_Flags;
}

// Only records the control; the layouts decide where it appears. ChangeTab uses iTab to enable it
// with its page, and setTabOrders uses iTabOrder. A control left out of this list is not disabled
// when its page is hidden, unless its parent is in the list.
void frmOptions::placeOnTab(QWidget* control, Tab iTab, int iTabOrder)
{
    m_aTabControls.append({control, iTab, iTabOrder});
}

// Pages must be added in the order of the Tab values, because ChangeTab compares a control's iTab
// with the index of the current page. This page comes first.
void frmOptions::createSpeechTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabSpeech"));

    lblVoices = makeLabel(page, "lblVoices", tr("&Voice"), true);
    cboVoices = makeList(page, "cboVoices", tr("Voice"));
    lblVoices->setBuddy(cboVoices);
    lblOutputs = makeLabel(page, "lblOutputs", tr("&Output"), true);
    cboOutputs = makeList(page, "cboOutputs", tr("Output"));
    lblOutputs->setBuddy(cboOutputs);
    lblRate = makeLabel(page, "lblRate", tr("&Rate"), true);
    sldRate = makeSlider(page, "sldRate", -10, 10, 5, tr("Rate"), tr("Changes voice playback rate"));
    sldRate->setAccessibleDescription(tr("From slow to fast"));
    lblRate->setBuddy(sldRate);
    lblSlow = makeLabel(page, "lblSlow", tr("Slow"));
    lblFast = makeLabel(page, "lblFast", tr("Fast"));
    lblPitch = makeLabel(page, "lblPitch", tr("P&itch"), true);
    sldPitch = makeSlider(page, "sldPitch", -24, 24, 6, tr("Pitch"), tr("Changes voice pitch"));
    sldPitch->setAccessibleDescription(tr("From low to high"));
    lblPitch->setBuddy(sldPitch);
    lblLow = makeLabel(page, "lblLow", tr("Low"));
    lblHigh = makeLabel(page, "lblHigh", tr("High"));
    chkPunctuation = makeCheckBox(page, "chkPunctuation", tr("Speak &Punctuation"), tr("Speak Punctuation"));

    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(Twips::toPixelsX(this, 240), Twips::toPixelsY(this, 360), Twips::toPixelsX(this, 360), Twips::toPixelsY(this, 240));
    grid->setColumnMinimumWidth(0, Twips::toPixelsX(this, 600));
    grid->addWidget(lblVoices, 0, 0);
    grid->addWidget(cboVoices, 0, 1, 1, 2);
    grid->addWidget(lblOutputs, 1, 0);
    grid->addWidget(cboOutputs, 1, 1, 1, 2);
    grid->setRowMinimumHeight(2, Twips::toPixelsY(this, 120));
    grid->addWidget(lblRate, 3, 0);
    grid->addWidget(sldRate, 3, 1, 1, 2);
    grid->addWidget(lblSlow, 4, 1, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(lblFast, 4, 2, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(lblPitch, 5, 0);
    grid->addWidget(sldPitch, 5, 1, 1, 2);
    grid->addWidget(lblLow, 6, 1, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(lblHigh, 6, 2, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(chkPunctuation, 7, 0, 1, 3);
    grid->setRowStretch(8, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    sstOptions->addTab(page, tr("&Speech"));

    // The numbers run through the whole dialog, not through one page: this page takes 1 to 9, and
    // the Output page goes on from 10. The labels under the sliders have high numbers that have no
    // effect on the Tab key, as labels take no focus.
    placeOnTab(lblVoices, TabSpeech, 1);
    placeOnTab(cboVoices, TabSpeech, 2);
    placeOnTab(lblOutputs, TabSpeech, 3);
    placeOnTab(cboOutputs, TabSpeech, 4);
    placeOnTab(lblRate, TabSpeech, 5);
    placeOnTab(sldRate, TabSpeech, 6);
    placeOnTab(lblPitch, TabSpeech, 7);
    placeOnTab(sldPitch, TabSpeech, 8);
    placeOnTab(chkPunctuation, TabSpeech, 9);
    placeOnTab(lblSlow, TabSpeech, 24);
    placeOnTab(lblFast, TabSpeech, 27);
    placeOnTab(lblHigh, TabSpeech, 29);
    placeOnTab(lblLow, TabSpeech, 30);

    // activated and clicked come only from the user, so filling the lists and setting the check
    // box from code does not mark the dialog changed.
    const auto changed = [this] { setChanged(true); };
    connect(cboVoices, &QComboBox::activated, this, changed);
    connect(cboOutputs, &QComboBox::activated, this, changed);
    connect(chkPunctuation, &QCheckBox::clicked, this, changed);
    // valueChanged also comes when code sets the value, so the two slider handlers ignore it while
    // m_bLoading is on.
    connect(sldRate, &QSlider::valueChanged, this, &frmOptions::sldRate_Change);
    connect(sldPitch, &QSlider::valueChanged, this, &frmOptions::sldPitch_Change);
}

void frmOptions::createRecordingTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabRecording"));

    chkRecordName = makeCheckBox(page, "chkRecordName", tr("Record Document Name with &Text"),
                                 tr("Record Document Name with Text"));
    chkRotateVoices = makeCheckBox(page, "chkRotateVoices", tr("Rotate Voices for Record A&ll"),
                                   tr("Rotate Voices for Record All"));
    chkRecordClose = makeCheckBox(page, "chkRecordClose", tr("&Close Window After Recording"),
                                  tr("Close Window After Recording"));

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(Twips::toPixelsX(this, 240), Twips::toPixelsY(this, 360), Twips::toPixelsX(this, 240), Twips::toPixelsY(this, 240));
    column->addWidget(chkRecordName);
    column->addWidget(chkRotateVoices);
    column->addWidget(chkRecordClose);
    column->addStretch(1);

    sstOptions->addTab(page, tr("R&ecording"));

    // Listed so that the access keys of these boxes are dead while another page is up: "A&ll" here
    // and "Chapter &lines" on the Audiobook page both use Alt+L.
    placeOnTab(chkRecordName, TabRecording, 21);
    placeOnTab(chkRotateVoices, TabRecording, 22);
    placeOnTab(chkRecordClose, TabRecording, 23);

    const auto changed = [this] { setChanged(true); };
    connect(chkRecordName, &QCheckBox::clicked, this, changed);
    connect(chkRotateVoices, &QCheckBox::clicked, this, changed);
    connect(chkRecordClose, &QCheckBox::clicked, this, changed);
}

void frmOptions::createOutputTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabOutput"));

    lblFormats = makeLabel(page, "lblFormats", tr("Wave &File Format"));
    cboFormats = makeList(page, "cboFormats", tr("Wave File Format"));
    lblFormats->setBuddy(cboFormats);
    chkConvertMP3 = makeCheckBox(page, "chkConvertMP3", tr("Convert output to &MP3 files..."),
                                 tr("Convert output to MP3 files"));
    chkKeepWave =
        makeCheckBox(page, "chkKeepWave", tr("Keep original &WAV file..."), tr("Keep original WAV file"));
    lblEncoder = makeLabel(page, "lblEncoder", tr("MP3 E&ncoder"));
    txtEncoder = new QLineEdit(page);
    txtEncoder->setObjectName(QStringLiteral("txtEncoder"));
    txtEncoder->setAccessibleName(tr("MP3 Encoder"));
    lblEncoder->setBuddy(txtEncoder);
    cmdBrowseEncoder = new QPushButton(tr("&Browse..."), page);
    cmdBrowseEncoder->setObjectName(QStringLiteral("cmdBrowseEncoder"));
    cmdBrowseEncoder->setAccessibleName(tr("Browse for the MP3 encoder"));
    cmdBrowseEncoder->setMinimumSize(Twips::toPixelsX(this, 1215), Twips::toPixelsY(this, 375));

    fraQuality = new QGroupBox(tr("Quality"), page);
    fraQuality->setObjectName(QStringLiteral("fraQuality"));
    fraQuality->setAccessibleName(tr("Quality"));
    m_grpQuality = new QButtonGroup(this);
    m_grpQuality->setObjectName(QStringLiteral("optQuality"));
    // The position in this array is the quality number itself: it is the button's id in the group,
    // the value kept by the encoder, and the index a recording format names in iMp3Quality.
    // Changing the order would change the meaning of stored settings.
    const QString asQuality[4] = {tr("Phone (16 kbps)"), tr("AM Radio (32 kbps)"), tr("FM Radio (64 kbps)"),
                                  tr("CD (128 kbps)")};
    for (int i = 0; i < 4; ++i) {
        optQuality[i] = new QRadioButton(asQuality[i], fraQuality);
        optQuality[i]->setObjectName(QStringLiteral("optQuality%1").arg(i));
        optQuality[i]->setAccessibleName(asQuality[i]);
        m_grpQuality->addButton(optQuality[i], i);
    }
    // Phone and CD on the left, the two radio qualities on the right, as the design places them.
    auto* qualities = new QGridLayout(fraQuality);
    qualities->addWidget(optQuality[0], 0, 0);
    qualities->addWidget(optQuality[1], 0, 1);
    qualities->addWidget(optQuality[3], 1, 0);
    qualities->addWidget(optQuality[2], 1, 1);

    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(Twips::toPixelsX(this, 120), Twips::toPixelsY(this, 240), Twips::toPixelsX(this, 240), Twips::toPixelsY(this, 240));
    grid->addWidget(lblFormats, 0, 0);
    grid->addWidget(cboFormats, 1, 0);
    grid->addWidget(chkConvertMP3, 1, 1);
    grid->addWidget(chkKeepWave, 2, 1);
    grid->addWidget(lblEncoder, 3, 0);
    grid->addWidget(txtEncoder, 4, 0, 1, 2);
    // The quality box and the Browse button share one row of their own, so the tall box does not
    // stretch the button or the columns above.
    auto* lower = new QHBoxLayout;
    lower->addWidget(fraQuality, 0, Qt::AlignTop);
    lower->addStretch(1);
    lower->addWidget(cmdBrowseEncoder, 0, Qt::AlignTop);
    grid->addLayout(lower, 5, 0, 1, 2);
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    sstOptions->addTab(page, tr("O&utput"));

    placeOnTab(lblFormats, TabOutput, 10);
    placeOnTab(cboFormats, TabOutput, 11);
    placeOnTab(chkConvertMP3, TabOutput, 12);
    placeOnTab(chkKeepWave, TabOutput, 13);
    placeOnTab(lblEncoder, TabOutput, 14);
    placeOnTab(txtEncoder, TabOutput, 15);
    placeOnTab(cmdBrowseEncoder, TabOutput, 16);
    // A plain group box takes no focus, so 28 places nothing in the Tab order. The entry is there
    // for ChangeTab: disabling the box disables the four radio buttons inside it, which are not in
    // the list themselves.
    placeOnTab(fraQuality, TabOutput, 28);

    const auto changed = [this] { setChanged(true); };
    connect(cboFormats, &QComboBox::activated, this, &frmOptions::cboFormats_Click);
    connect(chkConvertMP3, &QCheckBox::clicked, this, &frmOptions::chkConvertMP3_Click);
    connect(chkKeepWave, &QCheckBox::clicked, this, changed);
    // textChanged also follows setText(), which lets the Browse button mark the dialog changed by
    // setting the path. The mark this leaves while loading is cleared at the end of Form_Load.
    connect(txtEncoder, &QLineEdit::textChanged, this, changed);
    // idClicked reports the user's choice only, while idToggled below also follows setChecked(),
    // so the Tab stop moves when code picks a quality.
    connect(m_grpQuality, &QButtonGroup::idClicked, this, changed);
    // The group is one stop for Tab, at the option that is on; the arrow keys move within it.
    connect(m_grpQuality, &QButtonGroup::idToggled, this, [this](int iId, bool bChecked) {
        if (bChecked)
            setQualityTabStop(iId);
    });
    // The button only puts a path into txtEncoder; the path is checked and stored when OK is
    // pressed.
    connect(cmdBrowseEncoder, &QPushButton::clicked, this, &frmOptions::cmdBrowseEncoder_Click);
}

// Both lists keep a key as item data beside the visible name, so what is stored does not depend on
// the language of the interface. The key is what LoadAudiobook looks up and ApplyAudiobook writes
// back.
void frmOptions::createAudiobookTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabAudiobook"));

    lblOutputFormat = makeLabel(page, "lblOutputFormat", tr("Record All &Format"));
    cboOutputFormat = makeList(page, "cboOutputFormat", tr("Record All Format"));
    lblOutputFormat->setBuddy(cboOutputFormat);
    cboOutputFormat->setToolTip(tr("The format of the files Record All makes; Wave follows the MP3 setting on the "
                                   "Output tab"));
    lblSubtitles = makeLabel(page, "lblSubtitles", tr("Su&btitles"));
    cboSubtitles = makeList(page, "cboSubtitles", tr("Subtitles"));
    lblSubtitles->setBuddy(cboSubtitles);
    cboSubtitles->setToolTip(tr("A subtitle file written beside each recording, timed by the voice"));
    chkChapters = new QCheckBox(tr("Split into &chapters"), page);
    chkChapters->setObjectName(QStringLiteral("chkChapters"));
    chkChapters->setToolTip(tr("A document with chapters is recorded one file per chapter, with a playlist"));
    lblChapterPattern = makeLabel(page, "lblChapterPattern", tr("Chapter &lines in plain text"));
    txtChapterPattern = new QLineEdit(page);
    txtChapterPattern->setObjectName(QStringLiteral("txtChapterPattern"));
    txtChapterPattern->setAccessibleName(tr("Chapter lines in plain text"));
    txtChapterPattern->setToolTip(tr("A regular expression that a line standing alone matches where a chapter starts"));
    lblChapterPattern->setBuddy(txtChapterPattern);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(Twips::toPixelsX(this, 240), Twips::toPixelsY(this, 360), Twips::toPixelsX(this, 240),
                               Twips::toPixelsY(this, 240));
    column->addWidget(lblOutputFormat);
    column->addWidget(cboOutputFormat, 0, Qt::AlignLeft);
    column->addSpacing(Twips::toPixelsY(this, 240));
    column->addWidget(lblSubtitles);
    column->addWidget(cboSubtitles, 0, Qt::AlignLeft);
    column->addSpacing(Twips::toPixelsY(this, 240));
    column->addWidget(chkChapters);
    column->addWidget(lblChapterPattern);
    column->addWidget(txtChapterPattern);
    column->addStretch(1);

    // Placed last: the three tabs before it keep their places and access keys.
    sstOptions->addTab(page, tr("&Audiobook"));

    placeOnTab(lblOutputFormat, TabAudiobook, 31);
    placeOnTab(cboOutputFormat, TabAudiobook, 32);
    placeOnTab(lblSubtitles, TabAudiobook, 33);
    placeOnTab(cboSubtitles, TabAudiobook, 34);
    placeOnTab(chkChapters, TabAudiobook, 35);
    placeOnTab(lblChapterPattern, TabAudiobook, 36);
    placeOnTab(txtChapterPattern, TabAudiobook, 37);

    // toggled also fires when LoadAudiobook sets the chapters box, which Form_Load makes good by
    // clearing the mark afterwards. textEdited ignores setText(), so showing the stored pattern
    // marks nothing.
    const auto changed = [this] { setChanged(true); };
    connect(cboOutputFormat, &QComboBox::activated, this, changed);
    connect(cboSubtitles, &QComboBox::activated, this, changed);
    connect(chkChapters, &QCheckBox::toggled, this, changed);
    connect(txtChapterPattern, &QLineEdit::textEdited, this, changed);
}

void frmOptions::createButtons()
{
    cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setAccessibleName(tr("OK"));
    // Enter in a text field or on a check box presses the default button, so it acts as OK.
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(tr("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAccessibleName(tr("Cancel"));
    const QSize button(Twips::toPixelsX(this, 1095), Twips::toPixelsY(this, 375));
    cmdOK->setMinimumSize(button);
    cmdCancel->setMinimumSize(button);

    connect(cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    // Esc and the close box end up in reject() as well.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Makes one chain of all the focusable controls, sorted by their numbers: the tab strip at 0, the
// pages' controls, the quality options at 17 to 20, OK at 25 and Cancel at 26. Pages that are not
// shown need no gaps, because Qt passes over disabled and hidden controls when Tab is pressed.
void frmOptions::setTabOrders()
{
    QList<TabControl> order = m_aTabControls;
    // The extra entries go into this local copy alone. In m_aTabControls, an iTab of -1 would
    // match no page, and ChangeTab would disable the tab strip, OK and Cancel.
    order.append({sstOptions, -1, 0});
    for (int i = 0; i < 4; ++i)
        order.append({optQuality[i], TabOutput, 17 + i});
    order.append({cmdOK, -1, 25});
    order.append({cmdCancel, -1, 26});
    std::stable_sort(order.begin(), order.end(),
                     [](const TabControl& a, const TabControl& b) { return a.iTabOrder < b.iTabOrder; });
    QWidget* previous = nullptr;
    for (const TabControl& entry : order) {
        // Labels and the quality box cannot take the focus, so they are left out and the chain
        // links the controls on either side of them.
        if (entry.control->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            setTabOrder(previous, entry.control);
        previous = entry.control;
    }
}

void frmOptions::fixSize()
{
    // The form's size, grown only when the platform's font needs more room than the design's.
    const QSize form(Twips::toPixelsX(this, kFormWidth), Twips::toPixelsY(this, kFormHeight));
    // Width and height are compared separately. At 96 dpi, with 15 twips to a pixel, the form is
    // 6150 / 15 = 410 by 4950 / 15 = 330 pixels; a size hint of 430 by 300 would give 430 by 330.
    setFixedSize(sizeHint().expandedTo(form));
}

// The controls that make sense only while MP3 conversion is on. chkConvertMP3 itself must stay
// out: ChangeTab would otherwise disable it when unticked, with no way to tick it again.
bool frmOptions::isEncoderControl(const QWidget* control) const
{
    return control == txtEncoder || control == lblEncoder || control == cmdBrowseEncoder ||
           control == chkKeepWave || control == fraQuality;
}

// Loads just before the first showing, when the caller has had time to lend the engines and flags.
// Hiding and showing the dialog again keeps the controls as they are, since m_bLoaded stays set.
void frmOptions::setVisible(bool visible)
{
    if (visible && !m_bLoaded) {
        m_bLoaded = true;
        Form_Load();
    }
    QDialog::setVisible(visible);
}

void frmOptions::Form_Load()
{
    // Keeps the slider handlers quiet, so that setting a slider here does not count as a move by
    // the user and its stored value is kept.
    m_bLoading = true;
    LoadOutput();
    LoadSpeech();
    LoadRecording();
    LoadAudiobook();
    m_bLoading = false;
    // Filling the controls is no change by the user.
    setChanged(false);

    sstOptions->setCurrentIndex(TabSpeech);
    // Called directly because setCurrentIndex() sends no signal when the page is already current.
    // It must come after LoadOutput, which enables the encoder controls by the MP3 box even though
    // their page is hidden; this call disables them again.
    ChangeTab(sstOptions);
    // The dialog comes up with the tab strip, the first control in tab order, focused.
    sstOptions->setFocus(Qt::OtherFocusReason);
}

// Enables the controls of the page shown, disables the others, and moves the focus to the first
// usable control of the page. The encoder controls also need the MP3 box ticked, so returning to
// the Output page does not wake them while conversion is off.
void frmOptions::ChangeTab(QTabWidget* sst)
{
    if (sst != sstOptions)
        return;
    const int iShown = sst->currentIndex();
    // Hidden tabs first: their access keys and the Tab key must not reach them.
    for (const TabControl& entry : std::as_const(m_aTabControls)) {
        // Several pages share access keys: Alt+F belongs to the wave format on the Output page and
        // to the Record All format on the Audiobook page. With only one of them enabled, the key
        // has a single meaning.
        if (entry.iTab != iShown)
            entry.control->setEnabled(false);
    }
    for (const TabControl& entry : std::as_const(m_aTabControls)) {
        if (entry.iTab == iShown)
            entry.control->setEnabled(isEncoderControl(entry.control) ? chkConvertMP3->isChecked() : true);
    }

    // While loading, only the enabling is wanted; Form_Load then puts the focus on the tab strip.
    if (!isVisible())
        return;
    QList<TabControl> candidates;
    for (const TabControl& entry : std::as_const(m_aTabControls)) {
        if (entry.iTab == iShown && entry.control->isEnabled() &&
            (entry.control->focusPolicy() & Qt::TabFocus) && entry.control->isVisibleTo(this))
            candidates.append(entry);
    }
    // On the Output page with conversion off, the candidates are the format list (11) and the MP3
    // box (12), so the format list gets the focus.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TabControl& a, const TabControl& b) { return a.iTabOrder < b.iTabOrder; });
    for (const TabControl& entry : std::as_const(candidates)) {
        entry.control->setFocus(Qt::TabFocusReason);
        // Asks whether the focus really arrived, and tries the next candidate if it did not.
        if (focusWidget() == entry.control)
            return;
    }
}

int frmOptions::tabStep(const QKeyEvent* event)
{
    // The keypad flag is masked out, so Page Up on the keypad counts too. Any other modifier rules
    // the key out: Ctrl+Shift+Page Up gives 0.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return 0;
    if (event->key() == Qt::Key_PageUp)
        return -1;
    if (event->key() == Qt::Key_PageDown)
        return 1;
    return 0;
}

// Installed on the application, so it sees the events of other windows as well; the window() test
// leaves those alone, among them message boxes and an open combo list, which is a window of its
// own.
bool frmOptions::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched->isWidgetType() &&
        isVisible() && static_cast<QWidget*>(watched)->window() == this) {
        const int iStep = tabStep(static_cast<QKeyEvent*>(event));
        if (iStep != 0) {
            // Qt sends ShortcutOverride before the KeyPress of the same key. Both are consumed,
            // but only KeyPress turns the page, or one stroke would move two pages. The ends wrap:
            // with four pages, Page Up on page 0 goes to page 3, and Page Down on page 3 goes to
            // page 0.
            if (type == QEvent::KeyPress) {
                const int iCount = sstOptions->count();
                const int iCurrent = sstOptions->currentIndex();
                int iNew;
                if (iStep < 0)
                    iNew = iCurrent > 0 ? iCurrent - 1 : iCount - 1;
                else
                    iNew = iCurrent >= iCount - 1 ? 0 : iCurrent + 1;
                sstOptions->setCurrentIndex(iNew);
            }
            // Consumed: neither the focused control nor the tab widget's own handling sees it.
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmOptions::cmdOK_Click()
{
    // The mark is tested twice on purpose. ApplyChanges clears it only when every page was
    // accepted; if one refused, it is still set and the dialog stays open for the user to correct
    // the entry.
    if (m_bChanged)
        ApplyChanges();
    if (!m_bChanged)
        accept();
}

// Each step returns false after telling the user what is wrong, and the return here leaves the
// changed mark set for cmdOK_Click to see. A new page needs its step before setChanged(false).
void frmOptions::ApplyChanges()
{
    if (!m_bChanged)
        return;
    if (!ApplySpeech())
        return;
    if (!ApplyOutput())
        return;
    if (!ApplyRecording())
        return;
    if (!ApplyAudiobook())
        return;
    setChanged(false);
}

// Speech tab

void frmOptions::LoadSpeech()
{
    if (!m_oSpeech)
        return;
    LoadVoices();
    LoadOutputs();
    chkPunctuation->setChecked(m_oSpeech->SpeakPunctuation());
    // Kept apart from the slider, which can show only -10 to 10. A stored rate of 14 shows as 10,
    // but unless the slider is moved, ApplySpeech writes 14 back.
    m_iLoadedRate = m_oSpeech->Rate();
    sldRate->setValue(m_iLoadedRate);
    m_iLoadedPitch = m_oSpeech->Pitch();
    sldPitch->setValue(m_iLoadedPitch);
}

// Adds one row for each voice in the order Voices() gives, because ApplySpeech uses the row number
// as the index into that list.
void frmOptions::LoadVoices()
{
    cboVoices->clear();
    const SpObjectTokens voices = m_oSpeech->Voices();
    for (const SpObjectToken& voice : voices)
        cboVoices->addItem(voice.GetDescription(0));
    const auto current = m_oSpeech->Voice();
    // The current voice is found by its description. No voice, or one that is not in the list,
    // gives -1, and ApplySpeech then leaves the voice alone.
    cboVoices->setCurrentIndex(
        current ? cboVoices->findText(current->GetDescription(0), Qt::MatchExactly | Qt::MatchCaseSensitive)
                : -1);
    widenPopup(cboVoices);
}

// Works as LoadVoices does: row numbers match the order of Outputs(), and an output not found
// leaves no selection.
void frmOptions::LoadOutputs()
{
    cboOutputs->clear();
    const SpObjectTokens outputs = m_oSpeech->Outputs();
    for (const SpObjectToken& output : outputs)
        cboOutputs->addItem(output.GetDescription(0));
    const auto current = m_oSpeech->Output();
    cboOutputs->setCurrentIndex(
        current ? cboOutputs->findText(current->GetDescription(0), Qt::MatchExactly | Qt::MatchCaseSensitive)
                : -1);
    widenPopup(cboOutputs);
}

bool frmOptions::ApplySpeech()
{
    if (!m_oSpeech)
        return true;
    const int iVoice = cboVoices->currentIndex();
    if (iVoice >= 0) {
        const SpObjectTokens voices = m_oSpeech->Voices();
        // The voices are fetched again here, so the list may be shorter than when the rows were
        // filled; the test keeps the index within it.
        if (iVoice < voices.size())
            m_oSpeech->setVoice(voices.at(iVoice));
    }
    const int iOutput = cboOutputs->currentIndex();
    if (iOutput >= 0) {
        const SpObjectTokens outputs = m_oSpeech->Outputs();
        if (iOutput < outputs.size())
            m_oSpeech->setOutput(outputs.at(iOutput));
    }
    m_oSpeech->setSpeakPunctuation(chkPunctuation->isChecked());
    // A slider the user never moved shows a stored value outside its range clamped: keep the value.
    m_oSpeech->setRate(m_bRateMoved ? static_cast<qint16>(sldRate->value()) : m_iLoadedRate);
    m_oSpeech->setPitch(m_bPitchMoved ? static_cast<qint16>(sldPitch->value()) : m_iLoadedPitch);
    return true;
}

// From the first move on, the slider's value is what gets stored. The dialog is marked changed
// only when the value differs from the engine's, and moving the slider back does not take the mark
// away.
void frmOptions::sldRate_Change(int iValue)
{
    if (m_bLoading)
        return;
    m_bRateMoved = true;
    if (m_oSpeech && iValue != m_oSpeech->Rate())
        setChanged(true);
}

// Follows the rate handler, with its own flag, so moving one slider does not make ApplySpeech take
// the other's clamped value.
void frmOptions::sldPitch_Change(int iValue)
{
    if (m_bLoading)
        return;
    m_bPitchMoved = true;
    if (m_oSpeech && iValue != m_oSpeech->Pitch())
        setChanged(true);
}

// Recording tab

void frmOptions::LoadRecording()
{
    // Without flags the boxes stay as built, and ApplyRecording stores nothing.
    if (!m_oFlags)
        return;
    chkRecordName->setChecked(m_oFlags->RecordFileName());
    chkRecordClose->setChecked(m_oFlags->CloseAfterRecording());
    chkRotateVoices->setChecked(m_oFlags->RotateVoices());
}

// Nothing here can be refused; the result is there so that ApplyChanges can treat all pages alike.
bool frmOptions::ApplyRecording()
{
    if (!m_oFlags)
        return true;
    m_oFlags->setRecordFileName(chkRecordName->isChecked());
    m_oFlags->setCloseAfterRecording(chkRecordClose->isChecked());
    m_oFlags->setRotateVoices(chkRotateVoices->isChecked());
    return true;
}

// Audiobook tab

void frmOptions::LoadAudiobook()
{
    // Only what this system can write is offered; a stored format it cannot leaves no selection,
    // and OK then keeps it.
    cboOutputFormat->clear();
    for (const OutputFormat* format : availableOutputFormats())
        cboOutputFormat->addItem(format->name(), format->key());
    cboSubtitles->clear();
    // Read by the number of the SubtitleWriter format, so the names must stand in the order of
    // that enumeration, beginning with None at 0. A format added there needs a name here, or at()
    // runs past the end of the list.
    const QStringList asSubtitles{tr("None"), tr("SRT"), tr("WebVTT"), tr("LRC")};
    for (int i = SubtitleWriter::None; i <= SubtitleWriter::Lrc; ++i)
        cboSubtitles->addItem(asSubtitles.at(i), SubtitleWriter::key(SubtitleWriter::Format(i)));
    if (!m_oFlags) {
        cboOutputFormat->setCurrentIndex(-1);
        cboSubtitles->setCurrentIndex(-1);
        txtChapterPattern->setText(ChapterSplit::defaultPattern());
        return;
    }
    chkChapters->setChecked(m_oFlags->SplitChapters());
    const QString sPattern = m_oFlags->ChapterPattern();
    // An empty stored pattern stands for the built-in one, which is shown in full so that the user
    // can start from it. ApplyAudiobook turns it back into an empty one if it is left unedited.
    txtChapterPattern->setText(sPattern.isEmpty() ? ChapterSplit::defaultPattern() : sPattern);
    // Lower-cased to match the keys in the list, since findData() compares text with regard to
    // case. An unknown key gives -1.
    cboOutputFormat->setCurrentIndex(cboOutputFormat->findData(m_oFlags->RecordAllFormat().toLower()));
    cboSubtitles->setCurrentIndex(cboSubtitles->findData(m_oFlags->Subtitles().toLower()));
    widenPopup(cboOutputFormat);
}

bool frmOptions::ApplyAudiobook()
{
    if (!m_oFlags)
        return true;
    // With nothing selected, the stored format is left as it is, as happens when this system
    // cannot write it.
    if (cboOutputFormat->currentIndex() >= 0)
        m_oFlags->setRecordAllFormat(cboOutputFormat->currentData().toString());
    if (cboSubtitles->currentIndex() >= 0)
        m_oFlags->setSubtitles(cboSubtitles->currentData().toString());
    // A pattern the engine refuses is not kept: the user is told why and the field takes the focus.
    const QString sPattern = txtChapterPattern->text();
    const QString sError = ChapterSplit::patternError(sPattern);
    if (!sError.isEmpty()) {
        // OK can be pressed on any page, and a control on a hidden page is disabled and cannot
        // take the focus. So its page is brought up before the message, and the focus is set after
        // the message has closed.
        sstOptions->setCurrentIndex(TabAudiobook);
        ChangeTab(sstOptions);
        Prompt::MessageRequest request;
        request.parent = this;
        request.title = windowTitle();
        request.icon = QMessageBox::Warning;
        request.text = tr("The chapter line pattern cannot be used:\n%1").arg(sError);
        Prompt::message(request);
        txtChapterPattern->setFocus();
        return false;
    }
    m_oFlags->setSplitChapters(chkChapters->isChecked());
    // The built-in pattern is kept as none, so that a better one in a later version takes its place.
    m_oFlags->setChapterPattern(sPattern == ChapterSplit::defaultPattern() ? QString() : sPattern);
    return true;
}

// Output tab

void frmOptions::LoadOutput()
{
    // Comes before the test for an encoder, because the wave format belongs to the speech engine
    // and the list is wanted either way.
    LoadFormats();
    if (!m_oEncoder)
        return;
    txtEncoder->setText(m_oEncoder->Encoder());
    chkConvertMP3->setChecked(m_oEncoder->Enabled());
    // A stored quality outside 0 to 3 shows no option on; clearing needs the group non-exclusive.
    m_grpQuality->setExclusive(false);
    for (QRadioButton* option : optQuality)
        option->setChecked(false);
    m_grpQuality->setExclusive(true);
    const qint32 lQuality = m_oEncoder->Quality();
    // Ticking an option sends idToggled, which makes it the Tab stop. With a stored quality such
    // as 7, no option is on and no signal comes, so the first option is made the stop by hand;
    // otherwise the stop would not be settled.
    if (lQuality >= 0 && lQuality < 4)
        optQuality[lQuality]->setChecked(true);
    else
        setQualityTabStop(0);
    chkKeepWave->setChecked(m_oEncoder->KeepWave());
    EnableEncoderControls(chkConvertMP3->isChecked());
}

void frmOptions::LoadFormats()
{
    cboFormats->clear();
    for (const RecordingFormat& format : recordingFormats())
        AddFormat(format.caption(), format.iCode);
}

// Adds the format with its code as item data and selects it if it is the speech engine's. If no
// entry matches, or there is no engine, the list ends up without a selection, and ApplyOutput then
// leaves the stored format alone.
void frmOptions::AddFormat(const QString& sCaption, qint32 lFormat)
{
    const int iIndex = cboFormats->count();
    cboFormats->addItem(sCaption, lFormat);
    if (m_oSpeech && lFormat == m_oSpeech->RecordingFormat())
        cboFormats->setCurrentIndex(iIndex);
    else if (iIndex == 0)
        cboFormats->setCurrentIndex(-1); // the list selects its first entry by itself
}

// Options that are off get ClickFocus: Tab passes them by, but the mouse can still give them the
// focus. Called with the id of the option just switched on, so the stop follows the selection.
void frmOptions::setQualityTabStop(int iStop)
{
    for (int i = 0; i < 4; ++i)
        optQuality[i]->setFocusPolicy(i == iStop ? Qt::StrongFocus : Qt::ClickFocus);
}

// Covers the controls isEncoderControl() names, and the radio buttons besides. The two lists must
// agree, or a control would change state when the user leaves the page and comes back.
void frmOptions::EnableEncoderControls(bool bEnabled)
{
    cmdBrowseEncoder->setEnabled(bEnabled);
    txtEncoder->setEnabled(bEnabled);
    for (QRadioButton* option : optQuality)
        option->setEnabled(bEnabled);
    fraQuality->setEnabled(bEnabled);
    lblEncoder->setEnabled(bEnabled);
    chkKeepWave->setEnabled(bEnabled);
}

bool frmOptions::ApplyOutput()
{
    if (!m_oEncoder)
        return true;
    if (chkConvertMP3->isChecked()) {
        const QString sEncoder = txtEncoder->text();
        // The path is checked only while conversion is on, so a missing encoder does not hold up
        // someone who records wave files. The return comes before any encoder setting is stored on
        // this page.
        if (sEncoder.isEmpty() || !modAPI::FileExists(sEncoder)) {
            Prompt::MessageRequest request;
            request.parent = this;
            request.title = App::Title();
            request.text = tr("MP3 Encoder ") + u'"' + sEncoder + u'"' + tr(" does not exist");
            request.icon = QMessageBox::NoIcon;
            request.buttons = QMessageBox::Ok;
            Prompt::message(request);
            return false;
        }
        m_oEncoder->setEncoder(sEncoder);
        m_oEncoder->setEnabled(true);
    } else {
        // Only the switch is turned off; the encoder path kept before stays, ready for when
        // conversion is turned on again.
        m_oEncoder->setEnabled(false);
    }
    if (m_oSpeech && cboFormats->currentIndex() >= 0)
        m_oSpeech->setRecordingFormat(static_cast<qint16>(cboFormats->currentData().toInt()));
    // checkedId() is -1 when no option is on, so an out-of-range quality that LoadOutput could not
    // show is kept until the user picks one.
    const int iQuality = m_grpQuality->checkedId();
    if (iQuality >= 0)
        m_oEncoder->setQuality(iQuality);
    m_oEncoder->setKeepWave(chkKeepWave->isChecked());
    return true;
}

// Picks the MP3 quality that goes with the chosen wave format; the user can still change it
// afterwards. It hangs on activated, so selecting the stored format while loading does not
// overwrite the stored quality. iMp3Quality is used as an index here and must lie within 0 to 3.
void frmOptions::cboFormats_Click()
{
    setChanged(true);
    if (cboFormats->currentIndex() < 0)
        return;
    if (const RecordingFormat* format = findRecordingFormat(cboFormats->currentData().toInt()))
        optQuality[format->iMp3Quality]->setChecked(true);
}

void frmOptions::chkConvertMP3_Click()
{
    // clicked arrives after the box has changed, so isChecked() already gives the new state.
    EnableEncoderControls(chkConvertMP3->isChecked());
    setChanged(true);
}

void frmOptions::cmdBrowseEncoder_Click()
{
    Prompt::FileRequest request;
    request.mode = Prompt::FileRequest::OpenOne; // the chosen file must exist
    request.parent = this;
    request.title = tr("MP3 Encoder");
    // Linux programs carry no extension: the first filter lists executable files.
    request.nameFilters = {tr("Programs (*)"), tr("All Files (*)")};
    request.executablesOnly = true;
    // Starts from the encoder now in the field, or from the program's folder when the field is
    // empty.
    request.initialPath = txtEncoder->text().isEmpty() ? App::Path() : txtEncoder->text();
    const QStringList asChosen = Prompt::chooseFiles(request);
    // No choice leaves the field, and with it the changed mark, as they were.
    if (asChosen.isEmpty() || asChosen.first().isEmpty())
        return;
    // Setting the text marks the dialog changed.
    txtEncoder->setText(QFileInfo(asChosen.first()).absoluteFilePath());
}
