// Speaking the active document or its selection, with the spoken word highlighted.
#include "frmParlavox.h"

#include "App.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "modPrompt.h"

#include <QAction>

#include <utility>

namespace {
void setItemEnabled(QAction* pItem, bool bEnabled)
{
    if (pItem)
        pItem->setEnabled(bEnabled);
}

void warn(QWidget* parent, const QString& sText)
{
    Prompt::MessageRequest request;
    request.parent = parent;
    request.text = sText;
    request.title = App::Title();
    request.icon = QMessageBox::Warning;
    request.buttons = QMessageBox::Ok;
    request.defaultButton = QMessageBox::Ok;
    Prompt::message(request);
}
} // namespace

void frmParlavox::mnuSpeech_Click()
{
    RefreshEnabling();
}

// The one place that decides which Speech items (and so their keys) are enabled. It runs when
// the menu opens and whenever what it depends on changes: speech starts or ends, the selection
// or the active window changes.
void frmParlavox::RefreshEnabling()
{
    if (!m_oSpeech || !m_pMdiArea)
        return;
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
    qint16 iTextOffset = 0;
    if (m_bRecordFileName) {
        const QString sName = document->SafeFileName();
        iTextOffset = static_cast<qint16>(sName.length() + 3);
        sText = sName + QStringLiteral(".\r\n") + document->Text();
    } else {
        sText = document->Text();
    }
    // The speech this drops ends inside Speak, with its own document still the spoken one.
    ++m_iReading;
    m_sSpeechFailure.clear();
    m_oSpeech->Speak(sText, true, false, false);
    m_iTextOffset = iTextOffset;
    m_pSpokenDocument = document;
    document->SetReading(true);
    ShowStatus(QStringLiteral("Speaking..."));
}

void frmParlavox::mnuSpeakSelected_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document || !document->CanCut())
        return;
    ++m_iReading;
    m_sSpeechFailure.clear();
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
    // Only the document being spoken is highlighted: another window's selection is the user's.
    if (!m_pSpokenDocument)
        return;
    if (lPosition >= m_iTextOffset)
        m_pSpokenDocument->HighlightWord(lPosition - m_iTextOffset, lLength);
}

void frmParlavox::m_oSpeech_Finished()
{
    frmDocument* spoken = std::exchange(m_pSpokenDocument, nullptr);
    if (spoken) {
        spoken->HighlightWord(0);
        spoken->SetReading(false);
    }
    else if (!ActiveDocument())
        return;
    // A failure stays in the status bar after the end it caused.
    ShowStatus(std::exchange(m_sSpeechFailure, QString()));
}

// Speech that ended without a Finished (Speak Selected or a recording dropped it) leaves no
// highlight behind; the keys follow the new state.
void frmParlavox::m_oSpeech_SpeakingChanged()
{
    if (m_pSpokenDocument && !m_oSpeech->IsSpeaking()) {
        frmDocument* spoken = std::exchange(m_pSpokenDocument, nullptr);
        spoken->HighlightWord(0);
        spoken->SetReading(false);
    }
    RefreshEnabling();
}

// The text being read changed: the words to come no longer lie where the engine reports them,
// so the reading stops. The caret stays where the edit put it.
void frmParlavox::SpokenDocument_Changed(frmDocument* document)
{
    if (document != m_pSpokenDocument)
        return;
    m_pSpokenDocument = nullptr;
    document->SetReading(false);
    // Not from inside the edit: ending the speech lets events run (the status bar's update).
    const quint32 iReading = m_iReading;
    QMetaObject::invokeMethod(
        this,
        [this, iReading] {
            if (iReading == m_iReading && m_oSpeech->IsSpeaking())
                m_oSpeech->Cancel();
        },
        Qt::QueuedConnection);
}

// Speech goes on in silence, with its words and its end. Every Speak says so in the status bar;
// the message box comes once per run.
void frmParlavox::m_oSpeech_OutputFailed(const QString& sReason)
{
    ShowStatus(QStringLiteral("Speaking without sound: ") + sReason);
    if (m_bToldNoOutput)
        return;
    m_bToldNoOutput = true;
    warn(this, QStringLiteral("No sound output is available: ") + sReason);
}

// The engine could not speak: which one and why, and the voices that work instead.
void frmParlavox::m_oSpeech_SpeakFailed(const QString& sReason)
{
    m_sSpeechFailure = sReason;
    ShowStatus(sReason);
    warn(this, WithWorkingVoices(sReason));
}

QString frmParlavox::WithWorkingVoices(const QString& sReason) const
{
    const QString sVoices = m_oSpeech->WorkingVoicesText();
    if (sVoices.isEmpty())
        return sReason;
    return sReason + QStringLiteral("\n\n") + sVoices + QStringLiteral("\nChoose one in Options (F8).");
}
