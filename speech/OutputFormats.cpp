/*
 * Keeps the table of audio formats, finds entries by id, key or file suffix, and makes the writer
 * for one. Whether a format is available is asked of libsndfile for the formats it writes and
 * taken as given for the others. The pointers and references handed out lead into the constant
 * table: they stay valid for the whole run and are not the caller's to delete.
 */
#include "OutputFormats.h"
#include "SndfileWriter.h"
#include "WavWriter.h"

#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>
#include <array>

namespace {

// Opus at 24 kbit/s: libsndfile maps its compression level 0..1 linearly onto 256..6 kbit/s per
// channel, so (256 - 24) / (256 - 6) for one channel.
constexpr double OpusSpeechLevel = (256.0 - 24.0) / (256.0 - 6.0);
// Vorbis quality 0.3 on libsndfile's 0..1 scale (the encoder's -q 3): plenty for one voice.
constexpr double VorbisSpeechQuality = 0.3;

// isAvailable() and outputFormat() use the id as an index, so each entry must stand at the
// position of its id's value.
constexpr std::array<OutputFormat, 5> kFormats{{
    {OutputFormat::Wave, "Wave", "wav", "wav", "Wave Files (*.wav)", OutputFormat::OwnWave, 0, 0, false, -1},
    {OutputFormat::Mp3, "MP3", "mp3", "mp3", "MP3 Files (*.mp3)", OutputFormat::ExternalMp3, 0, 0, false, -1},
    {OutputFormat::Flac, "FLAC", "flac", "flac", "FLAC Files (*.flac)", OutputFormat::Sndfile, SF_FORMAT_FLAC,
     0, false, -1},
    {OutputFormat::OggVorbis, "Ogg Vorbis", "ogg", "ogg", "Ogg Vorbis Files (*.ogg)", OutputFormat::Sndfile,
     SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0, true, VorbisSpeechQuality},
    {OutputFormat::OggOpus, "Opus", "opus", "opus", "Opus Files (*.opus)", OutputFormat::Sndfile,
     SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, true, OpusSpeechLevel},
}};

bool libraryWrites(const OutputFormat& format)
{
    SF_INFO info{};
    info.samplerate = format.iFixedRate > 0 ? format.iFixedRate : kEngineSampleRate;
    info.channels = 1;
    info.format = format.iSndfileFormat;
    // libsndfile accepts only a format with a sample type. The FLAC entry names the container
    // alone, so 16-bit samples are filled in; the Ogg entries already carry their codec there.
    if ((info.format & SF_FORMAT_SUBMASK) == 0)
        info.format |= SF_FORMAT_PCM_16;
    return sf_format_check(&info) == SF_TRUE;
}

} // namespace

std::span<const OutputFormat> outputFormats()
{
    return kFormats;
}

bool OutputFormat::isAvailable() const
{
    if (writer != Sndfile)
        return true;
    // Asked once per run: the library does not change under a running program.
    static const std::array<bool, kFormats.size()> available = [] {
        std::array<bool, kFormats.size()> result{};
        for (size_t i = 0; i < kFormats.size(); ++i)
            result[i] = kFormats[i].writer != Sndfile || libraryWrites(kFormats[i]);
        return result;
    }();
    // The static is initialised on the first call, once even if several threads arrive together.
    return available[size_t(id)];
}

// Gives null for ExternalMp3, although isAvailable() is true for it, so the caller must handle
// that case.
std::unique_ptr<AudioFileWriter> OutputFormat::createWriter() const
{
    switch (writer) {
    case OwnWave:
        return std::make_unique<WavWriter>();
    case Sndfile:
        return std::make_unique<SndfileWriter>(*this);
    case ExternalMp3:
        break;
    }
    return nullptr;
}

QList<const OutputFormat*> availableOutputFormats()
{
    QList<const OutputFormat*> formats;
    for (const OutputFormat& format : kFormats) {
        if (format.isAvailable())
            formats.append(&format);
    }
    return formats;
}

const OutputFormat& outputFormat(OutputFormat::Id id)
{
    return kFormats[size_t(id)];
}

const OutputFormat* findOutputFormat(const QString& sKey)
{
    const auto it = std::find_if(kFormats.begin(), kFormats.end(), [&](const OutputFormat& format) {
        return sKey.compare(QLatin1String(format.pKey), Qt::CaseInsensitive) == 0;
    });
    return it != kFormats.end() ? &*it : nullptr;
}

// Only the part after the last dot counts: "talk.v2.OGG" finds Ogg Vorbis, and Opus is found by
// ".opus" alone. A name without a suffix gives null.
const OutputFormat* outputFormatForFile(const QString& sFileName)
{
    const QString sSuffix = QFileInfo(sFileName).suffix();
    const auto it = std::find_if(kFormats.begin(), kFormats.end(), [&](const OutputFormat& format) {
        return sSuffix.compare(QLatin1String(format.pExtension), Qt::CaseInsensitive) == 0;
    });
    return it != kFormats.end() ? &*it : nullptr;
}
