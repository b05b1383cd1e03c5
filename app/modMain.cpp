/*
 * Decides from the command line whether this start prints an answer, passes its work to a running
 * window or becomes the window. AnswersWithoutWindow runs first, on the raw arguments;
 * CommandLineFiles and CommandLineText then parse the same line again for what to open or read.
 * SpeakOrServe calls Main only when no other window answered for the text. Main sets g_frmMain,
 * which SpeakText and the clean-up in main() rely on.
 */
#include "modMain.h"

#include "MediaControls.h"
#include "SingleInstance.h"
#include "frmParlavox.h"
#include "frmSplash.h"

#include <QClipboard>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

namespace modMain {

namespace {

// All three parsers are set up here so that they accept the same options. An option known to only
// one of them would make process() in another end the program with an error.
void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QCoreApplication::translate(
        "modMain", "Reads text files aloud with the spoken word highlighted, and records them as WAV or MP3 files."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("speak-selection"),
                      QCoreApplication::translate("modMain", "Read the text selected in any program (the primary "
                                                             "selection, or the clipboard when nothing is selected) "
                                                             "in a new document window.")});
    parser.addOption({QStringLiteral("speak-clipboard"),
                      QCoreApplication::translate("modMain", "Read the clipboard's text in a new document window.")});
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
    // parse() only reports, while process() would need an application object and could end the
    // program. A failed parse counts as true, so a mistyped option gets its error message even
    // without a display.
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
    // In /home/u/docs the name ../a.txt becomes /home/u/a.txt. The list may be handed to another
    // process, whose working folder can differ, so relative names would not do.
    for (const QString& sName : parser.positionalArguments())
        asFiles << QDir::cleanPath(here.absoluteFilePath(sName));
    return asFiles;
}

// Needs a QGuiApplication, because it asks for the clipboard. When both options are given, the
// selection wins.
TextToSpeak CommandLineText(const QStringList& asArguments)
{
    QCommandLineParser parser;
    describe(parser);
    parser.process(asArguments);
    TextToSpeak text;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (parser.isSet(QStringLiteral("speak-selection"))) {
        text.bRequested = true;
        if (clipboard->supportsSelection())
            text.sText = clipboard->text(QClipboard::Selection);
        // This also covers platforms without a primary selection, where sText is still empty, and
        // a selection of nothing but white space.
        if (text.sText.trimmed().isEmpty())
            text.sText = clipboard->text(QClipboard::Clipboard);
    } else if (parser.isSet(QStringLiteral("speak-clipboard"))) {
        text.bRequested = true;
        text.sText = clipboard->text(QClipboard::Clipboard);
    }
    return text;
}

int SpeakOrServe(const TextToSpeak& text)
{
    QTextStream err(stderr);
    if (text.sText.trimmed().isEmpty()) {
        err << QCoreApplication::translate("modMain", "Nothing to read: no text is selected or on the clipboard.")
            << Qt::endl;
        return 1;
    }
    // 1 means a window took the text and -1 that it is busy recording; any other result makes this
    // start go on as the window.
    switch (SingleInstance::HandOverText(text.sText)) {
    case 1:
        return 0;
    case -1:
        err << QCoreApplication::translate("modMain", "Parlavox is recording; the text was not read.") << Qt::endl;
        return 2;
    default:
        break;
    }
    // No window serves this session: this start becomes it.
    Main();
    // Main() has to run first, as it creates the window behind g_frmMain. The text is spoken
    // before main() enters the event loop, which the -1 tells it to do.
    g_frmMain->SpeakText(text.sText);
    return -1;
}

// The window comes first because the splash screen, the instance server and the media controls are
// all constructed with it. The files are opened last, when both Serve() calls have been made.
void Main(const QStringList& asFiles)
{
    g_frmMain = new frmParlavox;
    g_frmMain->show();
    auto* splash = new frmSplash(g_frmMain);
    splash->show();
    auto* instance = new SingleInstance(g_frmMain);
    instance->Serve();
    auto* media = new MediaControls(g_frmMain);
    media->Serve();
    g_frmMain->OpenHandedFiles(asFiles);
}

} // namespace modMain
