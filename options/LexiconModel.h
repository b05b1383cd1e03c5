#pragma once

#include "Lexicon.h"

#include <QAbstractTableModel>

// The entries of a pronunciation lexicon as a table to edit in place: written and spoken text,
// the three matching options as check boxes, and the language. A change that would make an
// entry unusable (an invalid regular expression, a tab in a text) is refused and told through
// refused(); an empty written text is allowed while a new entry is being typed.
class LexiconModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ColWritten, ColSpoken, ColWholeWord, ColMatchCase, ColRegex, ColLanguage, ColumnCount };

    explicit LexiconModel(QObject* parent = nullptr);

    void setLexicon(const Lexicon& lexicon);
    const Lexicon& lexicon() const { return m_lexicon; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Appends an entry and gives its row.
    int appendEntry(const LexiconEntry& entry);
    void removeEntries(const QList<int>& rows);
    // Imported entries: one with the same written text and options as an entry here gives it its
    // spoken text; the others are appended. Gives how many were new.
    int mergeEntries(const QList<LexiconEntry>& entries);

signals:
    void refused(const QString& sReason);

private:
    Lexicon m_lexicon;
};
