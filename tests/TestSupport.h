#pragma once

#include "modPrompt.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QQueue>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// The piece worker processes this process has running, its children and theirs: with sKind,
// those of that kind only ("worker" for those that speak, "server" for one that forks them,
// "waiting" for one forked ahead of its request, "forking" for one not yet either); without, all
// of them. A server is known by its
// arguments, as it names itself only once started.
inline QList<pid_t> pieceWorkers(const char* pKind = nullptr)
{
    struct Process
    {
        pid_t pid;
        pid_t parent;
        QString sComm;
    };
    QList<Process> processes;
    for (const QString& sEntry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(sEntry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QString sStat = QString::fromLocal8Bit(stat.readAll());
        const qsizetype lOpen = sStat.indexOf(u'(');
        const qsizetype lClose = sStat.lastIndexOf(u')');
        if (lOpen < 0 || lClose < lOpen)
            continue;
        const QString sComm = sStat.mid(lOpen + 1, lClose - lOpen - 1);
        if (sComm != QLatin1String("parlavox-piece") && sComm != QLatin1String("parlavox-ready") &&
            sComm != QLatin1String("parlavox-wait"))
            continue;
        const QStringList fields = sStat.mid(lClose + 2).split(u' ');
        if (fields.size() > 1 && fields.at(0) != QLatin1String("Z"))
            processes.append({pid_t(sEntry.toInt()), pid_t(fields.at(1).toInt()), sComm});
    }
    const auto isServer = [](pid_t pid) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains("--server");
    };
    const auto wanted = [pKind](const char* pIs) { return !pKind || qstrcmp(pKind, pIs) == 0; };
    QList<pid_t> pids;
    for (const Process& child : std::as_const(processes)) {
        if (child.parent != ::getpid())
            continue;
        const bool bServer = isServer(child.pid);
        if (wanted(bServer ? "server" : "worker"))
            pids.append(child.pid);
        if (!bServer)
            continue;
        // One just forked still has the server's name: what it becomes is not known yet.
        for (const Process& forked : std::as_const(processes))
            if (forked.parent == child.pid &&
                wanted(forked.sComm == QLatin1String("parlavox-wait")    ? "waiting"
                       : forked.sComm == QLatin1String("parlavox-piece") ? "worker"
                                                                         : "forking"))
                pids.append(forked.pid);
    }
    return pids;
}

// Points the settings store at a fresh, empty folder for as long as it lives.
class ScopedConfigHome
{
public:
    ScopedConfigHome() : m_old(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8()); }
    ~ScopedConfigHome() { qputenv("XDG_CONFIG_HOME", m_old); }
    QString path() const { return m_dir.path(); }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Parlavox/Parlavox.conf")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// Answers message boxes and file dialogs from queues filled by the test, and records what was asked.
// An unexpected message box is answered with its default button (or Ok); an unexpected file dialog
// is cancelled.
class ScriptedPrompts : public Prompt::Answerer
{
public:
    ScriptedPrompts() { Prompt::setAnswerer(this); }
    ~ScriptedPrompts() override { Prompt::setAnswerer(nullptr); }

    QQueue<QMessageBox::StandardButton> messageAnswers;
    QQueue<QStringList> fileAnswers;
    QList<Prompt::MessageRequest> messages;
    QList<Prompt::FileRequest> files;
    // Runs while a message box would be open (for example to look at the window behind it).
    std::function<void(const Prompt::MessageRequest&)> onMessage;

    QMessageBox::StandardButton answerMessage(const Prompt::MessageRequest& request) override
    {
        messages << request;
        if (onMessage)
            onMessage(request);
        if (!messageAnswers.isEmpty())
            return messageAnswers.dequeue();
        return request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
    }

    QStringList answerFile(const Prompt::FileRequest& request) override
    {
        files << request;
        return fileAnswers.isEmpty() ? QStringList() : fileAnswers.dequeue();
    }
};

// A file's bytes. A missing or unreadable file reads as "<unreadable>", never as empty content, so
// that a comparison with expected content fails and shows why.
inline QByteArray readBytes(const QString& sPath)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// A wave file as libsndfile reads it back.
struct WaveInfo
{
    bool bOpened = false;
    int iRate = 0;
    int iChannels = 0;
    int iMajor = 0;
    int iSubtype = 0;
    qint64 lFrames = 0;
    double dPeak = 0; // largest absolute sample, 0..1
    bool bChannelsEqual = true;

    double seconds() const { return iRate > 0 ? double(lFrames) / iRate : 0; }
};

inline WaveInfo readWave(const QString& sFileName)
{
    WaveInfo wave;
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(sFileName).constData(), SFM_READ, &info);
    if (!file)
        return wave;
    wave.bOpened = true;
    wave.iRate = info.samplerate;
    wave.iChannels = info.channels;
    wave.iMajor = info.format & SF_FORMAT_TYPEMASK;
    wave.iSubtype = info.format & SF_FORMAT_SUBMASK;
    wave.lFrames = info.frames;
    std::vector<float> frames(size_t(4096 * info.channels));
    sf_count_t n = 0;
    while ((n = sf_readf_float(file, frames.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < n; ++i) {
            for (int c = 0; c < info.channels; ++c)
                wave.dPeak = std::max(wave.dPeak, double(std::fabs(frames[size_t(i * info.channels + c)])));
            if (info.channels == 2 && frames[size_t(2 * i)] != frames[size_t(2 * i + 1)])
                wave.bChannelsEqual = false;
        }
    }
    sf_close(file);
    return wave;
}

// Tests of the speech engine: only those that link it see its header.
#if __has_include("clsSpeech.h")
#include "clsSpeech.h"

// Records sText into sFileName and waits for the recording's end (the program itself never
// waits: the recording job listens for it). False when the recording could not start, failed or
// was cancelled; RecordError() and RecordCancelled() tell which.
inline bool recordText(clsSpeech& speech, const QString& sText, const QString& sFileName, int iTimeoutMs = 600000,
                       const RecordingRequest& request = {})
{
    bool bEnded = false;
    bool bComplete = false;
    QObject context;
    QObject::connect(&speech, &clsSpeech::RecordingEnded, &context, [&](bool bWritten) {
        bEnded = true;
        bComplete = bWritten;
    });
    if (!speech.StartRecording(sText, sFileName, request))
        return false;
    return QTest::qWaitFor([&] { return bEnded; }, iTimeoutMs) && bComplete;
}
#endif

// Tests of the main window: only those that link the application see its header.
#if __has_include("frmParlavox.h")
#include "frmParlavox.h"

// A main window as the program makes it, registered as the run's one main window; deleting it
// (the engine and encoder writing their settings) clears the registration.
inline std::unique_ptr<frmParlavox> makeMainWindow()
{
    auto main = std::make_unique<frmParlavox>();
    g_frmMain = main.get();
    return main;
}

// Recording runs on after its command has returned: waits until the window's work has ended.
inline bool finishWork(frmParlavox* main, int iTimeoutMs = 600000)
{
    return QTest::qWaitFor([main] { return !main->IsWorking(); }, iTimeoutMs);
}
#endif
