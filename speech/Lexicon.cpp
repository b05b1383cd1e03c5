/*
 * Turns the lexicon's text into lines and back, and edits the entries among them. load() hands the
 * file's bytes to fromUtf8(), which splits them and lets parseLine() judge every line that is
 * neither blank nor a comment; reindex() then notes which lines are entries. Callers address
 * entries by their position in that index, so a change that adds or removes lines must keep
 * m_entryLines in step with m_lines. toUtf8() prefers a line's raw bytes and builds text with
 * entryLine() only for entries whose raw is empty; save() writes the result.
 */
#include "Lexicon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

// Upper case fails here: "de-ch" passes, "de-CH" does not. parseLine() lower-cases its flags
// first; an entry built elsewhere must bring a lower-case tag.
bool validLanguage(const QString& sTag)
{
    static const QRegularExpression tag(QStringLiteral("^[a-z]{2,3}(-[a-z0-9]{1,8})*$"));
    return tag.match(sTag).hasMatch();
}

// A written text that starts with "#" would read as a comment: it is stored after a backslash.
// So is a plain text that starts with a backslash itself (an expression's backslash means the same
// with or without it before "#", and is kept as it is).
QString storedWritten(const LexiconEntry& entry)
{
    if (entry.sWritten.startsWith(u'#') || (!entry.bRegex && entry.sWritten.startsWith(u'\\')))
        return u'\\' + entry.sWritten;
    return entry.sWritten;
}

// Undoes storedWritten() by taking off one backslash. bRegex has to be the line's final value: a
// plain \\a becomes \a, while the expression \\a keeps both, since there the pair stands for one
// literal backslash.
QString readWritten(const QString& sField, bool bRegex)
{
    if (sField.startsWith(QLatin1String("\\#")) || (!bRegex && sField.startsWith(QLatin1String("\\\\"))))
        return sField.mid(1);
    return sField;
}

} // namespace

// Reports the first failing check only. Both parseLine() and the LexiconRules constructor rely on
// it to keep unusable entries out.
QString LexiconEntry::problem() const
{
    if (sWritten.isEmpty())
        return QStringLiteral("The written text is empty.");
    // Tabs and line ends separate fields and lines in the file, so an entry holding one would be
    // read back as something else.
    for (const QString* pText : {&sWritten, &sSpoken}) {
        if (pText->contains(u'\t') || pText->contains(u'\n') || pText->contains(u'\r'))
            return QStringLiteral("A text cannot hold a tab or a line break.");
    }
    if (!sLanguage.isEmpty() && !validLanguage(sLanguage))
        return QStringLiteral("\"%1\" is no language tag (such as \"en\" or \"de-ch\").").arg(sLanguage);
    if (bRegex) {
        const QRegularExpression expression(sWritten);
        if (!expression.isValid())
            return QStringLiteral("The regular expression is not valid: %1 (at offset %2).")
                .arg(expression.errorString())
                .arg(expression.patternErrorOffset());
    }
    return QString();
}

bool LexiconEntry::appliesTo(const QList<QByteArray>& languages) const
{
    if (sLanguage.isEmpty())
        return true;
    const QByteArray tag = sLanguage.toLatin1();
    // A tag covers its own subtags but not the reverse: "en" applies to "en-gb", "en-gb" does not
    // apply to "en". The hyphen test keeps "de" from matching a longer code such as "deu".
    // Equality is tested first, so at() is reached only when the language is longer than the tag.
    return std::any_of(languages.begin(), languages.end(), [&](const QByteArray& language) {
        return language == tag || (language.startsWith(tag) && language.at(tag.size()) == '-');
    });
}

QString Lexicon::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Parlavox/lexicon.tsv");
}

QByteArray Lexicon::entryLine(const LexiconEntry& entry)
{
    // "word" is written out although it is the default, so the flags field is never empty. An
    // entry with all options reads "anywhere,case,regex,lang=en".
    QStringList flags{entry.bAnywhere ? QStringLiteral("anywhere") : QStringLiteral("word")};
    if (entry.bMatchCase)
        flags << QStringLiteral("case");
    if (entry.bRegex)
        flags << QStringLiteral("regex");
    if (!entry.sLanguage.isEmpty())
        flags << QStringLiteral("lang=") + entry.sLanguage;
    return (storedWritten(entry) + u'\t' + entry.sSpoken + u'\t' + flags.join(u',')).toUtf8();
}

// On failure sProblem holds the reason and entry may be half filled; fromUtf8() stores the result
// in bEntry, which keeps such a line out of the index.
bool Lexicon::parseLine(const QByteArray& raw, LexiconEntry& entry, QString& sProblem)
{
    // Stateless makes a multi-byte character cut off at the line's end an error instead of
    // something to be completed by a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString sLine = decoder(raw);
    if (decoder.hasError()) {
        sProblem = QStringLiteral("it is not UTF-8 text");
        return false;
    }
    const QStringList fields = sLine.split(u'\t');
    if (fields.size() < 2) {
        sProblem = QStringLiteral("it has no tab between the written and the spoken text");
        return false;
    }
    if (fields.size() > 3) {
        sProblem = QStringLiteral("it has more than three tab-separated fields");
        return false;
    }
    entry = LexiconEntry();
    bool bWord = false;
    // value() yields an empty string when the third field is absent, so "written<TAB>spoken" alone
    // gives a whole-word entry that ignores case and applies to every voice.
    const QStringList flags = fields.value(2).split(u',', Qt::SkipEmptyParts);
    for (const QString& sFlag : flags) {
        const QString sName = sFlag.trimmed().toLower();
        if (sName == QLatin1String("word")) {
            // Remembered only to notice the contradiction with "anywhere" after the loop, as the
            // two may come in either order.
            bWord = true;
        } else if (sName == QLatin1String("anywhere")) {
            entry.bAnywhere = true;
        } else if (sName == QLatin1String("case")) {
            entry.bMatchCase = true;
        } else if (sName == QLatin1String("regex")) {
            entry.bRegex = true;
        } else if (sName.startsWith(QLatin1String("lang="))) {
            entry.sLanguage = sName.mid(5);
        } else if (!sName.isEmpty()) {
            sProblem = QStringLiteral("it has an unknown flag \"%1\"").arg(sFlag.trimmed());
            return false;
        }
    }
    if (bWord && entry.bAnywhere) {
        sProblem = QStringLiteral("it has both flags \"word\" and \"anywhere\"");
        return false;
    }
    // Must follow the flag loop: how a leading backslash is read depends on bRegex.
    entry.sWritten = readWritten(fields.at(0), entry.bRegex);
    entry.sSpoken = fields.at(1);
    const QString sEntryProblem = entry.problem();
    if (!sEntryProblem.isEmpty()) {
        sProblem = sEntryProblem.left(1).toLower() + sEntryProblem.mid(1);
        if (sProblem.endsWith(u'.'))
            sProblem.chop(1);
        return false;
    }
    return true;
}

Lexicon Lexicon::fromUtf8(const QByteArray& text)
{
    Lexicon lexicon;
    // With the byte order mark left in front, a "#" on the first line would not be seen as the
    // start of a comment.
    QByteArray body = text.startsWith(Bom) ? text.mid(Bom.size()) : text;
    // The last line end closes a line rather than opening another: "a\nb\n" is two lines, not
    // three. toUtf8() puts it back.
    if (body.endsWith('\n'))
        body.chop(1);
    // split() gives one empty piece for empty input, which would turn an empty file into one blank
    // line.
    if (text.isEmpty())
        return lexicon;
    int iNumber = 0;
    for (QByteArray raw : body.split('\n')) {
        ++iNumber;
        if (raw.endsWith('\r'))
            raw.chop(1);
        Line line;
        line.raw = raw;
        line.iNumber = iNumber;
        // Only a "#" in the first column makes a comment; after a space it goes to parseLine()
        // like other text. A line of nothing but spaces and tabs counts as blank. Neither kind
        // gets a problem.
        if (!raw.trimmed().isEmpty() && !raw.startsWith('#'))
            line.bEntry = parseLine(raw, line.entry, line.sProblem);
        lexicon.m_lines.append(line);
    }
    lexicon.reindex();
    return lexicon;
}

QByteArray Lexicon::toUtf8() const
{
    QByteArray text;
    for (const Line& line : m_lines) {
        // An untouched entry goes out with its original spelling and flag order; only new or
        // changed ones have an empty raw.
        text += line.bEntry && line.raw.isEmpty() ? entryLine(line.entry) : line.raw;
        text += '\n';
    }
    return text;
}

bool Lexicon::load(const QString& sPath, QString& sError)
{
    *this = Lexicon();
    QFile file(sPath);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        // Set after the reset above, so a later successful load() clears it. A missing file does
        // not set it, and save() may then create the file.
        m_bUnreadable = true;
        sError = QStringLiteral("The pronunciation lexicon \"%1\" cannot be read: %2")
                     .arg(QDir::toNativeSeparators(sPath), file.errorString());
        return false;
    }
    *this = fromUtf8(file.readAll());
    return true;
}

bool Lexicon::save(const QString& sPath, QString& sError) const
{
    const QString sShown = QDir::toNativeSeparators(sPath);
    if (m_bUnreadable) {
        sError = QStringLiteral("The pronunciation lexicon \"%1\" could not be read, so it is not replaced.").arg(sShown);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(sPath).absolutePath())) {
        sError = QStringLiteral("The folder of \"%1\" cannot be created.").arg(sShown);
        return false;
    }
    QSaveFile file(sPath);
    // Until commit() succeeds the old file stays as it was; leaving early discards the temporary
    // file.
    if (!file.open(QIODevice::WriteOnly) || file.write(toUtf8()) < 0 || !file.commit()) {
        sError = QStringLiteral("The pronunciation lexicon \"%1\" cannot be written: %2").arg(sShown, file.errorString());
        return false;
    }
    return true;
}

QList<Lexicon::Problem> Lexicon::problems() const
{
    QList<Problem> list;
    for (const Line& line : m_lines)
        if (!line.sProblem.isEmpty())
            list.append({line.iNumber, line.sProblem});
    return list;
}

QString Lexicon::problemReport(const QString& sPath) const
{
    const QList<Problem> list = problems();
    if (list.isEmpty())
        return QString();
    const QString sFile = QDir::toNativeSeparators(sPath);
    QString sReport =
        list.size() == 1
            ? QStringLiteral("A line of the pronunciation lexicon \"%1\" cannot be read. It stays in the file as it is "
                             "and is not used:").arg(sFile)
            : QStringLiteral("%1 lines of the pronunciation lexicon \"%2\" cannot be read. They stay in the file as "
                             "they are and are not used:").arg(list.size()).arg(sFile);
    // Keeps the message short: of 12 problems, ten are listed and the last line says "(and 2
    // more)".
    constexpr qsizetype Shown = 10;
    for (qsizetype i = 0; i < std::min(Shown, list.size()); ++i)
        sReport += QStringLiteral("\nline %1: %2").arg(list.at(i).iLine).arg(list.at(i).sReason);
    if (list.size() > Shown)
        sReport += QStringLiteral("\n(and %1 more)").arg(list.size() - Shown);
    return sReport;
}

QList<LexiconEntry> Lexicon::entries() const
{
    QList<LexiconEntry> list;
    list.reserve(m_entryLines.size());
    for (qsizetype i : m_entryLines)
        list.append(m_lines.at(i).entry);
    return list;
}

// i counts entries, not lines, and must be below count(). The entry is not checked here; problem()
// is the caller's to ask.
void Lexicon::setEntry(qsizetype i, const LexiconEntry& entry)
{
    Line& line = m_lines[m_entryLines.at(i)];
    // An unchanged entry keeps its raw bytes, so confirming an edit without changes does not
    // rewrite the line.
    if (line.entry == entry)
        return;
    line.entry = entry;
    line.raw.clear();
}

// The new line is the last one, so adding its index keeps m_entryLines ascending without a
// reindex().
void Lexicon::append(const LexiconEntry& entry)
{
    Line line;
    line.bEntry = true;
    line.entry = entry;
    m_lines.append(line);
    m_entryLines.append(m_lines.size() - 1);
}

void Lexicon::remove(QList<qsizetype> indices)
{
    // Duplicates must go, or the second removal would hit the line that moved up: {2, 0, 2}
    // becomes {0, 2}. As m_entryLines ascends, the line indices collected below ascend too.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    QList<qsizetype> lines;
    for (qsizetype i : indices)
        lines.append(m_entryLines.at(i));
    // From the back, so that the indices still to go stay valid.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        m_lines.removeAt(*it);
    reindex();
}

// Needed after lines are removed, because every later index has shifted.
void Lexicon::reindex()
{
    m_entryLines.clear();
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (m_lines.at(i).bEntry)
            m_entryLines.append(i);
}
