#include "frmDocument.h"

#include "App.h"
#include "DocumentImport.h"
#include "DocumentLoad.h"
#include "DocumentSource.h"
#include "TextFile.h"
#include "Twips.h"
#include "modPrompt.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMdiArea>
#include <QMouseEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

// Lines wrap this far before the editor's right edge (1/1440 inch).
constexpr int kRightMarginTwips = 400;

// Loading a file of this size takes long enough to show its progress.
constexpr qint64 kProgressFromBytes = 4 << 20;
// The share of the progress that reading the file takes; the editor's layout takes the rest.
constexpr qint64 kReadPermille = 100;

// The editor with its viewport margins reachable, which is how the wrap margin is set. It tells
// its document before text comes in by any way (paste, drop, middle click) and while its context
// menu is open, so that none of them acts on the highlight.
class DocumentEditor : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;
    void setRightMargin(int iPixels) { setViewportMargins(0, 0, iPixels, 0); }

    // While held, sizes come and go without new wrapping; on release the lines are wrapped again
    // only if the width they need differs from the one they have.
    void holdWrap(bool bHold)
    {
        m_bHoldWrap = bHold;
        if (!bHold && m_iWrapWidth != viewport()->width())
            wrapAgain();
    }

    std::function<void()> beforeInsert;
    std::function<void(bool)> menuOpen;
    // Called when the user's key or mouse moved the caret.
    std::function<void()> caretMovedByUser;

protected:
    // QPlainTextEdit wraps every line again on any resize that changes the width or carries no old
    // size (as held-back ones do), and that gives each line of a long text a layout of its own to
    // keep. Lines already wrapped at the viewport's width need only the scroll bars adjusted.
    void resizeEvent(QResizeEvent* event) override
    {
        if (!m_bHoldWrap && m_iWrapWidth != viewport()->width()) {
            wrapAgain();
            return;
        }
        QResizeEvent sameWidth(event->size(), QSize(event->size().width(), event->oldSize().height()));
        QPlainTextEdit::resizeEvent(&sameWidth);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        if (beforeInsert)
            beforeInsert();
        QPlainTextEdit::insertFromMimeData(source);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (menuOpen)
            menuOpen(true);
        QPlainTextEdit::contextMenuEvent(event);
        if (menuOpen)
            menuOpen(false);
    }
    void keyPressEvent(QKeyEvent* event) override { watchCaret([&] { QPlainTextEdit::keyPressEvent(event); }); }
    void mousePressEvent(QMouseEvent* event) override
    {
        watchCaret([&] { QPlainTextEdit::mousePressEvent(event); });
    }

private:
    void wrapAgain()
    {
        m_iWrapWidth = viewport()->width();
        QResizeEvent resize(size(), QSize());
        QPlainTextEdit::resizeEvent(&resize);
    }

    // The viewport width the lines were last wrapped at.
    int m_iWrapWidth = -1;
    bool m_bHoldWrap = false;

    template <typename F>
    void watchCaret(F handle)
    {
        const QTextCursor before = textCursor();
        handle();
        const QTextCursor after = textCursor();
        if (caretMovedByUser && (after.position() != before.position() || after.anchor() != before.anchor()))
            caretMovedByUser();
    }
};

} // namespace

frmDocument::frmDocument(QWidget* parent) : QMdiSubWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(
        QIcon::fromTheme(QStringLiteral("text-x-generic"), style()->standardIcon(QStyle::SP_FileIcon)));

    auto* editor = new DocumentEditor(this);
    editor->beforeInsert = [this] { dropHighlight(); };
    editor->menuOpen = [this](bool bOpen) {
        if (bOpen)
            dropHighlight();
        m_bMenuOpen = bOpen;
    };
    rtfDocument = editor;
    rtfDocument->setObjectName(QStringLiteral("rtfDocument"));
    rtfDocument->setFrameShape(QFrame::NoFrame);
    // The wrap margin beside the text is part of the editor's own area: paint it like the text.
    rtfDocument->setBackgroundRole(QPalette::Base);
    rtfDocument->setAutoFillBackground(true);
    applyHighlightColours();
    setWidget(rtfDocument);
    rtfDocument->setMinimumWidth(rtfDocument->verticalScrollBar()->sizeHint().width() + minimumTextWidth());
    rtfDocument->installEventFilter(this);
    rtfDocument->viewport()->installEventFilter(this);
    connect(rtfDocument, &QPlainTextEdit::textChanged, this, &frmDocument::rtfDocument_Change);
    // Only the user's scrolling triggers actions (wheel, keys, bar); a program's setValue does not.
    connect(rtfDocument->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &frmDocument::letGo);
    connect(rtfDocument->horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, &frmDocument::letGo);
    static_cast<DocumentEditor*>(rtfDocument)->caretMovedByUser = [this] { letGo(); };

    setWindowTitle(QStringLiteral("Document"));
    ClearDocument();
}

frmDocument::~frmDocument() = default;

void frmDocument::ClearDocument()
{
    setTextUnmarked(QString());
    m_sFileName.clear();
    m_sImportedFrom.clear();
    m_bModified = false;
    m_oCodec = TextFileCodec();
    m_headings.clear();
}

TextHeadings frmDocument::Headings() const
{
    TextHeadings headings;
    for (const TrackedHeading& heading : m_headings) {
        // A heading whose line was taken out has its cursor moved to where the text joins.
        if (heading.cursor.isNull() || !heading.cursor.atBlockStart())
            continue;
        const qsizetype iPosition = heading.cursor.position();
        if (!headings.isEmpty() && headings.back().iPosition >= iPosition)
            continue;
        headings.append({iPosition, heading.sTitle, heading.iLevel});
    }
    return headings;
}

bool frmDocument::LoadFile(const QString& sFileName, QString* psReason)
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
        if (psReason)
            *psReason = result.sReason;
        else
            reportFileError(tr("Cannot open \"%1\":\n%2"), sFileName, result.sReason);
        return false;
    }
    LoadText(sFileName, std::move(result));
    return true;
}

void frmDocument::LoadText(const QString& sFileName, DocumentSource::Result&& result)
{
    if (result.sText.size() >= kProgressFromBytes) {
        // Laid into the editor's own document part by part, reporting between parts. The editor
        // lays out only the lines it shows; a document given to it whole (setDocument) would be
        // laid out line by line at once, which for a large file costs more than its text.
        setTextUnmarked(QString());
        const QScopedValueRollback<bool> loading(m_bLoading, true);
        // The scroll bar that the text will need narrows the editor now, while that is cheap: it
        // would otherwise appear only after the load, and the narrower editor lay out every line.
        const Qt::ScrollBarPolicy ePolicy = rtfDocument->verticalScrollBarPolicy();
        rtfDocument->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        DocumentLoad::fill(rtfDocument->document(), std::exchange(result.sText, QString()), {},
                           [this](qint64 iDone, qint64 iTotal) {
                               emit LoadProgress(int(kReadPermille + iDone * (1000 - kReadPermille) / iTotal));
                           });
        rtfDocument->setVerticalScrollBarPolicy(ePolicy);
        TakeLoaded(sFileName, result);
        return;
    }
    setTextUnmarked(std::exchange(result.sText, QString()));
    takeOrigin(sFileName, result);
}

void frmDocument::TakeLoaded(const QString& sFileName, const DocumentSource::Result& result)
{
    rtfDocument->setTextCursor(QTextCursor(rtfDocument->document()));
    takeOrigin(sFileName, result);
}

// A PDF, EPUB or other document becomes its text: a new, unsaved text beside the source, which
// only a Save under a name the user chooses writes anywhere.
void frmDocument::takeOrigin(const QString& sFileName, const DocumentSource::Result& result)
{
    m_oCodec = result.codec;
    m_sImportedFrom = result.bImported ? sFileName : QString();
    m_headings.clear();
    QTextDocument* pText = rtfDocument->document();
    const int iEnd = pText->characterCount() - 1;
    for (const TextHeading& heading : result.headings) {
        if (heading.iPosition < 0 || heading.iPosition >= iEnd)
            continue;
        QTextCursor cursor(pText);
        cursor.setPosition(int(heading.iPosition));
        m_headings.push_back({cursor, heading.sTitle, heading.iLevel});
    }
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
    m_sImportedFrom.clear();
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
    // An imported document's caption holds its source's folder, whose blanks are part of a path
    // that exists: they stay, and only the name loses its blanks.
    const qsizetype iName = sName.lastIndexOf(u'/') + 1;
    return sName.left(iName) + sName.mid(iName).remove(u' ');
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
    dropHighlight();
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
    dropHighlight();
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
    dropHighlight();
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
    // The context menu's items act on the selection when chosen: the highlight waits.
    if (m_bMenuOpen && m_bReading)
        return;
    QTextCursor cursor(pDocument);
    cursor.setPosition(int(iStart));
    cursor.setPosition(int(iStop), QTextCursor::KeepAnchor);
    if (!highlightShown()) {
        m_userCaret = rtfDocument->textCursor();
        m_userCaret.clearSelection();
    }
    QScrollBar* vertical = rtfDocument->verticalScrollBar();
    QScrollBar* horizontal = rtfDocument->horizontalScrollBar();
    const int iTop = vertical->value();
    const int iLeft = horizontal->value();
    rtfDocument->setTextCursor(cursor);
    m_highlight = cursor.hasSelection() ? cursor : QTextCursor();
    if (m_bFollowing) {
        rtfDocument->ensureCursorVisible();
        return;
    }
    // Let go: the view stays where the user put it, until the word read shows in it again.
    vertical->setValue(iTop);
    horizontal->setValue(iLeft);
    if (rtfDocument->viewport()->rect().contains(rtfDocument->cursorRect(cursor)))
        m_bFollowing = true;
}

void frmDocument::Follow()
{
    m_bFollowing = true;
    rtfDocument->ensureCursorVisible();
}

void frmDocument::SetReading(bool bReading)
{
    m_bReading = bReading;
    if (!bReading)
        m_highlight = QTextCursor();
}

bool frmDocument::highlightShown() const
{
    return m_bReading && !m_highlight.isNull() && rtfDocument->textCursor() == m_highlight;
}

void frmDocument::dropHighlight()
{
    if (highlightShown()) {
        QTextCursor caret = m_userCaret;
        caret.clearSelection();
        rtfDocument->setTextCursor(caret);
    }
    m_highlight = QTextCursor();
}

void frmDocument::changeEvent(QEvent* event)
{
    QMdiSubWindow::changeEvent(event);
    // The desktop's theme changed: its selection colours with it.
    if (event->type() == QEvent::PaletteChange && rtfDocument)
        applyHighlightColours();
}

void frmDocument::letGo()
{
    m_bFollowing = false;
}

void frmDocument::setZoom(int iSteps)
{
    // Between 6 points and eight times the standard size: the text stays a text.
    const qreal dBase = QApplication::font(rtfDocument).pointSizeF();
    const int iMin = int(6 - dBase);
    const int iMax = int(dBase * 7);
    iSteps = std::clamp(iSteps, std::min(iMin, 0), iMax);
    if (iSteps == m_iZoom)
        return;
    m_iZoom = iSteps;
    QFont font = rtfDocument->font();
    font.setPointSizeF(dBase + iSteps);
    rtfDocument->setFont(font);
    applyRightMargin();
}

// The highlight is the selection: in the theme's own selection colours (a dark or high-contrast
// theme chooses them to be readable), also while the window is not active, and with text that
// stands out from it whatever the theme.
void frmDocument::applyHighlightColours()
{
    QPalette palette = this->palette();
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
    auto luminance = [](const QColor& c) {
        auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    auto contrast = [&](const QColor& a, const QColor& b) {
        const qreal la = luminance(a);
        const qreal lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // 4.5 to 1: the least that normal text needs to be read comfortably.
    if (contrast(highlight, text) < 4.5)
        text = contrast(highlight, Qt::black) >= contrast(highlight, Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, text);
    }
    rtfDocument->setPalette(palette);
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
    // A paint lays out the lines at the top, where each part of a long open goes in: with the
    // document's widest line known only by its number, which those parts shift, a line laid out
    // there could make the editor measure every line (an empty layout for each, kept).
    if (m_bFilling && watched == rtfDocument->viewport() && event->type() == QEvent::Paint)
        return true;
    if (watched == rtfDocument->viewport() && event->type() == QEvent::Wheel) {
        auto* pWheel = static_cast<QWheelEvent*>(event);
        if (pWheel->modifiers() == Qt::ControlModifier) {
            // One step per notch (120); a smooth wheel's small turns add up to one.
            m_iWheelAngle += pWheel->angleDelta().y();
            const int iSteps = m_iWheelAngle / 120;
            m_iWheelAngle -= iSteps * 120;
            if (iSteps != 0)
                emit ZoomRequested(iSteps);
            return true;
        }
    }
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
        } else {
            // A key acts at the caret, never on the highlight; copying it is harmless.
            const int iKey = pKey->key();
            const bool bModifierOnly = iKey == Qt::Key_Shift || iKey == Qt::Key_Control || iKey == Qt::Key_Alt ||
                                       iKey == Qt::Key_Meta || iKey == Qt::Key_AltGr;
            if (!bModifierOnly && !pKey->matches(QKeySequence::Copy))
                dropHighlight();
            if (rtfDocument_KeyDown(pKey->key(), pKey->modifiers()))
                return true;
        }
    } else if (watched == rtfDocument && event->type() == QEvent::InputMethod) {
        const auto* pInput = static_cast<QInputMethodEvent*>(event);
        if (!pInput->commitString().isEmpty() || !pInput->preeditString().isEmpty())
            dropHighlight();
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void frmDocument::rtfDocument_Change()
{
    emit TextChanged();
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

void frmDocument::HoldWrap(bool bHold)
{
    static_cast<DocumentEditor*>(rtfDocument)->holdWrap(bHold);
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
