#pragma once

#include <QStringList>

namespace modMain {
// The files named on the command line (sArguments as QCoreApplication::arguments() gives them),
// made absolute against the working folder. --help and --version print their text and end the
// program, as an unknown option does with its error.
QStringList CommandLineFiles(const QStringList& asArguments);
// True when the command line is answered without a window: --help, --version or an option error.
bool AnswersWithoutWindow(int argc, char* argv[]);
// Creates and shows the main window, then the splash screen over it, offers the window to later
// starts in this session, and opens asFiles as the Open command does.
void Main(const QStringList& asFiles = {});
} // namespace modMain
