/*
 * Shows a pronunciation lexicon as an editable table that works on its own copy of the entries. A
 * view reads cells through data(); an edit comes back through setData(), which changes a copy of
 * the entry, checks it, and only then stores it and reports the change. Adding, removing and
 * merging change the lexicon between the begin and end calls that keep attached views in step.
 * lexicon() gives the edited result.
 */
#include "LexiconModel.h"

#include <QHash>

LexiconModel::LexiconModel(QObject* parent) : QAbstractTableModel(parent) {}

void LexiconModel::setLexicon(const Lexicon& lexicon)
{
    beginResetModel();
    m_lexicon = lexicon;
    endResetModel();
}

// A table has no rows below its cells, so a valid parent gets 0; otherwise a view could take each
// cell for the root of another table.
int LexiconModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lexicon.count());
}

int LexiconModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LexiconModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lexicon.count())
        return {};
    const LexiconEntry& entry = m_lexicon.entry(index.row());
    const auto checked = [](bool b) { return b ? Qt::Checked : Qt::Unchecked; };
    switch (index.column()) {
    case ColWritten:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return entry.sWritten;
        break;
    case ColSpoken:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return entry.sSpoken;
        break;
    case ColWholeWord:
        // Stored the other way round: the box is ticked when bAnywhere is false, and setData()
        // turns it back.
        if (role == Qt::CheckStateRole)
            return checked(!entry.bAnywhere);
        break;
    case ColMatchCase:
        if (role == Qt::CheckStateRole)
            return checked(entry.bMatchCase);
        break;
    case ColRegex:
        if (role == Qt::CheckStateRole)
            return checked(entry.bRegex);
        break;
    case ColLanguage:
        if (role == Qt::EditRole)
            return entry.sLanguage;
        // The editor gets the bare code through EditRole, so the "all voices" shown for an empty
        // language is never taken for a language and stored.
        if (role == Qt::DisplayRole)
            return entry.sLanguage.isEmpty() ? tr("all voices") : entry.sLanguage;
        break;
    default:
        break;
    }
    return {};
}

QVariant LexiconModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColWritten:
        return tr("Written");
    case ColSpoken:
        return tr("Spoken");
    case ColWholeWord:
        return tr("Whole word");
    case ColMatchCase:
        return tr("Match case");
    case ColRegex:
        return tr("Regular expression");
    case ColLanguage:
        return tr("Language");
    default:
        return {};
    }
}

Qt::ItemFlags LexiconModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColWholeWord || index.column() == ColMatchCase || index.column() == ColRegex)
        return flags | Qt::ItemIsUserCheckable;
    return flags | Qt::ItemIsEditable;
}

// Each column accepts only the role flags() offers for it: EditRole for texts, CheckStateRole for
// the boxes. False leaves the lexicon as it was.
bool LexiconModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_lexicon.count())
        return false;
    LexiconEntry entry = m_lexicon.entry(index.row());
    const bool bChecked = value.toInt() == Qt::Checked;
    switch (index.column()) {
    case ColWritten:
        if (role != Qt::EditRole)
            return false;
        entry.sWritten = value.toString();
        break;
    case ColSpoken:
        if (role != Qt::EditRole)
            return false;
        entry.sSpoken = value.toString();
        break;
    case ColWholeWord:
        if (role != Qt::CheckStateRole)
            return false;
        entry.bAnywhere = !bChecked;
        break;
    case ColMatchCase:
        if (role != Qt::CheckStateRole)
            return false;
        entry.bMatchCase = bChecked;
        break;
    case ColRegex:
        if (role != Qt::CheckStateRole)
            return false;
        entry.bRegex = bChecked;
        break;
    case ColLanguage:
        if (role != Qt::EditRole)
            return false;
        // Trimmed and lower-cased, so " EN " is stored as "en".
        entry.sLanguage = value.toString().trimmed().toLower();
        break;
    default:
        return false;
    }
    const QString sProblem = entry.problem();
    // With the written text still empty the check is passed over, so a new row can have its
    // regular expression box ticked first; typing "(" as the written text then meets the check.
    if (!sProblem.isEmpty() && !entry.sWritten.isEmpty()) {
        emit refused(sProblem);
        return false;
    }
    m_lexicon.setEntry(index.row(), entry);
    emit dataChanged(index, index);
    return true;
}

int LexiconModel::appendEntry(const LexiconEntry& entry)
{
    const int iRow = int(m_lexicon.count());
    beginInsertRows(QModelIndex(), iRow, iRow);
    m_lexicon.append(entry);
    endInsertRows();
    return iRow;
}

// A full reset, because the rows may be scattered and one begin/end removal covers only a single
// unbroken range.
void LexiconModel::removeEntries(const QList<int>& rows)
{
    if (rows.isEmpty())
        return;
    beginResetModel();
    m_lexicon.remove(QList<qsizetype>(rows.begin(), rows.end()));
    endResetModel();
}

int LexiconModel::mergeEntries(const QList<LexiconEntry>& entries)
{
    // Entries are the same one when all but the spoken text agree.
    const auto key = [](const LexiconEntry& entry) {
        LexiconEntry same = entry;
        same.sSpoken.clear();
        return QString::fromUtf8(Lexicon::entryLine(same));
    };
    // Row of each key; where two present entries share a key, the later row is the one updated.
    QHash<QString, qsizetype> rows;
    for (qsizetype i = 0; i < m_lexicon.count(); ++i)
        rows.insert(key(m_lexicon.entry(i)), i);
    int iNew = 0;
    beginResetModel();
    for (const LexiconEntry& entry : entries) {
        const auto it = rows.constFind(key(entry));
        if (it != rows.constEnd()) {
            m_lexicon.setEntry(*it, entry);
        } else {
            m_lexicon.append(entry);
            // Recorded at once, so a repeat within the import updates the new row. With 3 entries
            // here, importing one new entry twice puts it in row 3, overwrites row 3, and returns
            // 1.
            rows.insert(key(entry), m_lexicon.count() - 1);
            ++iNew;
        }
    }
    endResetModel();
    return iNew;
}
