#pragma once

#include "AudioFileWriter.h"
#include "StoredSettings.h"

#include <QObject>
#include <QString>


class QProcess;

// Converts one finished wave file into an MP3 file by running the encoder program, without
// waiting and without a word to the user: the outcome comes as a signal, and whoever started the
// conversion decides what to show. The encoder writes into a working file beside the MP3 file,
// which takes the MP3 file's name only when the encoder ended cleanly with output: a failed or
// cancelled conversion leaves an existing MP3 file as it was, and the wave file always stays.
class Mp3Converter : public QObject
{
    Q_OBJECT

public:
    explicit Mp3Converter(QObject* parent = nullptr);
    // Ends an encoder still running, as cancel() does.
    ~Mp3Converter() override;

    // Starts the conversion; one of finished, failed and cancelled follows, never inside start().
    // The wave file is deleted after a clean conversion unless the settings keep it.
    void start(const EncoderSettings& settings, const QString& sWaveFile, const QString& sMP3File,
               const AudioTags& tags = {});
    // Ends the encoder: its unfinished output goes, and cancelled follows. Nothing when none runs.
    void cancel();
    bool isRunning() const { return m_pProcess != nullptr; }

    // The arguments the encoder gets: the quality's options, the tags (for LAME, whose options
    // they are), then both paths made absolute.
    static QStringList arguments(const EncoderSettings& settings, const QString& sWaveFile, const QString& sMP3File,
                                 const AudioTags& tags = {});
    // LAME's options that write tags as ID3v2, each value one argument of its own.
    static QStringList tagArguments(const AudioTags& tags);

signals:
    // The share of the wave file encoded so far, 0 to 1000, when the encoder's output tells it.
    void progress(int iPermille);
    void finished();
    // sMessage is for the user: "Unable to locate MP3 encoder " or "Error encoding " and a path.
    void failed(const QString& sMessage);
    void cancelled();

private:
    void processEnded(bool bClean);
    void fail(const QString& sMessage);
    void dropOutput();

    EncoderSettings m_settings;
    QString m_sWaveFile;
    QString m_sMP3File;
    QProcess* m_pProcess = nullptr;
    QString m_sWorking; // the encoder's output until it takes the MP3 file's place
    bool m_bCancelled = false;
};
