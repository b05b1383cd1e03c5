#pragma once

#include "DocumentSource.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QTextDocument;

// Opens one file: reads it through DocumentSource on a thread of its own while the window goes on,
// then, given a target document, lays its text into that document part by part between the
// window's events. It reports how far it is and ends through queued signals, and stops when
// cancelled; nothing of a cancelled or failed open remains in the result.
class DocumentLoad : public QObject
{
    Q_OBJECT

public:
    explicit DocumentLoad(const QString& sPath, QObject* parent = nullptr);
    // Stops the thread and waits for it.
    ~DocumentLoad() override;

    void start();
    // Waits at most iMilliseconds for the reading to end; true when it has. The result may then
    // be taken at once, and nothing more follows.
    bool wait(int iMilliseconds);
    // Once the reading has ended the text goes into pTarget (emptied first), which must outlive
    // this load, rather than staying in the result; finished follows the last part.
    void setTarget(QTextDocument* pTarget);
    // Asks the reading or the laying in to stop; finished follows, with a cancelled result.
    void cancel();

    bool isCancelled() const { return m_bCancel; }
    QString path() const { return m_sPath; }
    // After finished (or a true wait): the outcome. With a target its text is already in the
    // target (filled() says so) and the result's text is empty.
    DocumentSource::Result takeResult();
    bool filled() const { return m_bFilled; }

    // Moves the last part of sText to the start of the cursor's document, never splitting a
    // character; sText shrinks as the document grows, so that the two never hold the whole text
    // twice. Undo should be off meanwhile.
    static void fillPart(QTextCursor& cursor, QString& sText);
    // Lays all of sText into pDocument by parts, reporting between them; false when cancelled()
    // said so between parts (the document is then incomplete).
    static bool fill(QTextDocument* pDocument, QString&& sText, const std::function<bool()>& cancelled,
                     const std::function<void(qint64 iDone, qint64 iTotal)>& progress);

signals:
    // How far the open is, in thousandths.
    void progress(int iPermille);
    void finished();

private:
    void run();
    void report(int iPermille);
    void readDone();
    void fillNext();
    void finish();

    const QString m_sPath;
    std::atomic_bool m_bCancel = false;
    std::atomic_int m_iReported = -1;
    DocumentSource::Result m_result;
    QPointer<QTextDocument> m_pTarget;
    QTextCursor m_cursor;
    QTimer m_fillTimer;
    qint64 m_iTotal = 0;
    bool m_bFilling = false;
    bool m_bFilled = false;
    bool m_bFinished = false;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    std::thread m_thread;
};
