// Prints where the program, from the folder this probe lies in, finds its help file.
#include "App.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << App::DataFile(QStringLiteral("Parlavox.html")) << '\n';
    return 0;
}
