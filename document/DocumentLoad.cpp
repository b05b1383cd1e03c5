#include "DocumentLoad.h"

#include <QTextDocument>

#include <algorithm>

namespace {

// The text is laid into the document in parts of this many characters: small enough that the
// window's events wait no longer than a moment between two of them.
constexpr qsizetype kPart = 1 << 18;
// The share of the progress that reading and decoding take; laying out the text takes the rest.
constexpr qint64 kReadPermille = 300;

} // namespace

DocumentLoad::DocumentLoad(const QString& sPath, QObject* parent) : QObject(parent), m_sPath(sPath)
{
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, &DocumentLoad::fillNext);
}

DocumentLoad::~DocumentLoad()
{
    m_bCancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void DocumentLoad::start()
{
    m_thread = std::thread([this] { run(); });
}

bool DocumentLoad::wait(int iMilliseconds)
{
    std::unique_lock lock(m_mutex);
    return m_done.wait_for(lock, std::chrono::milliseconds(iMilliseconds), [this] { return m_bDone; });
}

void DocumentLoad::setTarget(QTextDocument* pTarget)
{
    m_pTarget = pTarget;
}

void DocumentLoad::cancel()
{
    m_bCancel = true;
}

DocumentSource::Result DocumentLoad::takeResult()
{
    // Taken: a reading that ends later has nobody left to tell.
    m_bFinished = true;
    m_fillTimer.stop();
    return std::move(m_result);
}

void DocumentLoad::fillPart(QTextCursor& cursor, QString& sText)
{
    qsizetype iStart = std::max<qsizetype>(0, sText.size() - kPart);
    if (iStart > 0 && sText.at(iStart).isLowSurrogate())
        --iStart; // a character is never split
    // In one edit block the cursor does not lay out the line it lands on: with the document's
    // widest line known only by its number, which the lines put before it shift, laying out the
    // first line could make the editor measure every line (an empty layout for each, kept).
    cursor.beginEditBlock();
    cursor.setPosition(0);
    cursor.insertText(QStringView(sText).sliced(iStart).toString());
    cursor.endEditBlock();
    sText.truncate(iStart);
    sText.squeeze();
}

bool DocumentLoad::fill(QTextDocument* pDocument, QString&& sText, const std::function<bool()>& cancelled,
                        const std::function<void(qint64, qint64)>& progress)
{
    pDocument->setUndoRedoEnabled(false);
    // From the end to the start: each part laid in is cut off the text, whose memory goes back
    // as the document's grows.
    QTextCursor cursor(pDocument);
    const qint64 iTotal = sText.size();
    while (!sText.isEmpty()) {
        if (cancelled && cancelled())
            return false;
        fillPart(cursor, sText);
        if (progress)
            progress(iTotal - sText.size(), iTotal);
    }
    sText = QString();
    pDocument->setUndoRedoEnabled(true);
    pDocument->setModified(false);
    return true;
}

void DocumentLoad::report(int iPermille)
{
    // Only changes reach the window: a queued signal for each part would flood it.
    if (m_iReported.exchange(iPermille) != iPermille)
        emit progress(iPermille);
}

void DocumentLoad::run()
{
    ImportControl control;
    control.pCancel = &m_bCancel;
    control.progress = [this](qint64 iDone, qint64 iTotal) {
        if (iTotal > 0)
            report(int(iDone * kReadPermille / iTotal));
    };
    DocumentSource::Result result = DocumentSource::read(m_sPath, control);
    if (m_bCancel) {
        result = DocumentSource::Result();
        result.bCancelled = true;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_result = std::move(result);
        m_bDone = true;
    }
    m_done.notify_all();
    QMetaObject::invokeMethod(this, &DocumentLoad::readDone, Qt::QueuedConnection);
}

// Back on the window's thread: the text goes into the target between the window's events.
void DocumentLoad::readDone()
{
    if (m_bFinished)
        return;
    if (!m_pTarget || !m_result.ok() || m_bCancel) {
        finish();
        return;
    }
    m_pTarget->clear();
    m_pTarget->setUndoRedoEnabled(false);
    m_cursor = QTextCursor(m_pTarget);
    m_iTotal = m_result.sText.size();
    m_bFilling = true;
    m_fillTimer.start();
}

void DocumentLoad::fillNext()
{
    if (!m_pTarget || m_bCancel) {
        finish();
        return;
    }
    fillPart(m_cursor, m_result.sText);
    const qint64 iLeft = m_result.sText.size();
    report(int(kReadPermille + (m_iTotal - iLeft) * (1000 - kReadPermille) / std::max<qint64>(m_iTotal, 1)));
    if (iLeft > 0)
        return;
    m_result.sText = QString();
    m_cursor = QTextCursor();
    m_pTarget->setUndoRedoEnabled(true);
    m_pTarget->setModified(false);
    m_bFilled = true;
    finish();
}

void DocumentLoad::finish()
{
    m_bFinished = true;
    m_fillTimer.stop();
    m_cursor = QTextCursor();
    // Stopped, or the target went away halfway: nothing of the file is to be opened.
    if (m_bCancel || (m_bFilling && !m_bFilled)) {
        m_result = DocumentSource::Result();
        m_result.bCancelled = true;
        m_bFilled = false;
    }
    // Told from the event loop, so that the receiver may delete this load.
    QMetaObject::invokeMethod(this, &DocumentLoad::finished, Qt::QueuedConnection);
}
