#include "DocumentLoad.h"

#include <QCoreApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

namespace {

// The text is laid into the document in parts of this many characters.
constexpr qsizetype kPart = 1 << 20;
// The share of the progress that reading and decoding take; laying out the text takes the rest.
constexpr qint64 kReadPermille = 300;

} // namespace

DocumentLoad::DocumentLoad(const QString& sPath, const QFont& font, QObject* parent)
    : QObject(parent), m_sPath(sPath), m_font(font)
{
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

void DocumentLoad::cancel()
{
    m_bCancel = true;
}

std::unique_ptr<QTextDocument> DocumentLoad::takeDocument()
{
    return std::move(m_pDocument);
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
        qsizetype iStart = std::max<qsizetype>(0, sText.size() - kPart);
        if (iStart > 0 && sText.at(iStart).isLowSurrogate())
            --iStart; // a character is never split
        cursor.setPosition(0);
        cursor.insertText(QStringView(sText).sliced(iStart).toString());
        sText.truncate(iStart);
        sText.squeeze();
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
    if (result.ok()) {
        auto pDocument = std::make_unique<QTextDocument>();
        pDocument->setDefaultFont(m_font);
        const bool bFilled = fill(
            pDocument.get(), std::exchange(result.sText, QString()), [this] { return m_bCancel.load(); },
            [this](qint64 iDone, qint64 iTotal) {
                report(int(kReadPermille + iDone * (1000 - kReadPermille) / std::max<qint64>(iTotal, 1)));
            });
        if (bFilled && !m_bCancel) {
            // Handed to the thread that takes it; deleted there if a late cancel drops it.
            pDocument->moveToThread(QCoreApplication::instance()->thread());
            m_pDocument = std::move(pDocument);
        }
    }
    if (m_bCancel) {
        result = DocumentSource::Result();
        result.bCancelled = true;
    }
    m_result = std::move(result);
    QMetaObject::invokeMethod(this, &DocumentLoad::finished, Qt::QueuedConnection);
    const std::lock_guard lock(m_mutex);
    m_bDone = true;
    m_done.notify_all();
}
