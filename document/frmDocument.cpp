#include "frmDocument.h"

#include <QCloseEvent>
#include <QPlainTextEdit>

frmDocument::frmDocument(QWidget* parent) : QMdiSubWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    rtfDocument = new QPlainTextEdit(this);
    setWidget(rtfDocument);
    setWindowTitle(QStringLiteral("Document"));
}
frmDocument::~frmDocument() = default;
void frmDocument::ClearDocument() {}
bool frmDocument::LoadFile(const QString&) { return false; }
bool frmDocument::SaveFile(const QString&) { return false; }
bool frmDocument::IsModified() const { return m_bModified; }
bool frmDocument::IsEmpty() const { return !rtfDocument->document()->isEmpty(); }
QString frmDocument::DefaultFileName() const { return {}; }
QString frmDocument::FileName() const { return m_sFileName; }
QString frmDocument::SafeFileName() const { return m_sFileName; }
bool frmDocument::CanCut() const { return false; }
QString frmDocument::SelectedText() const { return {}; }
void frmDocument::CopyToClipboard() {}
void frmDocument::CutToClipboard() {}
bool frmDocument::CanPaste() const { return false; }
void frmDocument::PasteFromClipboard() {}
bool frmDocument::CanUndo() const { return false; }
void frmDocument::UndoEdit() {}
QString frmDocument::Text() const { return rtfDocument->toPlainText(); }
void frmDocument::HighlightWord(qint32, qint32) {}
bool frmDocument::QueryUnload() { return true; }
void frmDocument::Unload() { m_bUnloading = true; close(); }
void frmDocument::closeEvent(QCloseEvent* event) { QMdiSubWindow::closeEvent(event); }
void frmDocument::resizeEvent(QResizeEvent* event) { QMdiSubWindow::resizeEvent(event); }
bool frmDocument::eventFilter(QObject* w, QEvent* e) { return QMdiSubWindow::eventFilter(w, e); }
void frmDocument::rtfDocument_Change() {}
