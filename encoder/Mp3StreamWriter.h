#pragma once

#include "AudioFileWriter.h"
#include "StoredSettings.h"
#include "WavWriter.h"
#include "WorkingFile.h"

#include <QStringList>

#include <sys/types.h>

// Makes the MP3 file while the voice speaks: the wave file is written as ever, and each piece
// of it also goes through a socket into the encoder program's standard input, whose standard
// output is a working file beside the MP3 file. So the MP3 is ready when the voice ends, and is
// byte for byte what the encoder makes of the finished wave file.
//
// The encoder is started without a shell, with its options unchanged, then "-" "-" for its
// input and output. Feeding it is a plain blocking write on the writer thread (the encoder's
// pace holds synthesis back through the sample queue), so there is no event loop to run.
class Mp3StreamWriter : public AudioFileWriter
{
public:
    // sEncoder and asOptions as clsEncoder runs them, in sWorkingDirectory; sWaveFile is the
    // wave file written beside the MP3, which goes after a good conversion unless bKeepWave.
    Mp3StreamWriter(const QString& sEncoder, const QStringList& asOptions, const QString& sWorkingDirectory,
                    const QString& sWaveFile, bool bKeepWave);
    // The encoder of the settings with the quality's options, in the program's folder.
    Mp3StreamWriter(const EncoderSettings& settings, const QString& sWaveFile);
    ~Mp3StreamWriter() override;
    Mp3StreamWriter(const Mp3StreamWriter&) = delete;
    Mp3StreamWriter& operator=(const Mp3StreamWriter&) = delete;

    // Whether the encoder can make the MP3 while the voice speaks: LAME reads the wave from its
    // standard input and writes the MP3 to its standard output ("-" for either); another
    // program given the same command line may not, and converts the finished wave file.
    static bool canStream(const EncoderSettings& settings);

    // Prepares the MP3 file sFileName; the wave file gets recording format iFormat. Fails when
    // the encoder is missing ("Unable to locate MP3 encoder ...") or cannot be started.
    bool open(const QString& sFileName, int iFormat) override;
    bool write(const qint16* pSamples, qint64 lCount, int iRate = kEngineSampleRate) override;
    // Completes the wave file, waits for the encoder to finish, and puts the MP3 in place; when
    // the encoder fails the wave file stays and errorString() starts "Error encoding ".
    bool close() override;
    void abandon() override;
    QString errorString() const override { return m_sError; }
    int outputRate() const override { return m_wave.outputRate(); }
    // Whether close() put the wave file in place (so the recording is there even when the
    // encoder failed).
    bool waveComplete() const { return m_bWaveComplete; }
    // The arguments the encoder is started with (after its path).
    QStringList arguments() const;

private:
    void feed(const char* pData, size_t lBytes);
    bool waitForEncoder();
    void stopEncoder();
    void fail(const QString& sReason);

    QString m_sEncoder;
    QStringList m_asOptions;
    QString m_sWorkingDirectory;
    QString m_sWaveFile;
    bool m_bKeepWave = false;
    QString m_sMp3File;
    WavWriter m_wave;
    WorkingFile m_mp3;
    int m_iSocket = -1; // our end of the encoder's standard input
    pid_t m_pid = -1;
    bool m_bBroken = false; // the encoder stopped reading
    bool m_bWaveComplete = false;
    QString m_sError;
};
