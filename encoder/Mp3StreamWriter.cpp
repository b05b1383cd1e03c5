/*
 * Writes a recording to a wave file and, at the same time, streams the same audio through a socket
 * to an encoder process whose standard output is a working MP3 file. A caller uses open(), then
 * write() repeatedly, then close(), which completes the wave file before it waits for the encoder
 * and lets the MP3 take its name. The wave writer's tee calls feed(), which only flags a broken
 * stream; write() and close() turn that flag into an error. abandon() undoes whatever is under
 * way.
 */
#include "Mp3StreamWriter.h"

#include "App.h"
#include "Mp3Converter.h"
#include "modAPI.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

Mp3StreamWriter::Mp3StreamWriter(const QString& sEncoder, const QStringList& asOptions,
                                 const QString& sWorkingDirectory, const QString& sWaveFile, bool bKeepWave)
    : m_sEncoder(sEncoder), m_asOptions(asOptions), m_sWorkingDirectory(sWorkingDirectory),
      m_sWaveFile(sWaveFile), m_bKeepWave(bKeepWave)
{
}

// The quality options are split into separate arguments, so "-b 128" becomes "-b" and "128".
Mp3StreamWriter::Mp3StreamWriter(const EncoderSettings& settings, const QString& sWaveFile)
    : Mp3StreamWriter(settings.sFileName, QProcess::splitCommand(settings.qualityOptions()), App::Path(),
                      QFileInfo(sWaveFile).absoluteFilePath(), settings.bKeepWave)
{
}

// The name test is case-sensitive and looks at the start only: "lame3" passes, "Lame" does not. It
// is needed because arguments() adds LAME's own tag options.
bool Mp3StreamWriter::canStream(const EncoderSettings& settings)
{
    return modAPI::FileExists(settings.sFileName) &&
           QFileInfo(settings.sFileName).fileName().startsWith(QLatin1String("lame"));
}

Mp3StreamWriter::~Mp3StreamWriter()
{
    abandon();
}

// The first reason is kept, so a later failure that merely follows from it cannot hide the cause;
// only open() clears it.
void Mp3StreamWriter::fail(const QString& sReason)
{
    if (m_sError.isEmpty())
        m_sError = sReason;
}

QStringList Mp3StreamWriter::arguments() const
{
    QStringList asArguments = m_asOptions;
    asArguments << Mp3Converter::tagArguments(m_tags);
    // The two dashes stand for standard input and standard output, which open() connects to the
    // socket and the working MP3 file.
    asArguments << QStringLiteral("-") << QStringLiteral("-");
    return asArguments;
}

bool Mp3StreamWriter::open(const QString& sFileName, int iFormat)
{
    abandon();
    m_sError.clear();
    m_bBroken = false;
    m_bWaveComplete = false;
    m_sMp3File = sFileName;
    const QFileInfo encoder(m_sEncoder);
    if (!encoder.isFile() || encoder.isHidden()) {
        fail(QStringLiteral("Unable to locate MP3 encoder ") + m_sEncoder);
        return false;
    }
    const RecordingFormat* format = findRecordingFormat(iFormat);
    if (!format) {
        fail(QStringLiteral("Unsupported recording format %1.").arg(iFormat));
        return false;
    }
    if (!m_mp3.create(sFileName)) {
        fail(m_mp3.errorString());
        return false;
    }
    m_wave.setTags(m_tags); // a kept wave file carries the same tags
    m_wave.setTee([this](const char* pData, size_t lBytes) { feed(pData, lBytes); });
    if (!m_wave.open(m_sWaveFile, iFormat)) {
        fail(m_wave.errorString());
        abandon();
        return false;
    }

    int sockets[2];
    // Close-on-exec keeps the encoder from inheriting the sending end; holding that itself, it
    // would never see its input end. The copies made by dup2 below stay open in the encoder.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        fail(QStringLiteral("Error encoding ") + m_sMp3File);
        abandon();
        return false;
    }
    m_iSocket = sockets[0];
    // The encoder's input, its output (the working MP3 file) and no terminal for its progress.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, m_mp3.fd(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray folder = QFile::encodeName(m_sWorkingDirectory);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    // Absolute, because the child changes folder before the program is looked up.
    const QByteArray program = QFile::encodeName(encoder.absoluteFilePath());
    QList<QByteArray> args{program};
    for (const QString& sArgument : arguments())
        args << sArgument.toLocal8Bit();
    // These pointers lead into args, which must stay unchanged until the spawn has returned.
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int iSpawned = ::posix_spawn(&m_pid, program.constData(), &actions, nullptr, argv.data(), environ);
    // The encoder now has its own copy of the receiving end. Were ours left open, a send after the
    // encoder's exit would not fail but could block once the buffer filled.
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (iSpawned != 0) {
        // Keeps stopEncoder() from signalling or awaiting a process that was never started.
        m_pid = -1;
        fail(QStringLiteral("Error encoding ") + m_sMp3File);
        abandon();
        return false;
    }
    // A wave header whose sizes say "until the end": the encoder reads the stream to its close.
    const QByteArray head = WavWriter::streamHeader(*format);
    feed(head.constData(), size_t(head.size()));
    return true;
}

void Mp3StreamWriter::feed(const char* pData, size_t lBytes)
{
    while (lBytes > 0 && !m_bBroken) {
        // MSG_NOSIGNAL: an encoder that has ended must fail the recording, not kill the program.
        const ssize_t n = ::send(m_iSocket, pData, lBytes, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_bBroken = true;
            return;
        }
        // A send may take only part: if 1000 of 4096 bytes go, the next round offers the remaining
        // 3096.
        pData += n;
        lBytes -= size_t(n);
    }
}

bool Mp3StreamWriter::write(const qint16* pSamples, qint64 lCount, int iRate)
{
    if (!m_sError.isEmpty() || m_iSocket < 0)
        return false;
    if (!m_wave.write(pSamples, lCount, iRate)) {
        fail(m_wave.errorString());
        return false;
    }
    // The samples just written are already in the wave file; only the MP3 is lost at this point.
    if (m_bBroken) {
        fail(QStringLiteral("Error encoding ") + m_sMp3File);
        return false;
    }
    return true;
}

bool Mp3StreamWriter::waitForEncoder()
{
    int iStatus = 0;
    pid_t done = -1;
    do
        done = ::waitpid(m_pid, &iStatus, 0);
    while (done < 0 && errno == EINTR);
    m_pid = -1;
    // Death by a signal counts as failure, just as a non-zero exit code does.
    return done > 0 && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
}

bool Mp3StreamWriter::close()
{
    if (m_iSocket < 0)
        return false;
    if (!m_sError.isEmpty()) {
        abandon();
        return false;
    }
    // The wave file is the recording: it is complete and in place before the encoder's result
    // is known, and stays when the encoder fails, as after a conversion that failed.
    if (!m_wave.close()) {
        fail(m_wave.errorString());
        abandon();
        return false;
    }
    m_bWaveComplete = true;
    ::close(m_iSocket);
    m_iSocket = -1;
    // The wait comes first in the condition so that the encoder is reaped even when the stream
    // broke.
    const bool bEncoded = waitForEncoder() && !m_bBroken;
    struct stat mp3
    {
    };
    if (!bEncoded || ::fstat(m_mp3.fd(), &mp3) != 0 || mp3.st_size == 0) {
        fail(QStringLiteral("Error encoding ") + m_sMp3File);
        m_mp3.discard();
        return false;
    }
    if (!m_mp3.replaceTarget()) {
        fail(m_mp3.errorString());
        return false;
    }
    // When both names are the same path, the MP3 has just replaced the wave file, and removing it
    // would delete the result.
    if (!m_bKeepWave && QFileInfo(m_sWaveFile).absoluteFilePath() != QFileInfo(m_sMp3File).absoluteFilePath())
        QFile::remove(m_sWaveFile);
    return true;
}

void Mp3StreamWriter::stopEncoder()
{
    if (m_iSocket >= 0) {
        ::close(m_iSocket);
        m_iSocket = -1;
    }
    // The guard matters: kill() with -1 would signal every process the user may signal.
    // waitForEncoder() resets the id, so a repeated call does nothing.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        waitForEncoder();
    }
}

void Mp3StreamWriter::abandon()
{
    stopEncoder();
    m_wave.abandon();
    m_mp3.discard();
}
