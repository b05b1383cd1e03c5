// Speaking the active document or its selection, with the spoken word highlighted.
#include "frmParlavox.h"

#include "App.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "ReadingPlaces.h"
#include "TextUnits.h"
#include "modPrompt.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QToolBar>

#include <algorithm>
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
    return m_pSpokenDocument && m_oSpeech->IsSpeaking();
}

frmDocument* frmParlavox::ReadingDocument() const
{
    return IsReading() ? m_pSpokenDocument.data() : nullptr;
}

void frmParlavox::setSpokenDocument(frmDocument* document)
{
    if (m_pSpokenDocument && m_pSpokenDocument != document) {
        m_pSpokenDocument->HighlightWord(0);
        m_pSpokenDocument->SetReading(false);
    }
    m_pSpokenDocument = document;
    if (document)
        document->SetReading(true);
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
    {
        rememberPlace();
        const QScopedValueRollback<bool> ending(m_bEnding, true);
        m_oSpeech->Speak(sText, true, false, false);
    }
    m_iTextOffset = iTextOffset;
    m_lTextStart = 0;
    m_lReadWord = 0;
    setSpokenDocument(document);
    ShowStatus(QStringLiteral("Speaking..."));
    refreshReadingControls();
}

void frmParlavox::SpeakFrom(frmDocument* document, qint32 lPosition)
{
    const QString sText = document->Text();
    lPosition = std::clamp<qint32>(lPosition, 0, qint32(sText.size()));
    ++m_iReading;
    m_sSpeechFailure.clear();
    speakDropping(sText.mid(lPosition), false);
    // Set after the purge: words of the dropped speech delivered inside it keep their offsets.
    m_iTextOffset = 0;
    m_lTextStart = lPosition;
    m_lReadWord = lPosition;
    setSpokenDocument(document);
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

// The voice, rate or pitch changed while reading: the sentence being heard finishes as it is,
// and the reading goes on from the next one in the new voice. A sentence whose first word is
// already sounding by the time the change arrives is let finish too.
void frmParlavox::continueReadingWithNewVoice()
{
    frmDocument* document = ReadingDocument();
    if (!document)
        return;
    const QString sText = document->Text();
    for (qint32 lFrom = m_lReadWord;;) {
        const qint32 lNext = TextUnits::NextSentence(sText, lFrom);
        if (lNext <= lFrom || lNext >= sText.size())
            return; // the last sentence is being heard: nothing is left to change
        lFrom = lNext;
        if (m_oSpeech->ContinueFrom(lFrom - m_lTextStart + m_iTextOffset))
            return;
    }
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
    ++m_iReading;
    m_sSpeechFailure.clear();
    rememberPlace();
    m_iTextOffset = 0;
    m_lTextStart = 0;
    setSpokenDocument(nullptr);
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
    // Only the document being spoken is highlighted: another window's selection is the user's.
    if (!m_pSpokenDocument)
        return;
    if (lPosition < m_iTextOffset)
        return;
    const qint32 lWord = lPosition - m_iTextOffset + m_lTextStart;
    m_lReadWord = lWord;
    m_pSpokenDocument->HighlightWord(lWord, lLength);
}

void frmParlavox::m_oSpeech_Finished()
{
    // Read to its end: the next reading of the file starts anew.
    if (!m_bEnding && m_pSpokenDocument && !m_pSpokenDocument->FileName().isEmpty())
        ReadingPlaces::Forget(m_pSpokenDocument->FileName());
    // Speech dropped to start anew: the highlight stays until the new speech moves it.
    if (m_bDropping)
        return;
    frmDocument* spoken = std::exchange(m_pSpokenDocument, nullptr);
    if (spoken) {
        spoken->HighlightWord(0);
        spoken->SetReading(false);
    }
    refreshReadingControls();
    if (!spoken && !ActiveDocument())
        return;
    // A failure stays in the status bar after the end it caused.
    ShowStatus(std::exchange(m_sSpeechFailure, QString()));
}

// Speech that ended without a Finished (Speak Selected or a recording dropped it) leaves no
// highlight behind; the keys follow the new state.
void frmParlavox::m_oSpeech_SpeakingChanged()
{
    if (m_pSpokenDocument && !m_bDropping && !m_oSpeech->IsSpeaking()) {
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
