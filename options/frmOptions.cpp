#include "frmOptions.h"

frmOptions::frmOptions(QWidget* parent) : QDialog(parent) {}
frmOptions::~frmOptions() = default;
void frmOptions::setSpeechEngine(clsSpeech* New_Speech) { m_oSpeech = New_Speech; }
void frmOptions::setEncoderEngine(clsEncoder* New_Encoder) { m_oEncoder = New_Encoder; }
void frmOptions::ChangeTab(QTabWidget*) {}
