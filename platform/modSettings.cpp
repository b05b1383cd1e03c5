#include "modSettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace modSettings {
namespace {

// QSettings keeps the store, through a format of its own whose values are plain text: QSettings'
// INI format would read an unquoted comma as a list and drop leading blanks, and hand-edited
// values must survive as they stand. A value is written bare unless it needs quoting (blanks at
// its ends, a leading quote, line breaks, tabs); quoted values escape \" \\ \n \r \t.
QString quoteValue(const QString& s)
{
    const bool needsQuotes = s != s.trimmed() || s.startsWith(u'"') || s.contains(u'\n') ||
                             s.contains(u'\r') || s.contains(u'\t');
    if (!needsQuotes)
        return s;
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out + u'"';
}

QString unquoteValue(QStringView raw)
{
    const QStringView s = raw.trimmed();
    if (s.size() < 2 || !s.startsWith(u'"') || !s.endsWith(u'"'))
        return s.toString();
    QString out;
    for (qsizetype i = 1; i < s.size() - 1; ++i) {
        QChar c = s[i];
        if (c == u'\\' && i + 1 < s.size() - 1) {
            c = s[++i];
            switch (c.unicode()) {
            case 'n': c = u'\n'; break;
            case 'r': c = u'\r'; break;
            case 't': c = u'\t'; break;
            default: break; // \" and \\ stand for themselves
            }
        }
        out += c;
    }
    return out;
}

// The lines of a text, whatever its line ends: CR LF, LF or a lone CR (as old Mac editors write).
QList<QStringView> linesOf(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r')
            continue;
        lines << text.mid(start, i - start);
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines << text.mid(start);
    return lines;
}

bool readTextIni(QIODevice& device, QSettings::SettingsMap& map)
{
    QString section;
    const QString text = QString::fromUtf8(device.readAll());
    for (QStringView line : linesOf(text)) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        map.insert(section.isEmpty() ? key : section + u'/' + key, unquoteValue(line.mid(eq + 1)));
    }
    return true;
}

// The map comes sorted, so each section's keys are together.
bool writeTextIni(QIODevice& device, const QSettings::SettingsMap& map)
{
    QString out;
    QString current;
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        const QString key = slash < 0 ? it.key() : it.key().mid(slash + 1);
        if (first || section != current) {
            if (!first)
                out += u'\n';
            out += u'[' + section + QStringLiteral("]\n");
            current = section;
            first = false;
        }
        out += key + u'=' + quoteValue(it.value().toString()) + u'\n';
    }
    return device.write(out.toUtf8()) >= 0;
}

QSettings::Format textIniFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("conf"), readTextIni, writeTextIni);
    return format;
}

} // namespace

QString SettingsFile(const QString& sAppName)
{
    // Asked anew each time so that a changed XDG_CONFIG_HOME (tests) takes effect.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(sAppName + u'/' + sAppName + QStringLiteral(".conf"));
}

QString GetSetting(const QString& sAppName, const QString& sSection, const QString& sKey,
                   const QString& sDefault)
{
    const QSettings store(SettingsFile(sAppName), textIniFormat());
    const QVariant value = store.value(sSection + u'/' + sKey);
    return value.isValid() ? value.toString() : sDefault;
}

void SaveSetting(const QString& sAppName, const QString& sSection, const QString& sKey,
                 const QString& sValue)
{
    QSettings store(SettingsFile(sAppName), textIniFormat());
    store.setValue(sSection + u'/' + sKey, sValue);
}

// Each QSettings object reads the whole file when it is made: one object for the section, not
// one for each key.
QHash<QString, QString> ReadSection(const QString& sAppName, const QString& sSection)
{
    QSettings store(SettingsFile(sAppName), textIniFormat());
    store.beginGroup(sSection);
    QHash<QString, QString> values;
    for (const QString& sKey : store.childKeys())
        values.insert(sKey, store.value(sKey).toString());
    return values;
}

void SaveSection(const QString& sAppName, const QString& sSection,
                 const QList<QPair<QString, QString>>& aValues)
{
    QSettings store(SettingsFile(sAppName), textIniFormat());
    store.beginGroup(sSection);
    for (const auto& [sKey, sValue] : aValues)
        store.setValue(sKey, sValue);
    store.endGroup();
    store.sync(); // the whole file, written once
}

QString BoolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

bool IsTrueText(const QString& s) { return s == QLatin1String("True"); }

QString NumberText(double d) { return QString::number(d, 'g', 9); }

double LeadingNumber(const QString& s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    const qsizetype start = i;
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    const qsizetype digitsStart = i;
    while (i < n && s[i].isDigit() && s[i].unicode() < 128)
        ++i;
    qsizetype digits = i - digitsStart;
    if (i < n && s[i] == u'.') {
        ++i;
        const qsizetype fracStart = i;
        while (i < n && s[i].isDigit() && s[i].unicode() < 128)
            ++i;
        digits += i - fracStart;
    }
    if (digits == 0)
        return 0;
    qsizetype end = i;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (s[j] == u'+' || s[j] == u'-'))
            ++j;
        const qsizetype expStart = j;
        while (j < n && s[j].isDigit() && s[j].unicode() < 128)
            ++j;
        if (j > expStart)
            end = j;
    }
    bool ok = false;
    const double value = s.mid(start, end - start).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

qint64 RoundHalfEven(double d)
{
    if (!std::isfinite(d))
        return 0;
    const double r = std::nearbyint(d); // the default rounding mode: ties to even
    constexpr double limit = 9.2e18;         // stays inside qint64
    return static_cast<qint64>(std::clamp(r, -limit, limit));
}

} // namespace modSettings
