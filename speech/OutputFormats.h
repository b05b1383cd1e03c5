#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <span>

class AudioFileWriter;

// The formats recordings can be written in. The save dialog's filters, the Options dialog's
// list, the command line's --format and the recording itself all read this one table; adding a
// format means a row here and, where no writer fits yet, one writer.
struct OutputFormat
{
    enum Id { Wave, Mp3, Flac, OggVorbis, OggOpus };
    // How the file comes about.
    enum Writer {
        OwnWave,     // WavWriter
        Sndfile,     // SndfileWriter, in-process through libsndfile
        ExternalMp3, // the MP3 encoder program (clsEncoder)
    };

    Id id;
    const char* pName;      // as lists show it
    const char* pKey;       // in the settings store and on the command line
    const char* pExtension; // without the dot
    const char* pFilter;    // the save dialog's filter line
    Writer writer;
    int iSndfileFormat; // libsndfile's major | minor format, for Sndfile
    int iFixedRate;     // 0: the recording format's rate
    bool bMono;         // one channel whatever the recording format says
    // libsndfile's 0..1 command value for the codec, or < 0 for its default: Vorbis quality
    // (SFC_SET_VBR_ENCODING_QUALITY) or Opus compression level (SFC_SET_COMPRESSION_LEVEL).
    double dCodecSetting;

    QString name() const { return QString::fromLatin1(pName); }
    QString key() const { return QString::fromLatin1(pKey); }
    QString extension() const { return QString::fromLatin1(pExtension); }
    QString filter() const { return QString::fromLatin1(pFilter); }
    // Whether this system can write it: libsndfile formats are asked of the library once (its
    // build may lack a codec); the others always can (a missing MP3 encoder is found when used).
    bool isAvailable() const;
    // A writer for it, or nullptr for formats written by an outside program.
    std::unique_ptr<AudioFileWriter> createWriter() const;
};

std::span<const OutputFormat> outputFormats();
// The formats isAvailable() keeps, in the table's order.
QList<const OutputFormat*> availableOutputFormats();
const OutputFormat& outputFormat(OutputFormat::Id id);
// By settings key ("flac"), or nullptr.
const OutputFormat* findOutputFormat(const QString& sKey);
// By a file name's extension, case-insensitive ("Book.FLAC"), or nullptr.
const OutputFormat* outputFormatForFile(const QString& sFileName);
