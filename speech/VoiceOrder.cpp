/*
 * Sorts voices so that those speaking the locale's language come first. The locale name is reduced
 * to its bare language, English stands in if no voice speaks it, and a stable sort then orders by
 * language match and by description.
 */
#include "VoiceOrder.h"

#include <QCollator>

#include <algorithm>

namespace {

bool speaks(const EngineVoice& voice, const QByteArray& sLanguage)
{
    return std::any_of(voice.languages.begin(), voice.languages.end(), [&](const QByteArray& language) {
        // The hyphen check lets "en" match "en-us" but not a longer code such as "eng". Equality
        // is tested first, so at() is reached only for longer tags.
        return language == sLanguage || (language.startsWith(sLanguage) && language.at(sLanguage.size()) == '-');
    });
}

} // namespace

QByteArray VoiceOrder::localeLanguage(const QByteArray& sLocale)
{
    QByteArray sLanguage = sLocale;
    const qsizetype cut = sLanguage.indexOf('.');
    if (cut >= 0)
        sLanguage.truncate(cut);
    const qsizetype at = sLanguage.indexOf('@');
    if (at >= 0)
        sLanguage.truncate(at);
    sLanguage = sLanguage.replace('_', '-').toLower();
    return sLanguage == "c" || sLanguage == "posix" ? QByteArray() : sLanguage;
}

QList<EngineVoice> VoiceOrder::ordered(QList<EngineVoice> voices, const QByteArray& sLocale)
{
    QByteArray sLanguage = localeLanguage(sLocale);
    const qsizetype dash = sLanguage.indexOf('-');
    // Regions do not count here: "de-de" becomes "de", which matches every German variant alike.
    if (dash > 0)
        sLanguage.truncate(dash);
    const auto anySpeaks = [&](const QByteArray& language) {
        return !language.isEmpty() &&
               std::any_of(voices.begin(), voices.end(), [&](const EngineVoice& v) { return speaks(v, language); });
    };
    if (!anySpeaks(sLanguage))
        sLanguage = "en";

    QCollator collator;
    // Numeric mode puts "Voice 2" before "Voice 10".
    collator.setNumericMode(true);
    std::stable_sort(voices.begin(), voices.end(), [&](const EngineVoice& a, const EngineVoice& b) {
        const bool bA = speaks(a, sLanguage);
        const bool bB = speaks(b, sLanguage);
        if (bA != bB)
            return bA;
        return collator.compare(a.sDescription, b.sDescription) < 0;
    });
    return voices;
}
