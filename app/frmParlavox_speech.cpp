// Speaking the active document or its selection, with the spoken word highlighted.
#include "frmParlavox.h"

#include "App.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "ReadingPlaces.h"
#include "TextUnits.h"
#include <QScopedValueRollback>
#include "modPrompt.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QToolBar>

#include <algorithm>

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
    refreshReadingControls();
}

// The reader's controls follow the reading as it changes, not only when the menu opens: their
// keys act while the menu stays closed.
void frmParlavox::refreshReadingControls()
{
    const bool bSpeaking = m_oSpeech->IsSpeaking();
    const bool bReading = IsReading();
    QAction* pause = MenuItem(QStringLiteral("mnuPauseSpeaking"));
    if (pause) {
        pause->setText(m_oSpeech->IsPaused() ? tr("&Resume") : tr("&Pause"));
        pause->setEnabled(bSpeaking);
    }
    setItemEnabled(MenuItem(QStringLiteral("mnuSpeakFromCaret")), ActiveDocument() != nullptr);
    for (const char* name : {"mnuPreviousSentence", "mnuNextSentence", "mnuPreviousParagraph", "mnuNextParagraph",
                             "mnuFollow"})
        setItemEnabled(MenuItem(QLatin1String(name)), bReading);
    if (QAction* button = tbToolBar ? tbToolBar->findChild<QAction*>(QStringLiteral("PauseSpeaking")) : nullptr) {
        const bool bPaused = m_oSpeech->IsPaused();
        button->setText(bPaused ? tr("Resume") : tr("Pause"));
        button->setToolTip(bPaused ? tr("Resume") : tr("Pause"));
    }
    emit ReadingStateChanged();
}

bool frmParlavox::IsReading() const
{
    return m_pReading && m_oSpeech->IsSpeaking();
}

frmDocument* frmParlavox::ReadingDocument() const
{
    return IsReading() ? m_pReading.data() : nullptr;
}

void frmParlavox::speakDropping(const QString& sText, bool bNoCallbacks)
{
    // The purge inside Speak delivers the dropped speech's end before it returns.
    rememberPlace();
    const QScopedValueRollback<bool> ending(m_bEnding, true);
    m_bDropping = true;
    m_oSpeech->Speak(sText, true, false, bNoCallbacks);
    m_bDropping = false;
}

void frmParlavox::rememberPlace()
{
    frmDocument* document = ReadingDocument();
    if (document && !document->FileName().isEmpty())
        ReadingPlaces::Remember(document->FileName(), m_lReadWord);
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
    {
        rememberPlace();
        const QScopedValueRollback<bool> ending(m_bEnding, true);
        m_oSpeech->Speak(sText, true, false, false);
    }
    m_lTextStart = 0;
    m_lReadWord = 0;
    m_pReading = document;
    ShowStatus(QStringLiteral("Speaking..."));
    refreshReadingControls();
}

void frmParlavox::SpeakFrom(frmDocument* document, qint32 lPosition)
{
    const QString sText = document->Text();
    lPosition = std::clamp<qint32>(lPosition, 0, qint32(sText.size()));
    speakDropping(sText.mid(lPosition), false);
    // Set after the purge: words of the dropped speech delivered inside it keep their offsets.
    m_iTextOffset = 0;
    m_lTextStart = lPosition;
    m_lReadWord = lPosition;
    m_pReading = document;
    ShowStatus(QStringLiteral("Speaking..."));
    refreshReadingControls();
}

void frmParlavox::SpeakText(const QString& sText)
{
    if (IsWorking())
        return;
    // IsEmpty is False exactly when the document holds no text.
    frmDocument* document = ActiveDocument();
    if (!document || document->IsEmpty() || document->IsModified() || !document->FileName().isEmpty()) {
        mnuFileNew_Click();
        document = ActiveDocument();
    }
    if (!document)
        return;
    document->editor()->setPlainText(sText);
    SpeakFrom(document, 0);
}

void frmParlavox::mnuSpeakFromCaret_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    const QTextCursor cursor = document->editor()->textCursor();
    SpeakFrom(document, TextUnits::SentenceStart(document->Text(), cursor.selectionStart()));
}

void frmParlavox::mnuPauseSpeaking_Click()
{
    if (m_oSpeech->IsPaused())
        m_oSpeech->Resume();
    else if (m_oSpeech->IsSpeaking())
        m_oSpeech->Pause();
    refreshReadingControls();
}

void frmParlavox::stepReading(qint32 (*fStep)(const QString&, qint32), bool bBackward)
{
    frmDocument* document = ReadingDocument();
    if (!document)
        return;
    const QString sText = document->Text();
    qint32 lTarget = fStep(sText, m_lReadWord);
    // Back from within a sentence (or paragraph) goes to its start first, as a player's
    // Previous goes to the start of the track; from its start, to the one before.
    if (bBackward) {
        const qint32 lStart = fStep == &TextUnits::PreviousSentence ? TextUnits::SentenceStart(sText, m_lReadWord)
                                                                     : TextUnits::ParagraphStart(sText, m_lReadWord);
        if (lStart < m_lReadWord)
            lTarget = lStart;
    }
    if (lTarget >= sText.size()) {
        // Nothing follows: the reading ends as Stop ends it.
        mnuStopSpeaking_Click();
        return;
    }
    SpeakFrom(document, lTarget);
}

void frmParlavox::mnuFollow_Click()
{
    if (frmDocument* document = ActiveDocument())
        document->Follow();
}

void frmParlavox::mnuPreviousSentence_Click()
{
    stepReading(&TextUnits::PreviousSentence, true);
}

void frmParlavox::mnuNextSentence_Click()
{
    stepReading(&TextUnits::NextSentence, false);
}

void frmParlavox::mnuPreviousParagraph_Click()
{
    stepReading(&TextUnits::PreviousParagraph, true);
}

void frmParlavox::mnuNextParagraph_Click()
{
    stepReading(&TextUnits::NextParagraph, false);
}

void frmParlavox::mnuSpeakSelected_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document || !document->CanCut())
        return;
    m_iTextOffset = 0;
    m_lTextStart = 0;
    m_pReading = nullptr;
    rememberPlace();
    {
        const QScopedValueRollback<bool> ending(m_bEnding, true);
        m_oSpeech->Speak(document->SelectedText(), true, false, true);
    }
    ShowStatus(QStringLiteral("Speaking..."));
    refreshReadingControls();
}

void frmParlavox::mnuStopSpeaking_Click()
{
    if (m_oSpeech->IsSpeaking()) {
        rememberPlace();
        const QScopedValueRollback<bool> ending(m_bEnding, true);
        m_oSpeech->Cancel();
    }
    refreshReadingControls();
}

void frmParlavox::m_oSpeech_Word(qint32 lPosition, qint32 lLength)
{
    // Whichever document is active now gets the highlight, not necessarily the one spoken.
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    if (lPosition < m_iTextOffset)
        return;
    const qint32 lWord = lPosition - m_iTextOffset + m_lTextStart;
    m_lReadWord = lWord;
    document->HighlightWord(lWord, lLength);
}

void frmParlavox::m_oSpeech_Finished()
{
    // Speech dropped to start anew: the highlight stays until the new speech moves it.
    // Read to its end: the next reading of the file starts anew.
    if (!m_bEnding && m_pReading && !m_pReading->FileName().isEmpty())
        ReadingPlaces::Forget(m_pReading->FileName());
    if (m_bDropping)
        return;
    refreshReadingControls();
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
