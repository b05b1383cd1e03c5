#include "modMain.h"

#include "SingleInstance.h"
#include "frmParlavox.h"
#include "frmSplash.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

namespace modMain {

namespace {

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QCoreApplication::translate(
        "modMain", "Reads text files aloud with the spoken word highlighted, and records them as WAV or MP3 files."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QCoreApplication::translate("modMain", "Text files to open."),
                                 QStringLiteral("[FILE...]"));
}

} // namespace

bool AnswersWithoutWindow(int argc, char* argv[])
{
    QStringList asArguments;
    for (int i = 0; i < argc; ++i)
        asArguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    return !parser.parse(asArguments) || parser.isSet(QStringLiteral("help")) ||
           parser.isSet(QStringLiteral("help-all")) || parser.isSet(QStringLiteral("version"));
}

QStringList CommandLineFiles(const QStringList& asArguments)
{
    QCommandLineParser parser;
    describe(parser);
    parser.process(asArguments);

    QStringList asFiles;
    const QDir here = QDir::current();
    for (const QString& sName : parser.positionalArguments())
        asFiles << QDir::cleanPath(here.absoluteFilePath(sName));
    return asFiles;
}

void Main(const QStringList& asFiles)
{
    g_frmMain = new frmParlavox;
    g_frmMain->show();
    auto* splash = new frmSplash(g_frmMain);
    splash->show();
    auto* instance = new SingleInstance(g_frmMain);
    instance->Serve();
    g_frmMain->OpenHandedFiles(asFiles);
}

} // namespace modMain
