#include "App.h"
#include "frmParlavox.h"
#include "modMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(App::Title());
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(App::Major()).arg(App::Minor()).arg(App::Revision()));
    QApplication::setDesktopFileName(QStringLiteral("org.ostrandel.Parlavox"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/parlavox.svg")));

    modMain::Main();
    const int result = QApplication::exec();
    // The engine and the encoder write their settings as the main window goes.
    delete g_frmMain;
    return result;
}
