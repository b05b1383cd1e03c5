#include "frmDocument.h"

#include "App.h"
#include "DocumentImport.h"
#include "DocumentSource.h"
#include "TextFile.h"
#include "Twips.h"
#include "modPrompt.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>

namespace {

// Lines wrap this far before the editor's right edge (1/1440 inch).
constexpr int kRightMarginTwips = 400;

// The editor is given a large text in parts of this many characters.
constexpr qsizetype kTextPart = 4 << 20;
// Loading a file of this size takes long enough to show its progress.
constexpr qint64 kProgressFromBytes = 4 << 20;
// The share of the progress that reading the file takes; the editor's layout takes the rest.
constexpr qint64 kReadPermille = 100;

// The editor with its viewport margins reachable, which is how the wrap margin is set.
class DocumentEditor : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;
    void setRightMargin(int iPixels) { setViewportMargins(0, 0, iPixels, 0); }
};

} // namespace

frmDocument::frmDocument(QWidget* parent) : QMdiSubWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(
        QIcon::fromTheme(QStringLiteral("text-x-generic"), style()->standardIcon(QStyle::SP_FileIcon)));

    rtfDocument = new DocumentEditor(this);
    rtfDocument->setObjectName(QStringLiteral("rtfDocument"));
    rtfDocument->setFrameShape(QFrame::NoFrame);
    // The wrap margin beside the text is part of the editor's own area: paint it like the text.
    rtfDocument->setBackgroundRole(QPalette::Base);
    rtfDocument->setAutoFillBackground(true);
    // The spoken word stays marked while the user works in another window.
    QPalette palette = rtfDocument->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    rtfDocument->setPalette(palette);
    setWidget(rtfDocument);
    rtfDocument->setMinimumWidth(rtfDocument->verticalScrollBar()->sizeHint().width() + minimumTextWidth());
    rtfDocument->installEventFilter(this);
    connect(rtfDocument, &QPlainTextEdit::textChanged, this, &frmDocument::rtfDocument_Change);

    setWindowTitle(QStringLiteral("Document"));
    ClearDocument();
}

frmDocument::~frmDocument() = default;

void frmDocument::ClearDocument()
{
    setTextUnmarked(QString());
    m_sFileName.clear();
    m_bModified = false;
    m_oCodec = TextFileCodec();
}

bool frmDocument::LoadFile(const QString& sFileName)
{
    ImportControl control;
    // Only a large text file takes long enough here to show how far it is.
    if (!DocumentImport::isImportable(sFileName)) {
        control.progress = [this](qint64 iDone, qint64 iTotal) {
            if (iTotal >= kProgressFromBytes)
                emit LoadProgress(int(iDone * kReadPermille / iTotal));
        };
    }
    DocumentSource::Result result = DocumentSource::read(sFileName, control);
    if (!result.ok()) {
        reportFileError(tr("Cannot open \"%1\":\n%2"), sFileName, result.sReason);
        return false;
    }
    LoadText(sFileName, std::move(result));
    return true;
}

// A PDF, EPUB or other document becomes its text: a new, unsaved text beside the source, which
// only a Save under a name the user chooses writes anywhere.
void frmDocument::LoadText(const QString& sFileName, DocumentSource::Result&& result)
{
    const bool bReport = result.sText.size() >= kProgressFromBytes;
    if (bReport)
        loadTextReporting(std::exchange(result.sText, QString()));
    else
        setTextUnmarked(std::exchange(result.sText, QString()));
    m_oCodec = result.codec;
    if (result.bImported) {
        m_sFileName.clear();
        m_bModified = true;
        SetCaption(result.sTitle);
    } else {
        m_sFileName = sFileName;
        m_bModified = false;
        SetCaption(m_sFileName);
    }
}

bool frmDocument::SaveFile(const QString& sFileName)
{
    const QString sTarget = sFileName.isEmpty() ? m_sFileName : sFileName;
    // The codec may turn to UTF-8 for a character the file's code page lacks: kept only once saved.
    TextFileCodec codec = m_oCodec;
    const QByteArray bytes = codec.encode(Text());

    QString sReason;
    if (!TextFile::save(sTarget, bytes, sReason)) {
        reportFileError(tr("Cannot save \"%1\":\n%2"), sTarget, sReason);
        return false;
    }

    m_sFileName = sTarget;
    m_oCodec = codec;
    m_bModified = false;
    SetCaption(m_sFileName);
    return true;
}

void frmDocument::SetCaption(const QString& sCaption)
{
    // Documents are told apart by their captions, and a never-saved one is recorded under a name
    // made from it: no two open documents share one. A number goes before the extension of a
    // name the document has not been saved under, so that the names made from it differ too.
    QStringList asTaken;
    if (QMdiArea* area = mdiArea()) {
        const auto windows = area->subWindowList();
        for (const QMdiSubWindow* window : windows) {
            QString sOther = window->windowTitle();
            if (window != this && qobject_cast<const frmDocument*>(window)) {
                if (sOther.endsWith(u'*'))
                    sOther.chop(1);
                asTaken << sOther;
            }
        }
    }
    QString sUnique = sCaption;
    const QString sSuffix = QFileInfo(sCaption).suffix();
    for (int i = 2; asTaken.contains(sUnique); ++i) {
        const QString sNumber = QStringLiteral(" (%1)").arg(i);
        sUnique = !m_sFileName.isEmpty() || sSuffix.isEmpty()
                      ? sCaption + sNumber
                      : sCaption.left(sCaption.size() - sSuffix.size() - 1) + sNumber + u'.' + sSuffix;
    }
    setWindowTitle(m_bModified ? sUnique + u'*' : sUnique);
}

bool frmDocument::IsModified() const
{
    return m_bModified;
}

bool frmDocument::IsEmpty() const
{
    return !rtfDocument->document()->isEmpty();
}

QString frmDocument::DefaultFileName() const
{
    QString sName = windowTitle();
    // Only blanks (code 32) count here, not tabs or other white space.
    qsizetype iFirst = 0;
    qsizetype iLast = sName.size();
    while (iFirst < iLast && sName.at(iFirst) == u' ')
        ++iFirst;
    while (iLast > iFirst && sName.at(iLast - 1) == u' ')
        --iLast;
    sName = sName.mid(iFirst, iLast - iFirst);
    if (sName.endsWith(u'*'))
        sName.chop(1);
    sName.remove(u' ');
    return sName;
}

QString frmDocument::FileName() const
{
    return m_sFileName;
}

QString frmDocument::SafeFileName() const
{
    return m_sFileName.isEmpty() ? DefaultFileName() : m_sFileName;
}

bool frmDocument::CanCut() const
{
    return rtfDocument->textCursor().hasSelection();
}

QString frmDocument::SelectedText() const
{
    QString sText = rtfDocument->textCursor().selectedText();
    sText.replace(QChar::ParagraphSeparator, u'\n');
    return sText;
}

void frmDocument::CopyToClipboard()
{
    QGuiApplication::clipboard()->setText(SelectedText());
}

void frmDocument::CutToClipboard()
{
    CopyToClipboard();
    QTextCursor cursor = rtfDocument->textCursor();
    cursor.removeSelectedText();
    rtfDocument->setTextCursor(cursor);
}

bool frmDocument::CanPaste() const
{
    const QMimeData* pData = QGuiApplication::clipboard()->mimeData();
    return pData && pData->hasText();
}

void frmDocument::PasteFromClipboard()
{
    QTextCursor cursor = rtfDocument->textCursor();
    const QString sText = QGuiApplication::clipboard()->text();
    if (sText.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(sText);
    rtfDocument->setTextCursor(cursor);
    rtfDocument->ensureCursorVisible();
}

bool frmDocument::CanUndo() const
{
    return rtfDocument->document()->isUndoAvailable();
}

void frmDocument::UndoEdit()
{
    rtfDocument->undo();
}

QString frmDocument::Text() const
{
    // The raw text keeps no-break spaces and line separators that toPlainText() would rewrite;
    // each block separator is one character, so positions stay those of the editor.
    QString sText = rtfDocument->document()->toRawText();
    sText.replace(QChar::ParagraphSeparator, u'\n');
    return sText;
}

void frmDocument::HighlightWord(qint32 lPosition, qint32 lLength)
{
    QTextDocument* pDocument = rtfDocument->document();
    const qint64 iEnd = pDocument->characterCount() - 1; // the length of Text()
    const qint64 iStart = std::clamp<qint64>(lPosition, 0, iEnd);
    const qint64 iStop = std::clamp<qint64>(iStart + lLength, iStart, iEnd);
    QTextCursor cursor(pDocument);
    cursor.setPosition(int(iStart));
    cursor.setPosition(int(iStop), QTextCursor::KeepAnchor);
    rtfDocument->setTextCursor(cursor);
    rtfDocument->ensureCursorVisible();
}

bool frmDocument::QueryUnload()
{
    if (!m_bModified)
        return true;
    const QString sCaption = windowTitle();
    Prompt::MessageRequest request;
    request.parent = this;
    request.text = sCaption.left(sCaption.size() - 1) + QStringLiteral(" has been modified.") +
                   QStringLiteral("\r\n") + QStringLiteral("Are you sure you want to close this window ?");
    request.title = App::Title();
    request.icon = QMessageBox::NoIcon;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::Yes;
    return Prompt::message(request) == QMessageBox::Yes;
}

void frmDocument::Unload()
{
    m_bUnloading = true;
    close();
}

void frmDocument::closeEvent(QCloseEvent* event)
{
    // Asked before the base class closes the editor, so that a refusal leaves everything as it was.
    if (!m_bUnloading && !QueryUnload()) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
    if (!event->isAccepted())
        m_bUnloading = false;
}

void frmDocument::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    if (isMinimized())
        return;
    applyRightMargin();
}

bool frmDocument::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == rtfDocument &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* pKey = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim the keys handled below, so that no shortcut elsewhere takes them first.
            const QKeyCombination combination = pKey->keyCombination();
            const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
            const int iKey = combination.key();
            if ((modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                              Qt::MetaModifier)) == Qt::ControlModifier &&
                (iKey == Qt::Key_C || iKey == Qt::Key_X || iKey == Qt::Key_V || iKey == Qt::Key_Z)) {
                event->accept();
                return true;
            }
        } else if (rtfDocument_KeyDown(pKey->key(), pKey->modifiers())) {
            return true;
        }
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void frmDocument::rtfDocument_Change()
{
    if (m_bLoading || m_bModified)
        return;
    m_bModified = true;
    // A literal "*": Qt's "[*]" placeholder is not used, so the mark shows whatever the caption.
    setWindowTitle(windowTitle() + u'*');
}

// True when the key was handled here; the editor then never sees it, so Ctrl+V always pastes
// plain text.
bool frmDocument::rtfDocument_KeyDown(int iKeyCode, Qt::KeyboardModifiers modifiers)
{
    if ((modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) !=
        Qt::ControlModifier)
        return false;
    switch (iKeyCode) {
    case Qt::Key_C:
        CopyToClipboard();
        return true;
    case Qt::Key_X:
        CutToClipboard();
        return true;
    case Qt::Key_V:
        PasteFromClipboard();
        return true;
    case Qt::Key_Z:
        UndoEdit();
        return true;
    default:
        return false;
    }
}

// As setTextUnmarked, in parts, reporting the progress between them: the editor lays out each
// part as it comes, which is most of a large file's loading time.
void frmDocument::loadTextReporting(QString sText)
{
    const QScopedValueRollback<bool> loading(m_bLoading, true);
    rtfDocument->setPlainText(QString());
    QTextDocument* pDocument = rtfDocument->document();
    pDocument->setUndoRedoEnabled(false);
    QTextCursor cursor(pDocument);
    const qsizetype iSize = sText.size();
    for (qsizetype iDone = 0; iDone < iSize;) {
        const qsizetype iPart = qMin<qsizetype>(kTextPart, iSize - iDone);
        cursor.insertText(QStringView(sText).sliced(iDone, iPart).toString());
        iDone += iPart;
        emit LoadProgress(int(kReadPermille + iDone * (1000 - kReadPermille) / iSize));
    }
    sText = QString();
    pDocument->setUndoRedoEnabled(true);
    pDocument->setModified(false);
    rtfDocument->setTextCursor(QTextCursor(pDocument));
}

void frmDocument::setTextUnmarked(const QString& sText)
{
    // Replacing the whole text is no edit of the user's: it neither marks the caption nor can be undone.
    const QScopedValueRollback<bool> loading(m_bLoading, true);
    rtfDocument->setPlainText(sText);
}

// The text area must never be squeezed to nothing beside the vertical scroll bar: at width 0 the
// editor stops wrapping, the text fits on one line, the scroll bar hides, the text wraps again
// into many lines, the scroll bar shows, and so on for ever in posted events (a tiled window a
// few dozen pixels wide froze the program so). So the margin yields first, and the editor is
// never narrower than a scroll bar and one character.
int frmDocument::minimumTextWidth() const
{
    return qMax(1, rtfDocument->fontMetrics().averageCharWidth());
}

void frmDocument::applyRightMargin()
{
    const int iMargin = Twips::toPixelsX(rtfDocument, kRightMarginTwips);
    const int iRoom = rtfDocument->width() - rtfDocument->verticalScrollBar()->sizeHint().width() -
                      minimumTextWidth();
    static_cast<DocumentEditor*>(rtfDocument)->setRightMargin(std::clamp(iRoom, 0, iMargin));
}

void frmDocument::reportFileError(const QString& sFormat, const QString& sFileName, const QString& sReason)
{
    Prompt::MessageRequest request;
    request.parent = this;
    request.text = sFormat.arg(sFileName, sReason);
    request.title = App::Title();
    request.icon = QMessageBox::Warning;
    request.buttons = QMessageBox::Ok;
    request.defaultButton = QMessageBox::Ok;
    Prompt::message(request);
}
