#pragma once

#include "Lexicon.h"

#include <QDialog>

class clsSpeech;
class LexiconModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

// The modal Pronunciation dialog: the lexicon's entries in a table edited in place, with a
// filter, Add, Remove, Say it, Import and Export. OK writes the lexicon file and hands the
// entries to the speech engine; Cancel changes nothing.
class frmPronunciation : public QDialog
{
    Q_OBJECT

public:
    explicit frmPronunciation(QWidget* parent = nullptr);
    ~frmPronunciation() override;

    void setSpeechEngine(clsSpeech* New_Speech) { m_oSpeech = New_Speech; }
    // Reads the lexicon file (Lexicon::defaultPath() unless set) into the table; a file that
    // cannot be read is reported, and OK then refuses to replace it.
    void LoadLexicon(const QString& sPath = QString());
    const Lexicon& EditedLexicon() const;

private:
    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdSay_Click();
    void cmdImport_Click();
    void cmdExport_Click();
    void cmdOK_Click();
    void txtFilter_Change(const QString& sText);
    void showMessage(const QString& sText, bool bError);
    void updateButtons();
    // The selected rows of the model, ascending.
    QList<int> selectedRows() const;

    clsSpeech* m_oSpeech = nullptr;
    QString m_sPath;
    LexiconModel* m_pModel = nullptr;
    QSortFilterProxyModel* m_pFilter = nullptr;

    QLineEdit* txtFilter = nullptr;
    QTableView* grdEntries = nullptr;
    QLabel* lblProblems = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdRemove = nullptr;
    QPushButton* cmdSay = nullptr;
    QPushButton* cmdImport = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
};
