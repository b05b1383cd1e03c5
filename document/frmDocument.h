#pragma once

#include "DocumentSource.h"
#include "TextFileCodec.h"

#include <QMdiSubWindow>
#include <QString>

class QPlainTextEdit;

// One open text document: a child window of the main window's MDI area holding the text, the
// file it came from, and whether it changed since. Positions are 0-based UTF-16 indices of Text().
class frmDocument : public QMdiSubWindow
{
    Q_OBJECT

public:
    explicit frmDocument(QWidget* parent = nullptr);
    ~frmDocument() override;

    void ClearDocument();
    // A document of a kind DocumentImport reads (PDF, EPUB, ...) loads as its text, unsaved.
    // Both report a failure to the user themselves (a message box captioned with the program's
    // title) and return false; nothing about the document changes then.
    bool LoadFile(const QString& sFileName);
    bool SaveFile(const QString& sFileName = QString());
    // Takes the text of sFileName read elsewhere (DocumentSource::read succeeded): as LoadFile
    // would have loaded it.
    void LoadText(const QString& sFileName, DocumentSource::Result&& result);

    // Captions the window sCaption, numbered where another open document has that caption
    // already; marked when the document has unsaved changes.
    void SetCaption(const QString& sCaption);

    bool IsModified() const;
    bool IsEmpty() const; // True when the document holds text (sic): the Open command relies on it
    QString DefaultFileName() const;
    QString FileName() const;
    QString SafeFileName() const;
    bool CanCut() const;
    QString SelectedText() const;
    void CopyToClipboard();
    void CutToClipboard();
    bool CanPaste() const;
    void PasteFromClipboard();
    bool CanUndo() const;
    void UndoEdit();
    QString Text() const;
    void HighlightWord(qint32 lPosition, qint32 lLength = 0);

    // Asks the close question when the document is modified; true when it may close.
    bool QueryUnload();
    // Closes the window without asking again (the main window asked every document first).
    void Unload();

    QPlainTextEdit* editor() const { return rtfDocument; }

signals:
    // While LoadFile reads a large file: how far it is, in thousandths.
    void LoadProgress(int iPermille);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rtfDocument_Change();
    bool rtfDocument_KeyDown(int iKeyCode, Qt::KeyboardModifiers modifiers);
    void setTextUnmarked(const QString& sText);
    void loadTextReporting(QString sText);
    int minimumTextWidth() const;
    void applyRightMargin();
    void reportFileError(const QString& sFormat, const QString& sFileName, const QString& sReason);

    QPlainTextEdit* rtfDocument = nullptr;
    QString m_sFileName;
    bool m_bModified = false;
    bool m_bUnloading = false;
    bool m_bLoading = false;
    TextFileCodec m_oCodec; // how the file's text was stored, so that saving gives the same bytes back
};
