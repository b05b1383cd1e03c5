/*
 * Turns drags of local files over watched widgets into a signal with their paths, by taking the
 * drag events before the widgets see them.
 */
#include "FileDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

FileDrop::FileDrop(QObject* parent) : QObject(parent) {}

void FileDrop::watch(QWidget* pWidget)
{
    pWidget->setAcceptDrops(true);
    pWidget->installEventFilter(this);
}

QStringList FileDrop::localFiles(const QMimeData* pData)
{
    QStringList asFiles;
    if (!pData || !pData->hasUrls())
        return asFiles;
    const QList<QUrl> urls = pData->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            asFiles << url.toLocalFile();
    }
    return asFiles;
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // QDragEnterEvent and QDragMoveEvent derive from QDropEvent, so one cast fits the three
        // types.
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList asFiles = localFiles(drop->mimeData());
        if (asFiles.isEmpty())
            break;
        // Copy, whatever action the source proposes: after a move the source might delete its
        // files.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (event->type() == QEvent::Drop)
            emit FilesDropped(asFiles);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
