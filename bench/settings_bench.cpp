// Start and exit of the main window (each object reading its section when created and writing it
// when it ends) with a settings file of 100,000 keys, against the same start and exit with an empty
// settings file. Prints both times and their median ratio.
//
//   settings_bench [--keys N] [--rounds N]
#include "frmParlavox.h"
#include "SilentPrompts.h"
#include "modPrompt.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A settings folder whose Parlavox.conf holds iKeys keys of another section besides the program's own.
bool writeStore(const QString& sHome, int iKeys)
{
    QDir().mkpath(sHome + QStringLiteral("/Parlavox"));
    QFile file(sHome + QStringLiteral("/Parlavox/Parlavox.conf"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "[Geometry]\nMainLeft=1000\nMainTop=1000\nMainWidth=6500\nMainHeight=6500\n\n[Other]\n";
    for (int i = 0; i < iKeys; ++i)
        text += "Key" + QByteArray::number(i) + "=value number " + QByteArray::number(i) + '\n';
    return file.write(text) == text.size();
}

double startAndExitSeconds(const QString& sHome)
{
    qputenv("XDG_CONFIG_HOME", sHome.toUtf8());
    QElapsedTimer timer;
    timer.start();
    {
        frmParlavox main;
        g_frmMain = &main;
        main.show();
        QCoreApplication::processEvents();
        main.close();
        g_frmMain = nullptr;
    }
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int iKeys = 100000;
    int iRounds = 5;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--keys"))
            iKeys = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            iRounds = std::max(1, args[i + 1].toInt());
    }
    SilentPrompts prompts;
    Prompt::setAnswerer(&prompts);

    QTemporaryDir empty;
    QTemporaryDir large;
    if (!writeStore(empty.path(), 0) || !writeStore(large.path(), iKeys)) {
        std::fprintf(stderr, "cannot write the settings files\n");
        return 1;
    }
    std::vector<double> floors;
    std::vector<double> times;
    startAndExitSeconds(empty.path()); // warms the speech engine and the fonts
    for (int round = 0; round < iRounds; ++round) {
        floors.push_back(startAndExitSeconds(empty.path()));
        times.push_back(startAndExitSeconds(large.path()));
    }
    const double floor = median(floors);
    const double time = median(times);
    std::printf("start and exit, %d keys: %.3f s; empty store: %.3f s; ratio %.2f (median of %d)\n", iKeys,
                time, floor, time / floor, iRounds);
    return 0;
}
