#pragma once

#include <QStringList>

namespace modMain {
// The files named on the command line (sArguments as QCoreApplication::arguments() gives them),
// made absolute against the working folder. --help and --version print their text and end the
// program, as an unknown option does with its error.
QStringList CommandLineFiles(const QStringList& asArguments);
// True when the command line is answered without a window: --help, --version or an option error.
bool AnswersWithoutWindow(int argc, char* argv[]);

// What --speak-selection or --speak-clipboard asks to read, taken from the window system's
// primary selection or clipboard; null when neither option was given.
struct TextToSpeak
{
    bool bRequested = false;
    QString sText;
};
TextToSpeak CommandLineText(const QStringList& asArguments);
// Creates and shows the main window, then the splash screen over it, offers the window to later
// starts in this session, and opens asFiles as the Open command does.
void Main(const QStringList& asFiles = {});
// Speaks a text handed over by --speak-selection or --speak-clipboard, in this window or the one
// that serves the session. The program's exit code: 0 when the text is read, 1 when there is
// none, 2 when the window is busy recording; -1 when this start should go on as the window.
int SpeakOrServe(const TextToSpeak& text);
} // namespace modMain
