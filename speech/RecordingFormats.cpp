/*
 * Holds the recording formats in one constant table; the span and pointers handed out refer to it,
 * so they stay valid throughout and are not to be freed.
 */
#include "RecordingFormats.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<RecordingFormat, 5> kFormats{{
    {4, " 8 kHz  8 Bit Mono", 8000, 1, RecordingFormat::Unsigned8, 0},
    {6, " 8 kHz 16 Bit Mono", 8000, 1, RecordingFormat::Signed16, 0},
    {10, "11 kHz 16 Bit Mono", 11025, 1, RecordingFormat::Signed16, 1},
    {22, "22 kHz 16 Bit Mono", 22050, 1, RecordingFormat::Signed16, 2},
    {35, "44 kHz 16 Bit Stereo", 44100, 2, RecordingFormat::Signed16, 3},
}};

} // namespace

std::span<const RecordingFormat> recordingFormats()
{
    return kFormats;
}

const RecordingFormat* findRecordingFormat(int iCode)
{
    // Codes have gaps (10, then 22), so they can't serve as indexes.
    const auto it = std::find_if(kFormats.begin(), kFormats.end(),
                                 [iCode](const RecordingFormat& format) { return format.iCode == iCode; });
    return it != kFormats.end() ? &*it : nullptr;
}
