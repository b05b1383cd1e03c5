// Speaking the active document or its selection, with the spoken word highlighted.
#include "frmParlavox.h"

void frmParlavox::mnuSpeech_Click() {}
void frmParlavox::mnuSpeakSelected_Click() {}
void frmParlavox::mnuSpeakWindow_Click() {}
void frmParlavox::mnuStopSpeaking_Click() {}
void frmParlavox::m_oSpeech_Word(qint32, qint32) {}
void frmParlavox::m_oSpeech_Finished() {}
