// The Options command.
#include "frmParlavox.h"

#include "frmOptions.h"

void frmParlavox::mnuViewOptions_Click()
{
    // A fresh dialog every time, so each opening shows the settings as they are now.
    frmOptions dialog(this);
    dialog.setSpeechEngine(SpeechEngine());
    dialog.setEncoderEngine(EncoderEngine());
    dialog.setRecordingFlags(this);
    dialog.exec();
    // OK may have changed the voice; Cancel refreshes too.
    ShowVoice();
}
