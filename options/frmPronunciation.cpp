/*
 * Edits a pronunciation lexicon in a filterable table and writes it back to its file on OK. The
 * table shows a filter proxy over the lexicon model, so rows taken from the view are mapped to
 * model rows before entries are touched, and model rows are mapped back before they are selected.
 * LoadLexicon fills the model and fixes the path that OK later saves to, so it has to run first.
 * Edits, additions, removals and imports change only the model; the file and the speech engine get
 * them when OK succeeds.
 */
#include "frmPronunciation.h"

#include "App.h"
#include "LexiconModel.h"
#include "clsSpeech.h"
#include "modPrompt.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Turns autoDefault off because push buttons in a QDialog have it on: Enter would otherwise press
// whichever button has the focus. With it off, Enter in the filter field goes to the one button
// set as default, cmdOK.
QPushButton* makeButton(QWidget* parent, const char* sName, const QString& sCaption)
{
    auto* button = new QPushButton(sCaption, parent);
    button->setObjectName(QLatin1String(sName));
    button->setAutoDefault(false);
    return button;
}

const QStringList LexiconFilters{QStringLiteral("Pronunciation lexicons (*.tsv *.txt)"), QStringLiteral("All Files (*)")};

} // namespace

frmPronunciation::frmPronunciation(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmPronunciation"));
    setWindowTitle(tr("Pronunciation"));

    m_pModel = new LexiconModel(this);
    m_pFilter = new QSortFilterProxyModel(this);
    m_pFilter->setSourceModel(m_pModel);
    m_pFilter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // -1 makes the filter look in every column, not just the first.
    m_pFilter->setFilterKeyColumn(-1);

    auto* lblFilter = new QLabel(tr("&Filter:"), this);
    lblFilter->setObjectName(QStringLiteral("lblFilter"));
    txtFilter = new QLineEdit(this);
    txtFilter->setObjectName(QStringLiteral("txtFilter"));
    txtFilter->setClearButtonEnabled(true);
    txtFilter->setPlaceholderText(tr("Written or spoken text"));
    txtFilter->setAccessibleName(tr("Filter"));
    lblFilter->setBuddy(txtFilter);

    grdEntries = new QTableView(this);
    grdEntries->setObjectName(QStringLiteral("grdEntries"));
    grdEntries->setAccessibleName(tr("Pronunciations"));
    grdEntries->setModel(m_pFilter);
    grdEntries->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Typing on a cell starts editing it, as do a double click and the platform's edit key; a
    // single click only selects.
    grdEntries->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    // Tab leaves the table for the next control instead of stepping through the cells, so keyboard
    // users are not held in it.
    grdEntries->setTabKeyNavigation(false);
    grdEntries->verticalHeader()->hide();
    grdEntries->horizontalHeader()->setSectionResizeMode(LexiconModel::ColWritten, QHeaderView::Stretch);
    grdEntries->horizontalHeader()->setSectionResizeMode(LexiconModel::ColSpoken, QHeaderView::Stretch);
    for (int iColumn : {LexiconModel::ColWholeWord, LexiconModel::ColMatchCase, LexiconModel::ColRegex,
                        LexiconModel::ColLanguage})
        grdEntries->horizontalHeader()->setSectionResizeMode(iColumn, QHeaderView::ResizeToContents);

    lblProblems = new QLabel(this);
    lblProblems->setObjectName(QStringLiteral("lblProblems"));
    lblProblems->setWordWrap(true);
    // Plain text keeps Qt from guessing the format and reading angle brackets as markup.
    lblProblems->setTextFormat(Qt::PlainText);
    lblProblems->hide();

    cmdAdd = makeButton(this, "cmdAdd", tr("&Add"));
    cmdRemove = makeButton(this, "cmdRemove", tr("&Remove"));
    cmdSay = makeButton(this, "cmdSay", tr("&Say it"));
    cmdSay->setToolTip(tr("Speaks the spoken text of the selected entry with the current voice"));
    cmdImport = makeButton(this, "cmdImport", tr("&Import..."));
    cmdExport = makeButton(this, "cmdExport", tr("&Export..."));
    cmdOK = makeButton(this, "cmdOK", tr("OK"));
    cmdOK->setDefault(true);
    cmdCancel = makeButton(this, "cmdCancel", tr("Cancel"));

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(lblFilter);
    filterRow->addWidget(txtFilter, 1);
    auto* side = new QVBoxLayout;
    for (QPushButton* button : {cmdAdd, cmdRemove, cmdSay})
        side->addWidget(button);
    side->addSpacing(12);
    side->addWidget(cmdImport);
    side->addWidget(cmdExport);
    side->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(grdEntries, 1);
    middle->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cmdOK);
    bottom->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addLayout(middle, 1);
    layout->addWidget(lblProblems);
    layout->addLayout(bottom);
    resize(760, 460);

    connect(txtFilter, &QLineEdit::textChanged, this, &frmPronunciation::txtFilter_Change);
    connect(cmdAdd, &QPushButton::clicked, this, &frmPronunciation::cmdAdd_Click);
    connect(cmdRemove, &QPushButton::clicked, this, &frmPronunciation::cmdRemove_Click);
    connect(cmdSay, &QPushButton::clicked, this, &frmPronunciation::cmdSay_Click);
    connect(cmdImport, &QPushButton::clicked, this, &frmPronunciation::cmdImport_Click);
    connect(cmdExport, &QPushButton::clicked, this, &frmPronunciation::cmdExport_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmPronunciation::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Queued: the refusal comes from inside the editor's commit, which must end first.
    connect(m_pModel, &LexiconModel::refused, this, [this](const QString& sReason) { showMessage(sReason, true); },
            Qt::QueuedConnection);
    // The selection model is the one setModel() created for the view, so this connection must come
    // after that call; giving the view another model would need a new connection.
    connect(grdEntries->selectionModel(), &QItemSelectionModel::selectionChanged, this, &frmPronunciation::updateButtons);
    // A model reset clears the selection without emitting selectionChanged, so the buttons need
    // this second trigger.
    connect(m_pFilter, &QAbstractItemModel::modelReset, this, &frmPronunciation::updateButtons);
    updateButtons();
}

frmPronunciation::~frmPronunciation() = default;

// An empty path stands for the default lexicon. The chosen path is kept in m_sPath even when
// loading fails, and OK writes there. After a failed load the user sees the error and the dialog
// goes on with whatever the lexicon object then holds.
void frmPronunciation::LoadLexicon(const QString& sPath)
{
    m_sPath = sPath.isEmpty() ? Lexicon::defaultPath() : sPath;
    Lexicon lexicon;
    QString sError;
    if (!lexicon.load(m_sPath, sError))
        showMessage(sError, true);
    m_pModel->setLexicon(lexicon);
    const QList<Lexicon::Problem> problems = lexicon.problems();
    if (!problems.isEmpty()) {
        QStringList lines;
        for (const Lexicon::Problem& problem : problems)
            lines << QString::number(problem.iLine);
        lblProblems->setText(tr("Lines of the file that cannot be read (%1) are kept in it as they are.")
                                 .arg(lines.join(QStringLiteral(", "))));
        lblProblems->show();
    }
    updateButtons();
}

// Gives the model's present content, not the last saved one, so after Cancel it can still hold
// edits that never reached the file.
const Lexicon& frmPronunciation::EditedLexicon() const
{
    return m_pModel->lexicon();
}

// Returns model rows, not view rows, in ascending order whatever order they were selected in. If
// the filter leaves model rows 2, 5 and 9 visible, selecting the third and then the first visible
// row gives 2, 9.
QList<int> frmPronunciation::selectedRows() const
{
    QList<int> rows;
    const QModelIndexList selected = grdEntries->selectionModel()->selectedRows();
    for (const QModelIndex& index : selected)
        rows << m_pFilter->mapToSource(index).row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void frmPronunciation::updateButtons()
{
    const bool bSelected = grdEntries->selectionModel()->hasSelection();
    cmdRemove->setEnabled(bSelected);
    cmdSay->setEnabled(bSelected && m_oSpeech);
    // Asks the model, not the proxy: export writes all entries, so a filter that hides every row
    // must not disable it.
    cmdExport->setEnabled(m_pModel->rowCount() > 0);
}

void frmPronunciation::showMessage(const QString& sText, bool bError)
{
    Prompt::MessageRequest request;
    request.parent = this;
    request.text = sText;
    request.title = App::Title();
    request.icon = bError ? QMessageBox::Warning : QMessageBox::Information;
    request.buttons = QMessageBox::Ok;
    request.defaultButton = QMessageBox::Ok;
    Prompt::message(request);
}

void frmPronunciation::txtFilter_Change(const QString& sText)
{
    // A fixed string is matched literally, so typed characters such as "." or "*" have no special
    // meaning. Empty text shows every row again.
    m_pFilter->setFilterFixedString(sText);
}

void frmPronunciation::cmdAdd_Click()
{
    // A new entry must be seen: the filter would hide it.
    txtFilter->clear();
    const int iRow = m_pModel->appendEntry(LexiconEntry());
    // appendEntry gives a model row, while the view needs a proxy index. With the filter cleared
    // the new row is sure to have one.
    const QModelIndex index = m_pFilter->mapFromSource(m_pModel->index(iRow, LexiconModel::ColWritten));
    grdEntries->setCurrentIndex(index);
    grdEntries->scrollTo(index);
    grdEntries->setFocus();
    grdEntries->edit(index);
}

void frmPronunciation::cmdRemove_Click()
{
    m_pModel->removeEntries(selectedRows());
}

// With several rows selected, only the one that comes first in the lexicon is spoken.
void frmPronunciation::cmdSay_Click()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || !m_oSpeech)
        return;
    const LexiconEntry& entry = m_pModel->lexicon().entry(rows.first());
    QString sText = entry.sSpoken;
    // Captures are known only where the expression matches: here they say nothing.
    if (entry.bRegex)
        sText.remove(QRegularExpression(QStringLiteral("\\\\\\d{1,2}")));
    if (!sText.trimmed().isEmpty())
        m_oSpeech->SpeakVerbatim(sText);
}

// Merges the chosen file into the model; the lexicon file itself stays unchanged until OK.
// Unreadable lines do not stop the import: the readable entries are merged first, then the others
// are listed with their reasons. Without such lines no message appears.
void frmPronunciation::cmdImport_Click()
{
    Prompt::FileRequest request;
    request.mode = Prompt::FileRequest::OpenOne;
    request.parent = this;
    request.title = tr("Import Pronunciations");
    request.nameFilters = LexiconFilters;
    const QStringList asChosen = Prompt::chooseFiles(request);
    if (asChosen.isEmpty() || asChosen.first().isEmpty())
        return;
    const QString sFile = asChosen.first();
    QFile file(sFile);
    if (!file.open(QIODevice::ReadOnly)) {
        // Both values go into one arg() call, so a "%2" within the file name is not taken for a
        // placeholder.
        showMessage(tr("\"%1\" cannot be read: %2").arg(QDir::toNativeSeparators(sFile), file.errorString()), true);
        return;
    }
    const Lexicon imported = Lexicon::fromUtf8(file.readAll());
    txtFilter->clear();
    m_pModel->mergeEntries(imported.entries());
    const QList<Lexicon::Problem> problems = imported.problems();
    if (!problems.isEmpty()) {
        QString sText = tr("%1 entries were imported from \"%2\". These lines cannot be read and were not imported:")
                            .arg(imported.count())
                            .arg(QDir::toNativeSeparators(sFile));
        for (const Lexicon::Problem& problem : problems)
            sText += tr("\nline %1: %2").arg(problem.iLine).arg(problem.sReason);
        showMessage(sText, true);
    }
}

// Writes every entry of the model, including hidden rows and edits not yet saved with OK.
void frmPronunciation::cmdExport_Click()
{
    Prompt::FileRequest request;
    request.mode = Prompt::FileRequest::Save;
    request.parent = this;
    request.title = tr("Export Pronunciations");
    request.nameFilters = LexiconFilters;
    request.defaultSuffix = QStringLiteral("tsv");
    request.initialPath = QDir::home().filePath(QStringLiteral("pronunciations.tsv"));
    const QStringList asChosen = Prompt::chooseFiles(request);
    if (asChosen.isEmpty() || asChosen.first().isEmpty())
        return;
    QByteArray text = "# Parlavox pronunciations: written<TAB>spoken<TAB>flags "
                      "(word or anywhere, case, regex, lang=TAG)\n";
    for (const LexiconEntry& entry : m_pModel->lexicon().entries())
        text += Lexicon::entryLine(entry) + '\n';
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // export leaves an existing file as it was.
    QSaveFile file(asChosen.first());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.commit())
        showMessage(tr("\"%1\" cannot be written: %2")
                        .arg(QDir::toNativeSeparators(asChosen.first()), file.errorString()),
                    true);
}

// Works in a fixed order: drop empty rows, check the rest, save, pass the entries to the engine,
// close. A failed check or save returns early, which keeps the dialog open and the engine on its
// old entries; the empty rows stay removed.
void frmPronunciation::cmdOK_Click()
{
    // A row added and left empty is no entry.
    QList<int> empty;
    for (qsizetype i = 0; i < m_pModel->lexicon().count(); ++i) {
        const LexiconEntry& entry = m_pModel->lexicon().entry(i);
        if (entry.sWritten.isEmpty() && entry.sSpoken.isEmpty())
            empty << int(i);
    }
    // Rows are collected first and removed together, since removing inside the loop would shift
    // later rows: with rows 1 and 2 empty, removing 1 moves 2 into its place and the loop would
    // skip it.
    m_pModel->removeEntries(empty);
    const Lexicon& lexicon = m_pModel->lexicon();
    for (qsizetype i = 0; i < lexicon.count(); ++i) {
        const LexiconEntry& entry = lexicon.entry(i);
        const QString sProblem = entry.problem();
        if (sProblem.isEmpty())
            continue;
        // A faulty entry may be filtered out and then has no proxy index to select. Only the first
        // faulty one is shown; the next OK finds any other.
        txtFilter->clear();
        const QModelIndex index = m_pFilter->mapFromSource(m_pModel->index(int(i), LexiconModel::ColWritten));
        grdEntries->setCurrentIndex(index);
        grdEntries->scrollTo(index);
        showMessage(sProblem, true);
        return;
    }
    QString sError;
    if (!lexicon.save(m_sPath, sError)) {
        showMessage(sError, true);
        return;
    }
    if (m_oSpeech)
        m_oSpeech->setLexicon(lexicon.entries());
    accept();
}
