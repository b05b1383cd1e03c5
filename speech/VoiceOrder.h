#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

// A voice as an engine lists it.
struct EngineVoice
{
    QString sId;                // unique across engines
    QString sDescription;       // what the user sees and the settings store keeps
    QByteArrayList languages;   // lower-case language tags, best first, e.g. "en-us", "en"
    int iSampleRate = 0;        // the rate of the engine's audio for this voice
};

namespace VoiceOrder {

// "de_DE.UTF-8@euro" -> "de-de"; empty for C and POSIX.
QByteArray localeLanguage(const QByteArray& sLocale);

// The voices of the locale's language first (English when the locale names none that is
// installed, as for the default voice), then all others; each part by description, compared
// as a person would.
QList<EngineVoice> ordered(QList<EngineVoice> voices, const QByteArray& sLocale);

} // namespace VoiceOrder
