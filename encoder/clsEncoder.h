#pragma once

#include "StoredSettings.h"

#include <QObject>
#include <QString>

// The MP3 encoder as the Options dialog edits it: which program, whether and how recordings are
// converted (Mp3Converter runs it). Its owner gives it its settings (applySettings) and takes
// them back to store (settings()).
class clsEncoder : public QObject
{
    Q_OBJECT

public:
    explicit clsEncoder(QObject* parent = nullptr);
    ~clsEncoder() override;

    void applySettings(const EncoderSettings& settings);
    EncoderSettings settings() const;

    QString Encoder() const { return m_sEncoder; }
    void setEncoder(const QString& New_Encoder) { m_sEncoder = New_Encoder; }
    bool Enabled() const { return m_bEnabled; }
    void setEnabled(bool New_Enabled) { m_bEnabled = New_Enabled; }
    qint32 Quality() const { return m_lQuality; }
    void setQuality(qint32 New_Quality) { m_lQuality = New_Quality; }
    bool KeepWave() const { return m_bKeepWave; }
    void setKeepWave(bool New_KeepWave) { m_bKeepWave = New_KeepWave; }

private:
    QString m_sEncoder;
    bool m_bEnabled = false;
    qint32 m_lQuality = 1;
    bool m_bKeepWave = false;
    QString m_sPhoneOptions;
    QString m_sVoiceOptions;
    QString m_sRadioOptions;
    QString m_sMusicOptions;
};
