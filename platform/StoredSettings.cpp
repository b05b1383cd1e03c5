/*
 * Carries four sections of the settings store into plain structs and back. Each load fetches its
 * section once as a hash of texts, starts from a default-constructed struct and overrides its
 * members with what is stored, so a missing key leaves the member's initialiser in force. Each
 * save turns the members into texts and passes them to modSettings::SaveSection in one call. Both
 * directions share the names in Key and the title the store is opened under.
 */
#include "StoredSettings.h"

#include "App.h"
#include "modSettings.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Every section and key of the store, in one place.
namespace Key {
// The four section names come first, then the keys of each section in the same order. Changing one
// of these texts orphans the values stored under the old one: load no longer finds them and gives
// the defaults.
const QString Voice = QStringLiteral("Voice");
const QString Encoder = QStringLiteral("Encoder");
const QString Settings = QStringLiteral("Settings");
const QString Geometry = QStringLiteral("Geometry");

// The same text as the section name, but used as a key inside that section; hence the doubled
// identifier.
const QString VoiceVoice = QStringLiteral("Voice");
const QString VoiceOutput = QStringLiteral("Output");
const QString RecordingFormat = QStringLiteral("RecordingFormat");
const QString Rate = QStringLiteral("Rate");
const QString Pitch = QStringLiteral("Pitch");
const QString Flags = QStringLiteral("Flags");

const QString FileName = QStringLiteral("FileName");
const QString Enabled = QStringLiteral("Enabled");
const QString KeepWave = QStringLiteral("KeepWave");
const QString Quality = QStringLiteral("Quality");
const QString PhoneOptions = QStringLiteral("PhoneOptions");
const QString VoiceOptions = QStringLiteral("VoiceOptions");
const QString RadioOptions = QStringLiteral("RadioOptions");
const QString MusicOptions = QStringLiteral("MusicOptions");

const QString RecordFileName = QStringLiteral("RecordFileName");
const QString CloseAfterRecording = QStringLiteral("CloseAfterRecording");
const QString RotateVoices = QStringLiteral("RotateVoices");
const QString Zoom = QStringLiteral("Zoom");
const QString OutputFormat = QStringLiteral("OutputFormat");
const QString Subtitles = QStringLiteral("Subtitles");
const QString Chapters = QStringLiteral("Chapters");
const QString ChapterPattern = QStringLiteral("ChapterPattern");

const QString MainLeft = QStringLiteral("MainLeft");
const QString MainTop = QStringLiteral("MainTop");
const QString MainWidth = QStringLiteral("MainWidth");
const QString MainHeight = QStringLiteral("MainHeight");
} // namespace Key

using Stored = QHash<QString, QString>;

Stored read(const QString& sSection)
{
    return modSettings::ReadSection(App::Title(), sSection);
}

// The decimal number at the start of a stored text, to the nearest whole number (halves to the
// even one) and kept inside the range of the member it goes to: a hand-edited number far outside
// it is clamped rather than wrapped.
template <typename T>
T readNumber(const Stored& stored, const QString& sKey, T iDefault)
{
    // Only a missing key gives the default. A text that is present but holds no number still goes
    // through LeadingNumber.
    if (!stored.contains(sKey))
        return iDefault;
    const qint64 lValue = modSettings::RoundHalfEven(modSettings::LeadingNumber(stored.value(sKey)));
    // The clamp must come before the cast: "40000" read for a qint16 gives 32767, where the cast
    // alone would wrap to -25536.
    return T(std::clamp<qint64>(lValue, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

bool readFlag(const Stored& stored, const QString& sKey, bool bDefault)
{
    // The default takes the same way as a stored value, through text and back, so BoolText and
    // IsTrueText must agree on how true and false are written.
    return modSettings::IsTrueText(stored.value(sKey, modSettings::BoolText(bDefault)));
}

// A single-precision number; anything else gives the default.
float readFloat(const Stored& stored, const QString& sKey, float fDefault)
{
    bool bOk = false;
    // Stricter than readNumber: the whole text must be a number, so "6500 px" gives the default
    // instead of 6500.
    const float fValue = stored.value(sKey, modSettings::NumberText(fDefault)).trimmed().toFloat(&bOk);
    // toFloat accepts "inf" and "nan" as valid, so the finite check is needed to keep them out of
    // the window's bounds.
    return bOk && std::isfinite(fValue) ? fValue : fDefault;
}

} // namespace

VoiceSettings VoiceSettings::load()
{
    const Stored stored = read(Key::Voice);
    VoiceSettings s;
    s.iRecordingFormat = readNumber<qint16>(stored, Key::RecordingFormat, s.iRecordingFormat);
    s.iRate = readNumber<qint16>(stored, Key::Rate, s.iRate);
    s.lFlags = readNumber<qint32>(stored, Key::Flags, s.lFlags);
    s.iPitch = readNumber<qint16>(stored, Key::Pitch, s.iPitch);
    // Without a default argument a missing key gives an empty text, the same state as no voice
    // chosen.
    s.sVoice = stored.value(Key::VoiceVoice);
    s.sOutput = stored.value(Key::VoiceOutput);
    return s;
}

void VoiceSettings::save() const
{
    // Built up step by step, unlike the lists of the other saves, because the first two entries
    // are conditional. An emptied sVoice or sOutput therefore does not clear the stored one, and
    // the next load brings that back.
    QList<QPair<QString, QString>> values;
    // No voice or output of its own (none installed): what was stored stays.
    if (!sVoice.isEmpty())
        values.append({Key::VoiceVoice, sVoice});
    if (!sOutput.isEmpty())
        values.append({Key::VoiceOutput, sOutput});
    values.append({Key::RecordingFormat, QString::number(iRecordingFormat)});
    values.append({Key::Rate, QString::number(iRate)});
    values.append({Key::Pitch, QString::number(iPitch)});
    values.append({Key::Flags, QString::number(lFlags)});
    modSettings::SaveSection(App::Title(), Key::Voice, values);
}

QString EncoderSettings::qualityOptions() const
{
    switch (lQuality) {
    case 0: return sPhoneOptions;
    case 1: return sVoiceOptions;
    case 2: return sRadioOptions;
    case 3: return sMusicOptions;
    // Reachable from the store: load limits lQuality only to the range of qint32, so a stored 7
    // arrives here as 7.
    default: return {};
    }
}

EncoderSettings EncoderSettings::load()
{
    const Stored stored = read(Key::Encoder);
    EncoderSettings s;
    s.sFileName = stored.value(Key::FileName, s.sFileName);
    s.bEnabled = readFlag(stored, Key::Enabled, s.bEnabled);
    s.bKeepWave = readFlag(stored, Key::KeepWave, s.bKeepWave);
    s.lQuality = readNumber<qint32>(stored, Key::Quality, s.lQuality);
    // The default stands in for a missing key only. Options stored as an empty text load as empty,
    // so a user can run a quality with no options at all.
    s.sPhoneOptions = stored.value(Key::PhoneOptions, s.sPhoneOptions);
    s.sVoiceOptions = stored.value(Key::VoiceOptions, s.sVoiceOptions);
    s.sRadioOptions = stored.value(Key::RadioOptions, s.sRadioOptions);
    s.sMusicOptions = stored.value(Key::MusicOptions, s.sMusicOptions);
    return s;
}

void EncoderSettings::save() const
{
    // The options of all four qualities are written, not just those lQuality selects, so switching
    // the quality loses none of them.
    modSettings::SaveSection(App::Title(), Key::Encoder,
                             {{Key::FileName, sFileName},
                              {Key::Enabled, modSettings::BoolText(bEnabled)},
                              {Key::KeepWave, modSettings::BoolText(bKeepWave)},
                              {Key::Quality, QString::number(lQuality)},
                              {Key::PhoneOptions, sPhoneOptions},
                              {Key::VoiceOptions, sVoiceOptions},
                              {Key::RadioOptions, sRadioOptions},
                              {Key::MusicOptions, sMusicOptions}});
}

RecordingSettings RecordingSettings::load()
{
    const Stored stored = read(Key::Settings);
    RecordingSettings s;
    s.bRecordFileName = readFlag(stored, Key::RecordFileName, s.bRecordFileName);
    s.bCloseAfterRecording = readFlag(stored, Key::CloseAfterRecording, s.bCloseAfterRecording);
    s.bRotateVoices = readFlag(stored, Key::RotateVoices, s.bRotateVoices);
    // Limited twice: readNumber keeps the value inside qint16, then the clamp narrows it to the
    // zoom's own range. A stored "40000" becomes 32767 and then 100; "-250" becomes -100.
    s.iZoom = std::clamp<int>(readNumber<qint16>(stored, Key::Zoom, 0), -100, 100);
    s.sOutputFormat = stored.value(Key::OutputFormat, s.sOutputFormat);
    s.sSubtitles = stored.value(Key::Subtitles, s.sSubtitles);
    s.bChapters = readFlag(stored, Key::Chapters, s.bChapters);
    s.sChapterPattern = stored.value(Key::ChapterPattern, s.sChapterPattern);
    return s;
}

void RecordingSettings::save() const
{
    // iZoom is written as it stands; its limits are applied only on loading.
    modSettings::SaveSection(App::Title(), Key::Settings,
                             {{Key::RecordFileName, modSettings::BoolText(bRecordFileName)},
                              {Key::CloseAfterRecording, modSettings::BoolText(bCloseAfterRecording)},
                              {Key::RotateVoices, modSettings::BoolText(bRotateVoices)},
                              {Key::Zoom, QString::number(iZoom)},
                              {Key::OutputFormat, sOutputFormat},
                              {Key::Subtitles, sSubtitles},
                              {Key::Chapters, modSettings::BoolText(bChapters)},
                              {Key::ChapterPattern, sChapterPattern}});
}

GeometrySettings GeometrySettings::load()
{
    const Stored stored = read(Key::Geometry);
    GeometrySettings s;
    // Each bound falls back on its own: an unreadable MainLeft gives 1000 while the other three
    // keep their stored values. Size and sign are not checked here, so a huge or negative number
    // passes through; Twips::toPixels bounds the pixels made from it.
    s.fLeft = readFloat(stored, Key::MainLeft, s.fLeft);
    s.fTop = readFloat(stored, Key::MainTop, s.fTop);
    s.fWidth = readFloat(stored, Key::MainWidth, s.fWidth);
    s.fHeight = readFloat(stored, Key::MainHeight, s.fHeight);
    return s;
}

void GeometrySettings::save() const
{
    // NumberText has to write what readFloat can parse as a whole, or the bound returns to its
    // default at the next load.
    modSettings::SaveSection(App::Title(), Key::Geometry,
                             {{Key::MainLeft, modSettings::NumberText(fLeft)},
                              {Key::MainTop, modSettings::NumberText(fTop)},
                              {Key::MainWidth, modSettings::NumberText(fWidth)},
                              {Key::MainHeight, modSettings::NumberText(fHeight)}});
}
