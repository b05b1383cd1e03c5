#include "modPrompt.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTimer>

namespace Prompt {
namespace {
Answerer* g_pAnswerer = nullptr;

// Lists folders and, while programsOnly is set, only the executable regular files among the rest.
// The file model's own QDir::Executable filter judges entries by permissions it has not read yet,
// so it showed no program at all, or just the one preselected.
class ProgramsFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setProgramsOnly(bool bProgramsOnly)
    {
        m_bProgramsOnly = bProgramsOnly;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int iRow, const QModelIndex& parent) const override
    {
        if (!m_bProgramsOnly)
            return true;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QFileInfo entry(files->filePath(files->index(iRow, 0, parent)));
        return entry.isDir() || (entry.isFile() && entry.isExecutable());
    }

private:
    bool m_bProgramsOnly = true;
};

QStringList showFileDialog(const FileRequest& request)
{
    QFileDialog dialog(request.parent, request.title);
    if (request.executablesOnly) {
        // Linux programs carry no extension: the first filter lists executable files. A proxy
        // model needs Qt's own dialog.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* programs = new ProgramsFilter(&dialog);
        dialog.setProxyModel(programs);
        QObject::connect(&dialog, &QFileDialog::filterSelected, programs, [programs, request](const QString& f) {
            programs->setProgramsOnly(!request.nameFilters.isEmpty() && f == request.nameFilters.first());
        });
    }
    dialog.setNameFilters(request.nameFilters);
    if (!request.nameFilters.isEmpty())
        dialog.selectNameFilter(request.nameFilters.first());
    dialog.setDefaultSuffix(request.defaultSuffix);
    const QFileInfo initial(request.initialPath);
    if (!request.initialPath.isEmpty()) {
        if (initial.isDir()) {
            dialog.setDirectory(initial.absoluteFilePath());
        } else {
            dialog.setDirectory(initial.absolutePath());
            dialog.selectFile(initial.fileName());
        }
    }
    switch (request.mode) {
    case FileRequest::OpenOne:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case FileRequest::OpenMany:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case FileRequest::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // chooseFiles asks instead, once the default suffix is on the name.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // A filter of one kind of file gives a typed name without an extension that kind's
        // extension ("Book" under "FLAC Files (*.flac)" is Book.flac).
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, request](const QString& sFilter) {
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("\\(\\*\\.(\\w+)\\)$")).match(sFilter);
            dialog.setDefaultSuffix(match.hasMatch() ? match.captured(1) : request.defaultSuffix);
        });
        break;
    }
    // GTK's open dialog forgets the filter chosen before it is shown and then lists every file:
    // it is chosen again once the dialog is up.
    if (!request.nameFilters.isEmpty())
        QTimer::singleShot(0, &dialog, [&dialog, sFirst = request.nameFilters.first()] {
            if (dialog.selectedNameFilter().isEmpty())
                dialog.selectNameFilter(sFirst);
        });
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}
// Native dialogs (GTK, the desktop portal) check the typed name before Qt adds the default suffix,
// so "Document1" replaced Document1.txt unasked there. The final name is checked here instead, under
// every platform theme.
bool replaceConfirmed(const FileRequest& request, const QString& sPath)
{
    const QFileInfo file(sPath);
    if (!file.exists() || file.isDir())
        return true;
    MessageRequest question;
    question.parent = request.parent;
    question.title = request.title;
    question.icon = QMessageBox::Warning;
    question.text = file.fileName() + QStringLiteral(" already exists.\nDo you want to replace it?");
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.defaultButton = QMessageBox::No;
    return message(question) == QMessageBox::Yes;
}
} // namespace

void setAnswerer(Answerer* pAnswerer) { g_pAnswerer = pAnswerer; }

QMessageBox::StandardButton message(const MessageRequest& request)
{
    if (g_pAnswerer)
        return g_pAnswerer->answerMessage(request);
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QStringList chooseFiles(const FileRequest& request)
{
    FileRequest shown = request;
    for (;;) {
        const QStringList asChosen = g_pAnswerer ? g_pAnswerer->answerFile(shown) : showFileDialog(shown);
        if (shown.mode != FileRequest::Save || !shown.confirmOverwrite || asChosen.isEmpty() ||
            replaceConfirmed(shown, asChosen.first()))
            return asChosen;
        // Refused: the dialog comes back on that name, as a dialog that asks for itself stays open.
        shown.initialPath = asChosen.first();
    }
}

QStringList toNameFilters(const QString& sFilter)
{
    QStringList filters;
    const QStringList parts = sFilter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            pattern = pattern.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : pattern.trimmed();
        // Qt reads the patterns from the caption's parentheses: put the real ones there.
        caption.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)\\s*$")));
        filters << caption + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}

} // namespace Prompt
