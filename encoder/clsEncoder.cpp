/*
 * Copies the encoder settings field by field between an EncoderSettings value and this object, so
 * that they can be edited here and then taken back to store.
 */
#include "clsEncoder.h"

clsEncoder::clsEncoder(QObject* parent) : QObject(parent)
{
    applySettings(EncoderSettings());
}

clsEncoder::~clsEncoder() = default;

void clsEncoder::applySettings(const EncoderSettings& settings)
{
    m_sEncoder = settings.sFileName;
    m_bEnabled = settings.bEnabled;
    m_bKeepWave = settings.bKeepWave;
    m_lQuality = settings.lQuality;
    m_sPhoneOptions = settings.sPhoneOptions;
    m_sVoiceOptions = settings.sVoiceOptions;
    m_sRadioOptions = settings.sRadioOptions;
    m_sMusicOptions = settings.sMusicOptions;
}

// Mirrors applySettings: a field left out of either copy would lose its stored value on the way
// through the dialog.
EncoderSettings clsEncoder::settings() const
{
    EncoderSettings settings;
    settings.sFileName = m_sEncoder;
    settings.bEnabled = m_bEnabled;
    settings.bKeepWave = m_bKeepWave;
    settings.lQuality = m_lQuality;
    settings.sPhoneOptions = m_sPhoneOptions;
    settings.sVoiceOptions = m_sVoiceOptions;
    settings.sRadioOptions = m_sRadioOptions;
    settings.sMusicOptions = m_sMusicOptions;
    return settings;
}
