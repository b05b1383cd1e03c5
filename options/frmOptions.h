#pragma once

#include <QDialog>

class clsSpeech;
class clsEncoder;
class QTabWidget;

// The modal options dialog: speech, recording and output settings, applied together on OK.
class frmOptions : public QDialog
{
    Q_OBJECT

public:
    explicit frmOptions(QWidget* parent = nullptr);
    ~frmOptions() override;

    void setSpeechEngine(clsSpeech* New_Speech);
    void setEncoderEngine(clsEncoder* New_Encoder);
    bool Changed() const { return m_bChanged; }
    void setChanged(bool New_Changed) { m_bChanged = New_Changed; }
    void ChangeTab(QTabWidget* sst);

private:
    clsSpeech* m_oSpeech = nullptr;
    clsEncoder* m_oEncoder = nullptr;
    bool m_bChanged = false;
};
