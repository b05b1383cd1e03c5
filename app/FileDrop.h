#pragma once

#include <QObject>
#include <QStringList>

class QMimeData;
class QWidget;

// Takes drags that carry local files over the widgets it watches and reports the dropped files;
// every other drag (text into a document) goes on to the widget as before.
class FileDrop : public QObject
{
    Q_OBJECT

public:
    explicit FileDrop(QObject* parent = nullptr);

    // Makes pWidget accept drops and watches it.
    void watch(QWidget* pWidget);
    // The local files a drag carries, in its order; empty when it carries none.
    static QStringList localFiles(const QMimeData* pData);

signals:
    void FilesDropped(const QStringList& asFileNames);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
