#include "clsSpeech.h"

// Placeholder until the speech layer lands.
class SpVoice {};

clsSpeech::clsSpeech(QObject* parent) : QObject(parent) {}
clsSpeech::~clsSpeech() = default;
void clsSpeech::Speak(const QString&, bool, bool, bool) {}
void clsSpeech::Cancel() {}
bool clsSpeech::IsSpeaking() const { return false; }
bool clsSpeech::Record(const QString&, const QString&) { return false; }
QString clsSpeech::RecordError() const { return m_sRecordError; }
void clsSpeech::setVoice(const SpObjectToken&) {}
std::optional<SpObjectToken> clsSpeech::Voice() const { return std::nullopt; }
SpObjectTokens clsSpeech::Voices() const { return {}; }
std::optional<SpObjectToken> clsSpeech::FindVoice(const QString&) const { return std::nullopt; }
void clsSpeech::setOutput(const SpObjectToken&) {}
std::optional<SpObjectToken> clsSpeech::Output() const { return std::nullopt; }
SpObjectTokens clsSpeech::Outputs() const { return {}; }
std::optional<SpObjectToken> clsSpeech::FindOutput(const QString&) const { return std::nullopt; }
void clsSpeech::setRecordingFormat(qint16 New_Format) { m_iRecordingFormat = New_Format; }
qint16 clsSpeech::RecordingFormat() const { return m_iRecordingFormat; }
void clsSpeech::setSpeakPunctuation(bool) {}
bool clsSpeech::SpeakPunctuation() const { return false; }
void clsSpeech::setRate(qint16) {}
qint16 clsSpeech::Rate() const { return 0; }
void clsSpeech::setPitch(qint16 New_Pitch) { m_iPitch = New_Pitch; }
qint16 clsSpeech::Pitch() const { return m_iPitch; }
void clsSpeech::m_oVoice_Word(qint32, qint32) {}
void clsSpeech::m_oVoice_EndStream() {}
