// Speaking the active document or its selection, with the spoken word highlighted.
#include "frmParlavox.h"

#include "App.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "modPrompt.h"

#include <QAction>

namespace {
void setItemEnabled(QAction* pItem, bool bEnabled)
{
    if (pItem)
        pItem->setEnabled(bEnabled);
}
} // namespace

void frmParlavox::mnuSpeech_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document) {
        for (const char* name : {"mnuSpeakSelected", "mnuSpeakWindow", "mnuRecordWindow", "mnuRecordAll",
                                 "mnuStopSpeaking"})
            setItemEnabled(MenuItem(QLatin1String(name)), false);
        return;
    }
    const bool bSpeaking = m_oSpeech->IsSpeaking();
    setItemEnabled(MenuItem(QStringLiteral("mnuRecordWindow")), !bSpeaking);
    setItemEnabled(MenuItem(QStringLiteral("mnuRecordAll")), !bSpeaking);
    setItemEnabled(MenuItem(QStringLiteral("mnuSpeakWindow")), !bSpeaking);
    setItemEnabled(MenuItem(QStringLiteral("mnuSpeakSelected")), document->CanCut() && !bSpeaking);
    setItemEnabled(MenuItem(QStringLiteral("mnuStopSpeaking")), bSpeaking);
}

void frmParlavox::mnuSpeakWindow_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    QString sText;
    if (m_bRecordFileName) {
        const QString sName = document->SafeFileName();
        m_iTextOffset = static_cast<qint16>(sName.length() + 3);
        sText = sName + QStringLiteral(".\r\n") + document->Text();
    } else {
        m_iTextOffset = 0;
        sText = document->Text();
    }
    m_oSpeech->Speak(sText, true, false, false);
    ShowStatus(QStringLiteral("Speaking..."));
}

void frmParlavox::mnuSpeakSelected_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document || !document->CanCut())
        return;
    m_iTextOffset = 0;
    m_oSpeech->Speak(document->SelectedText(), true, false, true);
    ShowStatus(QStringLiteral("Speaking..."));
}

void frmParlavox::mnuStopSpeaking_Click()
{
    if (m_oSpeech->IsSpeaking())
        m_oSpeech->Cancel();
}

void frmParlavox::m_oSpeech_Word(qint32 lPosition, qint32 lLength)
{
    // Whichever document is active now gets the highlight, not necessarily the one spoken.
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    if (lPosition >= m_iTextOffset)
        document->HighlightWord(lPosition - m_iTextOffset, lLength);
}

void frmParlavox::m_oSpeech_Finished()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    document->HighlightWord(0);
    ShowStatus(QString());
}

// Speech goes on in silence, with its words and its end; the user learns why nothing is heard.
void frmParlavox::m_oSpeech_OutputFailed(const QString& sReason)
{
    if (m_bToldNoOutput)
        return;
    m_bToldNoOutput = true;
    Prompt::MessageRequest request;
    request.parent = this;
    request.text = QStringLiteral("No sound output is available: ") + sReason;
    request.title = App::Title();
    request.icon = QMessageBox::Warning;
    request.buttons = QMessageBox::Ok;
    request.defaultButton = QMessageBox::Ok;
    Prompt::message(request);
}
