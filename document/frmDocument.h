#pragma once

#include "DocumentSource.h"
#include "TextFileCodec.h"

#include <QMdiSubWindow>
#include <QString>
#include <QTextCursor>

#include <memory>
#include <vector>

class QPlainTextEdit;
class QTextDocument;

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
    // Given psReason, a failure is not reported but its reason put there.
    bool LoadFile(const QString& sFileName, QString* psReason = nullptr);
    bool SaveFile(const QString& sFileName = QString());
    // Takes the text of sFileName read elsewhere (DocumentSource::read succeeded): as LoadFile
    // would have loaded it.
    void LoadText(const QString& sFileName, DocumentSource::Result&& result);
    // The same once a DocumentLoad has laid the text of sFileName into this window's own document.
    void TakeLoaded(const QString& sFileName, const DocumentSource::Result& result);
    // While a long open lays its text into this window, off screen, its editor paints nothing.
    void SetFilling(bool bFilling) { m_bFilling = bFilling; }
    // While its window moves among the others, the editor keeps its lines as they are wrapped;
    // on release they are wrapped again only if the width they need has changed.
    void HoldWrap(bool bHold);

    // Captions the window sCaption, numbered where another open document has that caption
    // already; marked when the document has unsaved changes.
    void SetCaption(const QString& sCaption);

    bool IsModified() const;
    bool IsEmpty() const; // True when the document holds text (sic): the Open command relies on it
    QString DefaultFileName() const;
    QString FileName() const;
    QString SafeFileName() const;
    // The document whose text this unsaved document holds (a PDF, EPUB, ...), or empty.
    QString ImportedFrom() const { return m_sImportedFrom; }
    bool CanCut() const;
    QString SelectedText() const;
    void CopyToClipboard();
    void CutToClipboard();
    bool CanPaste() const;
    void PasteFromClipboard();
    bool CanUndo() const;
    void UndoEdit();
    QString Text() const;
    // Where the headings of an imported document start in Text() now: they move with the user's
    // edits, and one whose line was taken out is gone. None for a plain text file.
    TextHeadings Headings() const;
    void HighlightWord(qint32 lPosition, qint32 lLength = 0);
    // While the document is read aloud, HighlightWord's selection is the program's: the user's
    // input first gives it back to the caret the user last placed.
    void SetReading(bool bReading);

    // Whether HighlightWord keeps the highlighted word in view. The user's own scrolling or caret
    // move lets it go (the view stays where they put it); Follow, or the word coming into view
    // again, takes it up once more.
    bool IsFollowing() const { return m_bFollowing; }
    void Follow();
    // The text's size, in steps of one point from the standard font's.
    void setZoom(int iSteps);
    int Zoom() const { return m_iZoom; }

    // Asks the close question when the document is modified; true when it may close.
    bool QueryUnload();
    // Closes the window without asking again (the main window asked every document first).
    void Unload();

    QPlainTextEdit* editor() const { return rtfDocument; }

signals:
    // Ctrl and the mouse wheel over the text: iSteps up (positive) or down.
    void ZoomRequested(int iSteps);
    // While LoadFile reads a large file: how far it is, in thousandths.
    void LoadProgress(int iPermille);
    // The text changed, by any means (typing, pasting, undoing, loading).
    void TextChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rtfDocument_Change();
    bool rtfDocument_KeyDown(int iKeyCode, Qt::KeyboardModifiers modifiers);
    void setTextUnmarked(const QString& sText);
    void takeOrigin(const QString& sFileName, const DocumentSource::Result& result);
    int minimumTextWidth() const;
    void applyRightMargin();
    void applyHighlightColours();
    void letGo();
    void reportFileError(const QString& sFormat, const QString& sFileName, const QString& sReason);
    // The highlight (a selection made by HighlightWord) is the program's, not the user's: before
    // the user's input may change the text, it gives way to the caret the user last placed.
    bool highlightShown() const;
    void dropHighlight();

    QPlainTextEdit* rtfDocument = nullptr;
    QString m_sFileName;
    QString m_sImportedFrom;
    bool m_bModified = false;
    bool m_bUnloading = false;
    bool m_bLoading = false;
    bool m_bFilling = false;
    bool m_bFollowing = true;
    int m_iZoom = 0;
    int m_iWheelAngle = 0; // Ctrl+wheel turns not yet a whole step
    TextFileCodec m_oCodec; // how the file's text was stored, so that saving gives the same bytes back
    QTextCursor m_highlight; // the selection HighlightWord made; null when it made none
    QTextCursor m_userCaret; // the caret the user had when the highlight took the selection over
    bool m_bMenuOpen = false; // the editor's context menu is open: its items act on the caret
    bool m_bReading = false;
    struct TrackedHeading
    {
        QTextCursor cursor; // moves with the text around it
        QString sTitle;
        int iLevel = 1;
    };
    std::vector<TrackedHeading> m_headings;
};
