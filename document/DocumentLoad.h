#pragma once

#include "DocumentSource.h"

#include <QFont>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <memory>
#include <thread>

class QTextDocument;

// Opens one file on a thread of its own: reads it through DocumentSource and lays its text into a
// text document ready for an editor, while the window goes on. It reports how far it is and ends
// through queued signals, and stops when cancelled; nothing of a cancelled or failed open remains.
class DocumentLoad : public QObject
{
    Q_OBJECT

public:
    DocumentLoad(const QString& sPath, const QFont& font, QObject* parent = nullptr);
    // Stops the thread and waits for it.
    ~DocumentLoad() override;

    void start();
    // Waits at most iMilliseconds for the thread to end; true when it has (finished is posted).
    bool wait(int iMilliseconds);
    // Asks the thread to stop; finished follows, with a cancelled result.
    void cancel();

    bool isCancelled() const { return m_bCancel; }
    QString path() const { return m_sPath; }
    // After finished: the outcome (its text already moved into the document) and the document,
    // once; the document lives on the calling thread, with no parent.
    DocumentSource::Result takeResult() { return std::move(m_result); }
    std::unique_ptr<QTextDocument> takeDocument();

    // Lays sText into pDocument, emptying sText as it goes so that the two never hold the whole
    // text at once; false when cancelled() said so between parts (the document is then incomplete).
    static bool fill(QTextDocument* pDocument, QString&& sText, const std::function<bool()>& cancelled,
                     const std::function<void(qint64 iDone, qint64 iTotal)>& progress);

signals:
    // How far the open is, in thousandths.
    void progress(int iPermille);
    void finished();

private:
    void run();
    void report(int iPermille);

    const QString m_sPath;
    const QFont m_font;
    std::atomic_bool m_bCancel = false;
    std::atomic_int m_iReported = -1;
    DocumentSource::Result m_result;
    std::unique_ptr<QTextDocument> m_pDocument;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    std::thread m_thread;
};
