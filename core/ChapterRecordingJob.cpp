#include "ChapterRecordingJob.h"

#include "SubtitleWriter.h"
#include "clsSpeech.h"
#include "modAPI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <unistd.h>

ChapterRecordingJob::ChapterRecordingJob(clsSpeech& engine, QString sText, QList<ChapterSplit::Chapter> chapters,
                                         VoiceSettings voice, RecordingOutput book, QObject* parent)
    : QObject(parent), m_engine(engine), m_sText(std::move(sText)), m_chapters(std::move(chapters)),
      m_voice(std::move(voice)), m_book(std::move(book))
{
    const QFileInfo target(m_book.target());
    m_sFolder = target.absolutePath();
    m_sBook = target.completeBaseName();
    m_sExtension = target.suffix().isEmpty() ? outputFormat(m_book.format).extension() : target.suffix();
    for (int i = 0; i < m_chapters.size(); ++i)
        m_asChapterFiles << QDir(m_sFolder).filePath(
            ChapterSplit::fileName(m_sBook, i + 1, int(m_chapters.size()), m_chapters.at(i).sTitle, m_sExtension));
}

ChapterRecordingJob::~ChapterRecordingJob()
{
    // The chapter's job cancels its own recording; the working folder goes with its files.
    m_pJob.reset();
    m_pWorking.reset();
}

QString ChapterRecordingJob::playlistFile() const
{
    return QDir(m_sFolder).filePath(ChapterSplit::safeName(m_sBook, 200) + QStringLiteral(".m3u"));
}

QStringList ChapterRecordingJob::outputFiles() const
{
    QStringList asFiles;
    for (const QString& sChapter : m_asChapterFiles) {
        asFiles << sChapter;
        if (m_book.subtitles != SubtitleWriter::None)
            asFiles << SubtitleWriter::fileFor(sChapter, m_book.subtitles);
        if (!m_book.inProcess() && !m_book.sMP3File.isEmpty() && m_book.encoder.bKeepWave)
            asFiles << RecordingOutput::forFile(sChapter, m_book.format, m_book.encoder).sWaveFile;
    }
    asFiles << playlistFile();
    return asFiles;
}

void ChapterRecordingJob::start()
{
    Q_ASSERT(!m_bRunning);
    m_bRunning = true;
    m_bCancelRequested = false;
    m_iNext = 0;
    m_iDoneChars = 0;
    m_playlist.clear();
    // Hidden, and in the target's folder so that each file moves into place in one step.
    m_pWorking = std::make_unique<QTemporaryDir>(QDir(m_sFolder).filePath(QStringLiteral(".parlavox-chapters-XXXXXX")));
    if (!m_pWorking->isValid()) {
        const QString sReason = tr("Cannot record the chapters into \"%1\": %2").arg(m_sFolder, m_pWorking->errorString());
        m_pWorking.reset();
        QTimer::singleShot(0, this, [this, sReason] { fail(sReason); });
        return;
    }
    QTimer::singleShot(0, this, &ChapterRecordingJob::startChapter);
}

void ChapterRecordingJob::cancel()
{
    if (!m_bRunning || m_bCancelRequested)
        return;
    m_bCancelRequested = true;
    if (m_pJob)
        m_pJob->cancel();
}

void ChapterRecordingJob::startChapter()
{
    if (!m_bRunning)
        return;
    if (m_bCancelRequested) {
        end();
        emit cancelled();
        return;
    }
    const int i = m_iNext;
    const ChapterSplit::Chapter& chapter = m_chapters.at(i);
    const QString sName = QFileInfo(m_asChapterFiles.at(i)).fileName();
    RecordingOutput output = RecordingOutput::forFile(m_pWorking->filePath(sName), m_book.format, m_book.encoder);
    output.subtitles = m_book.subtitles;
    output.bMp3WhileSpeaking = m_book.bMp3WhileSpeaking;
    output.tags = m_book.tags;
    output.tags.sTitle = chapter.sTitle;
    output.tags.sAlbum = m_sBook;
    output.tags.iTrack = i + 1;

    m_pJob = std::make_unique<RecordingJob>(m_engine, m_sText.mid(chapter.iStart, chapter.iEnd - chapter.iStart),
                                            m_voice, std::move(output), this);
    const qsizetype iTotal = std::max<qsizetype>(1, m_sText.size());
    const qsizetype iChapterChars = chapter.iEnd - chapter.iStart;
    connect(m_pJob.get(), &RecordingJob::progress, this, [this, iTotal, iChapterChars](RecordingJob::Step step, int iPermille) {
        // Recording takes the chapter's share; a conversion afterwards shows as its end.
        const qsizetype iDone = m_iDoneChars + (step == RecordingJob::Step::Recording ? iChapterChars * iPermille / 1000 : iChapterChars);
        emit progress(int(std::min<qsizetype>(1000, iDone * 1000 / iTotal)));
    });
    connect(m_pJob.get(), &RecordingJob::finished, this, &ChapterRecordingJob::chapterEnded);
    connect(m_pJob.get(), &RecordingJob::failed, this, [this](RecordingJob::Step, const QString& sReason) {
        // The reason names the working file; the user knows the chapter by its own name.
        QString sText = sReason;
        const QString sWorking = m_pWorking->path() + u'/';
        sText.replace(sWorking, QDir(m_sFolder).filePath(QString()));
        fail(sText.isEmpty() ? tr("Unable to record %1").arg(m_asChapterFiles.at(m_iNext)) : sText);
    });
    connect(m_pJob.get(), &RecordingJob::cancelled, this, [this](RecordingJob::Step) {
        end();
        emit cancelled();
    });
    m_pJob->setNextFollows(i + 1 < m_chapters.size() || m_bNextFollows);
    if (i + 1 < m_chapters.size()) {
        const ChapterSplit::Chapter& next = m_chapters.at(i + 1);
        if (next.iEnd - next.iStart <= clsSpeech::SpeakAheadLimit())
            m_pJob->setNextText(m_sText.mid(next.iStart, next.iEnd - next.iStart));
    }
    emit chapterStarted(i, int(m_chapters.size()), m_asChapterFiles.at(i));
    m_pJob->start();
}

void ChapterRecordingJob::chapterEnded()
{
    const ChapterSplit::Chapter& chapter = m_chapters.at(m_iNext);
    const int iRate = m_engine.RecordedRate();
    m_playlist.append({QFileInfo(m_asChapterFiles.at(m_iNext)).fileName(), chapter.sTitle,
                       iRate > 0 ? (m_engine.RecordedFrames() + iRate / 2) / iRate : -1});
    m_iDoneChars += chapter.iEnd - chapter.iStart;
    // The job may be the one calling: it goes once its signal has returned.
    m_pJob.release()->deleteLater();
    if (++m_iNext < m_chapters.size()) {
        QTimer::singleShot(0, this, &ChapterRecordingJob::startChapter);
        return;
    }
    if (m_bCancelRequested) {
        end();
        emit cancelled();
        return;
    }
    QString sError;
    if (!commit(sError)) {
        fail(sError);
        return;
    }
    emit progress(1000);
    end();
    emit finished();
}

bool ChapterRecordingJob::commit(QString& sError)
{
    const QString sPlaylist = playlistFile();
    if (!ChapterSplit::writePlaylist(m_pWorking->filePath(QFileInfo(sPlaylist).fileName()), m_playlist, sError)) {
        sError.replace(m_pWorking->path() + u'/', QDir(m_sFolder).filePath(QString()));
        return false;
    }
    const QStringList asFiles = outputFiles();
    const QDir working(m_pWorking->path());
    // A folder where a file would go cannot be replaced: found before anything moves.
    for (const QString& sFile : std::as_const(asFiles)) {
        if (QFileInfo(sFile).isDir()) {
            sError = tr("Cannot record \"%1\": a folder of that name is in the way.").arg(sFile);
            return false;
        }
    }
    // All or nothing: a file already there is kept under a second name in the working folder
    // until every file is in place, so that a failure part-way can put each one back.
    struct Placed
    {
        QString sTarget;
        QString sKept; // the file it replaced; empty when there was none
    };
    QList<Placed> placed;
    const auto rollBack = [&placed] {
        for (qsizetype i = placed.size() - 1; i >= 0; --i) {
            const Placed& step = placed.at(i);
            if (step.sKept.isEmpty())
                QFile::remove(step.sTarget);
            else
                modAPI::ReplaceFile(step.sKept, step.sTarget);
        }
    };
    for (const QString& sFile : std::as_const(asFiles)) {
        const QString sFrom = working.filePath(QFileInfo(sFile).fileName());
        if (!QFileInfo::exists(sFrom))
            continue;
        Placed step{sFile, {}};
        const QFileInfo target(sFile);
        if (target.exists() || target.isSymLink()) {
            step.sKept = working.filePath(QStringLiteral(".replaced-%1").arg(placed.size()));
            const QByteArray to = QFile::encodeName(sFile);
            const QByteArray kept = QFile::encodeName(step.sKept);
            // A second name keeps the old file in place until the new one replaces it in one step;
            // where the file system has no such names, it moves aside.
            if (::link(to.constData(), kept.constData()) != 0 &&
                ::rename(to.constData(), kept.constData()) != 0) {
                sError = tr("Cannot put \"%1\" in place: %2").arg(sFile, qt_error_string(errno));
                rollBack();
                return false;
            }
        }
        QString sMoveError;
        if (!modAPI::ReplaceFile(sFrom, sFile, &sMoveError)) {
            sError = tr("Cannot put \"%1\" in place: %2").arg(sFile, sMoveError);
            if (!step.sKept.isEmpty())
                modAPI::ReplaceFile(step.sKept, sFile); // back, if it moved aside
            rollBack();
            return false;
        }
        placed.append(step);
    }
    return true;
}

void ChapterRecordingJob::fail(const QString& sReason)
{
    // The chapters after the failed one are not recorded.
    if (!m_bNextFollows)
        m_engine.NoRecordingFollows();
    end();
    emit failed(sReason);
}

void ChapterRecordingJob::end()
{
    m_bRunning = false;
    if (m_pJob)
        m_pJob.release()->deleteLater();
    // Whatever the run made and did not put in place goes with the folder.
    m_pWorking.reset();
}
