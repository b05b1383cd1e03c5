// File commands of the main window and its file dialog routines.
#include "frmParlavox.h"
#include "ReadingPlaces.h"

#include "App.h"
#include "DocumentImport.h"
#include "DocumentLoad.h"
#include "frmDocument.h"
#include "modPrompt.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTextDocument>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

const QString kTextFilter = QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
// Open also reads documents as their text.
const QString kOpenFilter =
    QStringLiteral("Text Files (*.txt)|*.txt|") + DocumentImport::filter() + QStringLiteral("|All Files (*.*)|*.*");

// The dialog wants its default suffix without the dot.
QString suffixOf(const QString& sDefaultExt)
{
    return sDefaultExt.startsWith(u'.') ? sDefaultExt.mid(1) : sDefaultExt;
}

// Where the shared dialog starts for a name: a bare name (a never-saved document's) lies in the
// folder of the dialog's last choice, as the user expects of one dialog that remembers its place.
QString dialogStart(const QString& sName, const QString& sFolder)
{
    if (sFolder.isEmpty() || (!sName.isEmpty() && QFileInfo(sName).isAbsolute()))
        return sName;
    return sName.isEmpty() ? sFolder : QDir(sFolder).filePath(sName);
}

// A hand-over of more files than this asks before it opens them.
constexpr qsizetype kAskBeforeOpening = 50;
// The failures of one hand-over named in its message; a count stands for the rest.
constexpr qsizetype kFailuresNamed = 10;

// One file however it is named: through links, with "..", or relative.
QString fileKey(const QString& sFileName)
{
    const QFileInfo info(sFileName);
    const QString sCanonical = info.canonicalFilePath();
    return sCanonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : sCanonical;
}

// A name or reason for a message box: on one line, and elided in the middle past 80 characters.
QString shortened(const QString& sText)
{
    constexpr qsizetype kMax = 80;
    QString sShort = sText;
    if (sText.size() > kMax) {
        // Never half of a surrogate pair at either side of the cut.
        qsizetype iLeft = kMax / 2 - 1;
        qsizetype iRight = kMax / 2 - 1;
        if (sText.at(iLeft - 1).isHighSurrogate())
            --iLeft;
        if (sText.at(sText.size() - iRight).isLowSurrogate())
            --iRight;
        sShort = sText.left(iLeft) + QChar(0x2026) + sText.right(iRight);
    }
    for (QChar& ch : sShort) {
        if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
            ch = QChar::ReplacementCharacter;
    }
    return sShort;
}

} // namespace

void frmParlavox::mnuFile_Click()
{
    QAction* save = MenuItem(QStringLiteral("mnuFileSave"));
    QAction* saveAs = MenuItem(QStringLiteral("mnuFileSaveAs"));
    QAction* close = MenuItem(QStringLiteral("mnuFileClose"));
    const frmDocument* document = ActiveDocument();
    if (!document) {
        save->setEnabled(false);
        saveAs->setEnabled(false);
        close->setEnabled(false);
        return;
    }
    saveAs->setEnabled(true);
    close->setEnabled(true);
    save->setEnabled(!document->FileName().isEmpty() && document->IsModified());
}

void frmParlavox::mnuFileNew_Click()
{
    ++m_lDocumentCount;
    frmDocument* document = createDocument();
    document->setWindowTitle(QStringLiteral("Document ") + QString::number(m_lDocumentCount));
    document->showMaximized();
}

void frmParlavox::mnuFileOpen_Click()
{
    QStringList asFileNames;
    if (AskOpenFiles(asFileNames))
        OpenFiles(asFileNames);
}

void frmParlavox::OpenFiles(const QStringList& asFileNames)
{
    if (asFileNames.isEmpty())
        return;
    if (IsWorking()) {
        // Not into the documents being recorded: they open when the work is over.
        m_asWaitingFiles += asFileNames;
        return;
    }
    OpenFileList(asFileNames, false);
}

void frmParlavox::OpenFileList(const QStringList& asFileNames, bool bHandOver)
{
    m_openRequests.append({asFileNames, 0, 0, bHandOver, {}});
    // A request that comes while files are being opened follows them.
    if (!m_bOpening)
        openNextFile();
}

// Opens the files of the requests in turn. A file read within a moment is taken at once; a longer
// read goes on in its own thread with its progress and Cancel shown, and the next file follows
// when it has been taken.
void frmParlavox::openNextFile()
{
    m_bOpening = true;
    while (!m_openRequests.isEmpty()) {
        OpenRequest& request = m_openRequests.first();
        if (request.iNext < request.asFiles.size()) {
            const QString sFileName = request.asFiles.at(request.iNext++);
            // A name that leads nowhere needs no reading to find out: thousands of them pass at once.
            if (request.bHandOver && !QFileInfo::exists(sFileName)) {
                QFile missing(sFileName);
                if (!missing.open(QIODevice::ReadOnly)) {
                    request.failures << OpenFailure{sFileName, missing.errorString()};
                    continue;
                }
            }
            m_pLoad = std::make_unique<DocumentLoad>(sFileName);
            m_pLoad->start();
            // A file read within a moment opens at once, as part of the command; a longer read goes
            // on while the window shows its progress and can stop it.
            if (m_pLoad->wait(m_iQuietOpenMilliseconds)) {
                takeLoadedFile();
                continue;
            }
            stageDocument();
            m_pLoad->setTarget(m_pStaged->editor()->document());
            connect(m_pLoad.get(), &DocumentLoad::progress, this, &frmParlavox::showOpenProgress);
            connect(m_pLoad.get(), &DocumentLoad::finished, this, [this] {
                takeLoadedFile();
                openNextFile();
            });
            m_pStatusPanel->setText(tr("Opening %1 ...").arg(sFileName));
            showOpenProgress(0);
            return;
        }
        const OpenRequest done = m_openRequests.takeFirst();
        if (!done.failures.isEmpty())
            reportHandOverFailures(done.failures);
        if (done.asFiles.size() == 1) {
            if (frmDocument* document = ActiveDocument())
                document->showMaximized();
        } else if (done.iOpened > 0) {
            m_pMdiArea->cascadeSubWindows();
            ShowStatus(QStringLiteral(" ") + QString::number(done.iOpened) + QStringLiteral(" files opened."));
        }
    }
    m_bOpening = false;
}

// The file read last becomes a document, or is reported; a cancelled one leaves no trace, and the
// rest of its request is dropped.
void frmParlavox::takeLoadedFile()
{
    const std::unique_ptr<DocumentLoad> load = std::move(m_pLoad);
    if (cmdCancelOpen)
        cmdCancelOpen->hide();
    HideProgress();
    const QString sFileName = load->path();
    DocumentSource::Result result = load->takeResult();
    // The window the text went into, if any; dropped unless the file opens.
    std::unique_ptr<frmDocument> staged = std::move(m_pStaged);
    if (!load->filled())
        staged.reset();
    // Once the user said stop, nothing opens, even a file whose reading had just ended.
    if (result.bCancelled || load->isCancelled()) {
        if (!m_openRequests.isEmpty())
            m_openRequests.first().iNext = m_openRequests.first().asFiles.size();
        ShowStatus(tr("%1 was not opened.").arg(sFileName));
        return;
    }
    if (!result.ok() && !m_openRequests.isEmpty() && m_openRequests.first().bHandOver) {
        // Told together when the hand-over is through.
        m_openRequests.first().failures << OpenFailure{sFileName, result.sReason};
        return;
    }
    if (!result.ok()) {
        Prompt::MessageRequest request;
        request.parent = this;
        request.text = tr("Cannot open \"%1\":\n%2").arg(sFileName, result.sReason);
        request.title = App::Title();
        request.icon = QMessageBox::Warning;
        request.buttons = QMessageBox::Ok;
        request.defaultButton = QMessageBox::Ok;
        Prompt::message(request);
        return;
    }
    // IsEmpty is False exactly when the window holds no text: only then is it reused.
    frmDocument* active = ActiveDocument();
    const bool bReuse = active && !active->IsEmpty();
    QPointer<frmDocument> target;
    if (staged) {
        // The text is in already: the window takes the empty one's place, at its size.
        target = revealStaged(std::move(staged), bReuse ? active : nullptr);
        target->TakeLoaded(sFileName, result);
    } else {
        target = bReuse ? active : createDocument();
        // Shown before its text comes in, so that the editor lays out only the lines it shows.
        if (!bReuse)
            target->showMaximized();
        target->LoadText(sFileName, std::move(result));
    }
    if (!m_openRequests.isEmpty())
        ++m_openRequests.first().iOpened;
    ShowStatus(sFileName + QStringLiteral(" opened."));
    if (!target) // closed while the status let events run
        return;
    m_pMdiArea->setActiveSubWindow(target);
    // Where its reading last stopped: the caret waits there for Speak from Caret.
    if (const qint32 lPlace = ReadingPlaces::Find(target->FileName()); lPlace >= 0)
        target->HighlightWord(lPlace);
}

// The window a long open lays its text into: the size the document will have among the others
// (that of the empty window it would replace, or maximized), off screen meanwhile.
void frmParlavox::stageDocument()
{
    m_pStaged.reset(prepareDocument());
    frmDocument* active = ActiveDocument();
    m_pStaged->setAttribute(Qt::WA_DontShowOnScreen);
    if (active && !active->IsEmpty() && !active->isMaximized()) {
        m_pStaged->resize(active->size());
    } else {
        m_pStaged->setWindowState(Qt::WindowMaximized);
        m_pStaged->resize(m_pMdiArea->viewport()->size());
    }
    m_pStaged->SetFilling(true);
    m_pStaged->show();
}

frmDocument* frmParlavox::revealStaged(std::unique_ptr<frmDocument> staged, frmDocument* pEmpty)
{
    frmDocument* document = staged.release();
    // Joining the area passes the window through sizes of its own before the final one; wrapping
    // every line at each would give each line a layout to keep.
    document->HoldWrap(true);
    document->hide();
    document->setAttribute(Qt::WA_DontShowOnScreen, false);
    document->SetFilling(false);
    m_pMdiArea->addSubWindow(document);
    if (pEmpty && !pEmpty->isMaximized()) {
        document->setGeometry(pEmpty->geometry());
        document->show();
    } else {
        document->showMaximized();
    }
    document->HoldWrap(false);
    // The empty window it replaces held no text: nothing is lost.
    if (pEmpty)
        pEmpty->Unload();
    return document;
}

void frmParlavox::showOpenProgress(int iPermille)
{
    if (!m_pLoad)
        return;
    cmdCancelOpen->setEnabled(true);
    cmdCancelOpen->show();
    ShowProgress(iPermille);
}

void frmParlavox::CancelOpen()
{
    if (!m_pLoad)
        return;
    m_pLoad->cancel();
    if (cmdCancelOpen)
        cmdCancelOpen->setEnabled(false);
}

void frmParlavox::OpenHandedFiles(const QStringList& asFileNames)
{
    if (asFileNames.isEmpty())
        return;
    if (IsWorking()) {
        m_waitingHandOvers << asFileNames;
        return;
    }
    // Each file once, however often it is named; one that is open already comes to the front.
    QHash<QString, QPointer<frmDocument>> open;
    for (frmDocument* document : ActiveDocuments()) {
        const QString sSource = document->FileName().isEmpty() ? document->ImportedFrom() : document->FileName();
        if (!sSource.isEmpty())
            open.insert(fileKey(sSource), document);
    }
    QSet<QString> seen;
    QStringList asNew;
    QPointer<frmDocument> front;
    for (const QString& sFileName : asFileNames) {
        const QString sKey = fileKey(sFileName);
        if (seen.contains(sKey))
            continue;
        seen.insert(sKey);
        if (const QPointer<frmDocument> document = open.value(sKey))
            front = document;
        else
            asNew << sFileName;
    }
    if (front) {
        if (front->isMinimized())
            front->showNormal();
        m_pMdiArea->setActiveSubWindow(front);
    }
    if (asNew.size() > kAskBeforeOpening) {
        Prompt::MessageRequest request;
        request.parent = this;
        request.title = App::Title();
        request.icon = QMessageBox::Question;
        request.text = tr("Parlavox was asked to open %1 files.\nOpen them all?").arg(asNew.size());
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        request.defaultButton = QMessageBox::No;
        if (Prompt::message(request) != QMessageBox::Yes)
            return;
    }

    OpenFileList(asNew, true);
}

// One message for the whole hand-over, of a size that fits the screen whatever the names.
void frmParlavox::reportHandOverFailures(const QList<OpenFailure>& failures)
{
    QString sText;
    if (failures.size() == 1) {
        sText = tr("Cannot open \"%1\":\n%2").arg(shortened(failures.first().sFileName), shortened(failures.first().sReason));
    } else {
        sText = tr("Cannot open %1 files:").arg(failures.size());
        const qsizetype iNamed = std::min<qsizetype>(failures.size(), kFailuresNamed);
        for (qsizetype i = 0; i < iNamed; ++i)
            sText += u'\n' + shortened(failures.at(i).sFileName) + QStringLiteral(": ") + shortened(failures.at(i).sReason);
        if (failures.size() > iNamed)
            sText += u'\n' + tr("and %1 more.").arg(failures.size() - iNamed);
    }
    Prompt::MessageRequest request;
    request.parent = this;
    request.title = App::Title();
    request.icon = QMessageBox::Warning;
    request.text = sText;
    Prompt::message(request);
}

void frmParlavox::mnuFileClose_Click()
{
    // The document's own close question may keep it open.
    if (frmDocument* document = ActiveDocument())
        document->close();
}

void frmParlavox::mnuFileSave_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    if (document->FileName().isEmpty()) {
        mnuFileSaveAs_Click();
        return;
    }
    // Saved whether or not it changed; a failure was reported by SaveFile.
    if (document->SaveFile())
        ShowStatus(document->FileName() + QStringLiteral(" saved."));
}

void frmParlavox::mnuFileSaveAs_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    QString sFileName = document->SafeFileName();
    if (!AskSaveFile(sFileName, kTextFilter, QStringLiteral(".txt")))
        return;
    if (document->SaveFile(sFileName))
        ShowStatus(sFileName + QStringLiteral(" saved."));
}

void frmParlavox::mnuFileSaveAll_Click()
{
    QList<QPointer<frmDocument>> documents;
    for (frmDocument* document : ActiveDocuments())
        documents << document;
    for (const QPointer<frmDocument>& document : std::as_const(documents)) {
        // Earlier saves let events run: a window may have gone meanwhile.
        if (!document)
            continue;
        m_pMdiArea->setActiveSubWindow(document);
        document->setFocus();
        if (ActiveDocument() == document)
            mnuFileSave_Click();
    }
}

void frmParlavox::mnuFileExit_Click() { close(); }

bool frmParlavox::AskOpenFiles(QStringList& asFileNames)
{
    Prompt::FileRequest request;
    request.mode = Prompt::FileRequest::OpenMany; // several files, each of which must exist
    request.parent = this;
    request.title = QStringLiteral("Open File");
    request.nameFilters = Prompt::toNameFilters(kOpenFilter);
    request.defaultSuffix = suffixOf(QStringLiteral(".txt"));
    // No initial name: the dialog offers what its last use returned.
    request.initialPath = dialogStart(dlgCommonDialog.sFileName, dlgCommonDialog.sFolder);

    QStringList asChosen;
    try {
        asChosen = Prompt::chooseFiles(request);
    } catch (...) {
        return false;
    }
    asChosen.removeAll(QString());
    if (asChosen.isEmpty())
        return false;
    dlgCommonDialog.sFileName = asChosen.first();
    dlgCommonDialog.sFolder = QFileInfo(asChosen.first()).absolutePath();
    asFileNames = asChosen;
    return true;
}

bool frmParlavox::AskSaveFile(QString& sFileName, const QString& sFilter, const QString& sDefaultExt)
{
    Prompt::FileRequest request;
    request.mode = Prompt::FileRequest::Save;
    request.parent = this;
    request.title = QStringLiteral("Save As");
    request.nameFilters = Prompt::toNameFilters(sFilter);
    request.defaultSuffix = suffixOf(sDefaultExt);
    request.confirmOverwrite = true;
    // The shared dialog takes the proposed name; a later Open offers it if nothing replaces it.
    dlgCommonDialog.sFileName = sFileName;
    request.initialPath = dialogStart(sFileName, dlgCommonDialog.sFolder);

    QStringList asChosen;
    try {
        asChosen = Prompt::chooseFiles(request);
    } catch (...) {
        return false;
    }
    if (asChosen.isEmpty() || asChosen.first().isEmpty())
        return false;
    dlgCommonDialog.sFileName = asChosen.first();
    dlgCommonDialog.sFolder = QFileInfo(asChosen.first()).absolutePath();
    sFileName = asChosen.first();
    return true;
}

QString frmParlavox::ReplaceExtension(const QString& sFileName, const QString& sExtension)
{
    if (sFileName.isEmpty())
        return QString();
    // 1-based positions, 0 when absent; "/" is the only folder separator here.
    qsizetype d = sFileName.lastIndexOf(u'.') + 1;
    const qsizetype s = sFileName.lastIndexOf(u'/') + 1;
    if (s > 0 && d < s)
        d = 0; // the dot belongs to a folder name
    if (d > 0)
        return sFileName.left(d) + sExtension;
    return sFileName + u'.' + sExtension;
}
