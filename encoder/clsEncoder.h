#pragma once

#include "StoredSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Converts finished wave files into MP3 files by running an external command-line encoder. Its
// owner gives it its settings (applySettings) and takes them back to store (settings()).
class QProcess;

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

    // Converts sWaveFile into sMP3File; reports its own failures in a message box and returns
    // true only when sMP3File now holds the new MP3. The encoder writes a working file beside
    // sMP3File, which replaces it only once the encoder has succeeded, so a failed or cancelled
    // conversion leaves an existing MP3 as it was. While the encoder runs, events are handled
    // (the caller keeps out the user input it does not want) and Progress reports the share done
    // when the encoder's output tells it.
    bool Compress(const QString& sWaveFile, const QString& sMP3File);
    // Ends the encoder that Compress runs (called from an event handler during its wait): the
    // unfinished MP3 is dropped, the wave file stays, and Cancelled() is true until the next
    // Compress. Does nothing when no encoder runs.
    void Cancel();
    bool Cancelled() const { return m_bCancelled; }

signals:
    // During Compress: the share of the wave file encoded so far, 0 to 1000.
    void Progress(int iPermille);

private:
    // Runs the encoder program with these arguments and waits for it to end; true only when it
    // started and ended on its own with exit code 0.
    bool RunEncoder(const QStringList& asArguments);
    QString QualityOptions() const;
    void ShowWarning(const QString& sMessage) const;

    QString m_sEncoder;
    bool m_bEnabled = false;
    qint32 m_lQuality = 1;
    bool m_bKeepWave = false;
    QString m_sPhoneOptions;
    QString m_sVoiceOptions;
    QString m_sRadioOptions;
    QString m_sMusicOptions;
    QProcess* m_pRunning = nullptr; // the encoder while Compress waits for it
    bool m_bCancelled = false;
};
