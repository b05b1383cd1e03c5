#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// Every message box and file dialog of the program goes through here, so that tests can answer
// them instead of a person (Prompt::setAnswerer).
namespace Prompt {

struct MessageRequest
{
    QWidget* parent = nullptr;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

struct FileRequest
{
    enum Mode { OpenOne, OpenMany, Save };
    Mode mode = OpenOne;
    QWidget* parent = nullptr;
    QString title;
    QStringList nameFilters; // Qt filters, the first one in force
    QString defaultSuffix;   // without its dot
    QString initialPath;     // a file name (in a folder) or a folder the dialog starts with
    // A Save asks before an existing file is replaced, on the final name (default suffix added);
    // No shows the dialog again on that name.
    bool confirmOverwrite = true;
    bool executablesOnly = false; // an Open dialog that lists only programs under its first filter
};

class Answerer
{
public:
    virtual ~Answerer() = default;
    virtual QMessageBox::StandardButton answerMessage(const MessageRequest& request) = 0;
    // The chosen paths; empty for a cancelled dialog.
    virtual QStringList answerFile(const FileRequest& request) = 0;
};

// Null restores the real dialogs.
void setAnswerer(Answerer* pAnswerer);

QMessageBox::StandardButton message(const MessageRequest& request);
QStringList chooseFiles(const FileRequest& request);

// Turns a filter such as "Text Files (*.txt)|*.txt|All Files (*.*)|*.*" (caption, pattern, ...)
// into Qt name filters with the same entries in the same order. "*.*" means every file here.
QStringList toNameFilters(const QString& sFilter);

} // namespace Prompt
