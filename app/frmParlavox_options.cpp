// The Options and Pronunciation commands, and the lexicon the engine starts with.
#include "frmParlavox.h"

#include "App.h"
#include "Lexicon.h"
#include "clsSpeech.h"
#include "frmOptions.h"
#include "frmPronunciation.h"
#include "modPrompt.h"

#include <QTimer>

void frmParlavox::mnuViewOptions_Click()
{
    // A fresh dialog every time, so each opening shows the settings as they are now.
    frmOptions dialog(this);
    dialog.setSpeechEngine(SpeechEngine());
    dialog.setEncoderEngine(EncoderEngine());
    dialog.setRecordingFlags(this);
    const VoiceSettings before = m_oSpeech->settings();
    dialog.exec();
    // OK may have changed the voice; Cancel refreshes too.
    ShowVoice();
    const VoiceSettings after = m_oSpeech->settings();
    if (after.sVoice != before.sVoice || after.iRate != before.iRate || after.iPitch != before.iPitch ||
        after.lFlags != before.lFlags)
        continueReadingWithNewVoice();
}

void frmParlavox::mnuViewPronunciation_Click()
{
    // A fresh dialog, reading the file anew: it may have been edited since.
    frmPronunciation dialog(this);
    dialog.setSpeechEngine(SpeechEngine());
    dialog.LoadLexicon();
    dialog.exec();
}

void frmParlavox::LoadLexicon()
{
    const QString sPath = Lexicon::defaultPath();
    Lexicon lexicon;
    QString sError;
    lexicon.load(sPath, sError);
    m_oSpeech->setLexicon(lexicon.entries());
    const QString sReport = sError.isEmpty() ? lexicon.problemReport(sPath) : sError;
    if (sReport.isEmpty())
        return;
    // Told once the window is up, not in front of an empty screen.
    QTimer::singleShot(0, this, [this, sReport] {
        Prompt::MessageRequest request;
        request.parent = this;
        request.text = sReport;
        request.title = App::Title();
        request.icon = QMessageBox::Warning;
        request.buttons = QMessageBox::Ok;
        request.defaultButton = QMessageBox::Ok;
        Prompt::message(request);
    });
}
