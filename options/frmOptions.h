#pragma once

#include <QDialog>
#include <QList>

class clsEncoder;
class clsSpeech;
class RecordingFlags;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

// The modal options dialog: speech, recording and output settings, applied together on OK.
// Every control carries its design name as objectName (cboVoices, sldRate, optQuality0 ...).
class frmOptions : public QDialog
{
    Q_OBJECT

public:
    explicit frmOptions(QWidget* parent = nullptr);
    ~frmOptions() override;

    void setSpeechEngine(clsSpeech* New_Speech);
    void setEncoderEngine(clsEncoder* New_Encoder);
    // The recording flags the Recording tab shows and OK writes back; without them the tab only shows.
    void setRecordingFlags(RecordingFlags* New_Flags);
    bool Changed() const { return m_bChanged; }
    void setChanged(bool New_Changed) { m_bChanged = New_Changed; }
    // Enables the controls of the shown tab (the MP3-dependent ones follow chkConvertMP3),
    // disables those of the hidden tabs and, once the dialog is visible, focuses the shown
    // tab's first control in tab order.
    void ChangeTab(QTabWidget* sst);

    // The settings are loaded here, just before the dialog first becomes visible.
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Tab { TabSpeech = 0, TabRecording = 1, TabOutput = 2, TabAudiobook = 3 };

    // A control placed directly on one of the tabs, with its place in the tab order.
    struct TabControl
    {
        QWidget* control;
        int iTab;
        int iTabOrder;
    };

    void createSpeechTab();
    void createRecordingTab();
    void createOutputTab();
    void createAudiobookTab();
    void createButtons();
    void setTabOrders();
    void fixSize();
    void placeOnTab(QWidget* control, Tab iTab, int iTabOrder);
    bool isEncoderControl(const QWidget* control) const;

    void Form_Load();
    void LoadSpeech();
    void LoadVoices();
    void LoadOutputs();
    bool ApplySpeech();
    void LoadRecording();
    bool ApplyRecording();
    void LoadOutput();
    void LoadFormats();
    void AddFormat(const QString& sCaption, qint32 lFormat);
    void EnableEncoderControls(bool bEnabled);
    void setQualityTabStop(int iStop);
    bool ApplyOutput();
    void LoadAudiobook();
    bool ApplyAudiobook();
    void ApplyChanges();
    // +1 for Ctrl+Page Down, -1 for Ctrl+Page Up (Ctrl alone), else 0.
    static int tabStep(const QKeyEvent* event);

    void cmdOK_Click();
    void sldRate_Change(int iValue);
    void sldPitch_Change(int iValue);
    void cboFormats_Click();
    void chkConvertMP3_Click();
    void cmdBrowseEncoder_Click();

    clsSpeech* m_oSpeech = nullptr;
    clsEncoder* m_oEncoder = nullptr;
    RecordingFlags* m_oFlags = nullptr;
    bool m_bChanged = false;
    bool m_bLoaded = false;
    bool m_bLoading = false;
    // A stored rate or pitch outside the slider's range is kept unless the user moves that slider.
    bool m_bRateMoved = false;
    bool m_bPitchMoved = false;
    qint16 m_iLoadedRate = 0;
    qint16 m_iLoadedPitch = 0;

    QList<TabControl> m_aTabControls;

    QTabWidget* sstOptions = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    QLabel* lblVoices = nullptr;
    QComboBox* cboVoices = nullptr;
    QLabel* lblOutputs = nullptr;
    QComboBox* cboOutputs = nullptr;
    QLabel* lblRate = nullptr;
    QSlider* sldRate = nullptr;
    QLabel* lblSlow = nullptr;
    QLabel* lblFast = nullptr;
    QLabel* lblPitch = nullptr;
    QSlider* sldPitch = nullptr;
    QLabel* lblLow = nullptr;
    QLabel* lblHigh = nullptr;
    QCheckBox* chkPunctuation = nullptr;

    QCheckBox* chkRecordName = nullptr;
    QCheckBox* chkRotateVoices = nullptr;
    QCheckBox* chkRecordClose = nullptr;

    QLabel* lblFormats = nullptr;
    QComboBox* cboFormats = nullptr;
    QCheckBox* chkConvertMP3 = nullptr;
    QCheckBox* chkKeepWave = nullptr;
    QLabel* lblEncoder = nullptr;
    QLineEdit* txtEncoder = nullptr;
    QPushButton* cmdBrowseEncoder = nullptr;
    QGroupBox* fraQuality = nullptr;
    QRadioButton* optQuality[4] = {};
    QButtonGroup* m_grpQuality = nullptr;

    QLabel* lblOutputFormat = nullptr;
    QComboBox* cboOutputFormat = nullptr;
    QLabel* lblSubtitles = nullptr;
    QComboBox* cboSubtitles = nullptr;
    QCheckBox* chkChapters = nullptr;
    QLabel* lblChapterPattern = nullptr;
    QLineEdit* txtChapterPattern = nullptr;
};
