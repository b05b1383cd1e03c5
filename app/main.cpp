#include "App.h"
#include "SingleInstance.h"
#include "frmParlavox.h"
#include "modMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // --help and --version answer without a window, so without a display too.
    if (modMain::AnswersWithoutWindow(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(App::Title());
        QCoreApplication::setApplicationVersion(
            QStringLiteral("%1.%2.%3").arg(App::Major()).arg(App::Minor()).arg(App::Revision()));
        modMain::CommandLineFiles(QCoreApplication::arguments()); // prints and ends the program
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(App::Title());
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(App::Major()).arg(App::Minor()).arg(App::Revision()));
    QApplication::setDesktopFileName(App::Id());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/parlavox.svg")));

    const QStringList asFiles = modMain::CommandLineFiles(QApplication::arguments());
    const modMain::TextToSpeak text = modMain::CommandLineText(QApplication::arguments());
    if (text.bRequested) {
        // The text goes to the window of this session, or this start becomes that window.
        const int iExit = modMain::SpeakOrServe(text);
        if (iExit >= 0)
            return iExit;
    } else {
        // A window that already serves this session takes the files, and this start ends.
        if (SingleInstance::HandOver(asFiles))
            return 0;
        modMain::Main(asFiles);
    }
    const int result = QApplication::exec();
    // The engine and the encoder write their settings as the main window goes.
    delete g_frmMain;
    return result;
}
