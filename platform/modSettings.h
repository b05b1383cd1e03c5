#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// The per-user settings store: text values addressed by application name, section and key.
// It lives in $XDG_CONFIG_HOME/<application>/<application>.conf (default ~/.config), an INI
// file kept by QSettings with one [section] per section; its lines may end in LF, CR LF or CR.
// Every value is kept as the exact text written, commas, quotes and leading blanks included; each
// reader converts the text its own way with the helpers below.
namespace modSettings {

QString SettingsFile(const QString& sAppName);

// One key, read or written in a pass of its own: for single values, not for an object's settings.
QString GetSetting(const QString& sAppName, const QString& sSection, const QString& sKey,
                   const QString& sDefault = QString());
void SaveSetting(const QString& sAppName, const QString& sSection, const QString& sKey,
                 const QString& sValue);

// Each object reads its section when it is created and writes it when it ends: one pass over the
// file each, however many keys the object has or the file holds.
// Every key of the section with its text; a missing key is absent.
QHash<QString, QString> ReadSection(const QString& sAppName, const QString& sSection);
// Writes these keys of the section; every other key and section stays as it was. The file is
// written anew from its keys, so comments in it are not kept.
void SaveSection(const QString& sAppName, const QString& sSection,
                 const QList<QPair<QString, QString>>& aValues);

// "True" or "False", as Booleans are written.
QString BoolText(bool b);
// True exactly for the text "True" (same letters, same case).
bool IsTrueText(const QString& s);
// Decimal text of a number as it is written ("1000", "-3", "412.5").
QString NumberText(double d);

// The decimal number at the start of the text: leading blanks skipped, then an optional sign,
// digits, a decimal point and an exponent. 0 when the text does not start with a number.
double LeadingNumber(const QString& s);
// Rounds to the nearest whole number, halves to the even neighbour.
qint64 RoundHalfEven(double d);

} // namespace modSettings
