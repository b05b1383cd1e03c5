#include "modSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace modSettings {
namespace {

// The store is an INI file whose values are plain text, read and written here: QSettings' INI
// format would read an unquoted comma as a list and drop leading blanks (and rewrite the whole
// file, comments lost), and hand-edited values must survive as they stand. A value is written bare
// unless it needs quoting (blanks at its ends, a leading quote, line breaks); quoted values escape
// \" \\ \n \r \t.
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

QString unquoteValue(const QString& raw)
{
    const QString s = raw.trimmed();
    if (s.size() < 2 || !s.startsWith(u'"') || !s.endsWith(u'"'))
        return s;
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

// A key line's key and raw value, or false for blank lines, comments and section headers.
bool splitKeyLine(QStringView line, QStringView& key, QStringView& value)
{
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#') || line.startsWith(u'['))
        return false;
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0)
        return false;
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1);
    return true;
}

// The section a header line opens, or false when the line is no header.
bool sectionHeader(QStringView line, QStringView& section)
{
    if (!line.startsWith(u'[') || !line.endsWith(u']'))
        return false;
    section = line.mid(1, line.size() - 2).trimmed();
    return true;
}

QString readStore(const QString& sFile)
{
    QFile file(sFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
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
    return ReadSection(sAppName, sSection).value(sKey, sDefault);
}

void SaveSetting(const QString& sAppName, const QString& sSection, const QString& sKey,
                 const QString& sValue)
{
    SaveSection(sAppName, sSection, {{sKey, sValue}});
}

QHash<QString, QString> ReadSection(const QString& sAppName, const QString& sSection)
{
    const QString text = readStore(SettingsFile(sAppName));
    QHash<QString, QString> values;
    bool bInSection = false;
    for (QStringView line : linesOf(text)) {
        line = line.trimmed();
        QStringView header, key, value;
        if (sectionHeader(line, header))
            bInSection = header == sSection;
        else if (bInSection && splitKeyLine(line, key, value))
            values.insert(key.toString(), unquoteValue(value.toString())); // the last one counts
    }
    return values;
}

void SaveSection(const QString& sAppName, const QString& sSection,
                 const QList<QPair<QString, QString>>& aValues)
{
    const QString sFile = SettingsFile(sAppName);
    QDir().mkpath(QFileInfo(sFile).absolutePath());
    // Another run of the program may be writing its own sections at the same moment.
    QLockFile lock(sFile + QStringLiteral(".lock"));
    if (!lock.tryLock(5000))
        return;
    const QString old = readStore(sFile);

    // Keys already in the section are replaced where they stand; the others follow its last line.
    // Every other line, comments and other sections included, stays as it is.
    QHash<QString, QString> pending;
    for (const auto& [sKey, sValue] : aValues)
        pending.insert(sKey, sValue);
    QString text;
    text.reserve(old.size() + 1024);
    qsizetype iSectionEnd = -1; // where the section's last line ends in text
    bool bInSection = false;
    QSet<QString> written;
    QList<QStringView> lines = linesOf(old);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // after the final line end
    for (const QStringView raw : std::as_const(lines)) {
        const QStringView line = raw.trimmed();
        QStringView header, key, value;
        if (sectionHeader(line, header))
            bInSection = header == sSection;
        if (bInSection && splitKeyLine(line, key, value) && pending.contains(key.toString())) {
            const QString sKey = key.toString();
            text += sKey + u'=' + quoteValue(pending.value(sKey));
            written.insert(sKey);
        } else {
            text += raw;
        }
        text += u'\n';
        if (bInSection && !line.isEmpty())
            iSectionEnd = text.size();
    }
    QString added;
    for (const auto& [sKey, sValue] : aValues) {
        if (!written.contains(sKey)) {
            added += sKey + u'=' + quoteValue(pending.value(sKey)) + u'\n';
            written.insert(sKey);
        }
    }
    if (iSectionEnd >= 0)
        text.insert(iSectionEnd, added);
    else if (!added.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + u'[' + sSection + QStringLiteral("]\n") + added;
    if (text == old)
        return;
    QSaveFile file(sFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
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
