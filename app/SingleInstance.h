#pragma once

#include <QObject>
#include <QStringList>

class frmParlavox;

// One window per user session, over the session bus: the first start offers its window under the
// application id, and a later start hands its files to that window and ends. Without a session
// bus every start is a window of its own.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.ostrandel.Parlavox")

public:
    explicit SingleInstance(frmParlavox* pWindow);
    ~SingleInstance() override;

    // Hands asFiles (absolute paths) to the window that serves this session; true when it took
    // them, false when there is no bus or no window serves it.
    static bool HandOver(const QStringList& asFiles);
    // Hands sText to the window that serves this session, to be read in a new document. 1 when
    // it took the text, 0 when no window serves (or there is no bus), -1 when the window is busy
    // recording and cannot read now.
    static int HandOverText(const QString& sText);
    // Offers the window to later starts; false when there is no bus or another window serves.
    bool Serve();

    static QString ServiceName();
    static QString ObjectPath();

public slots:
    // Called over the bus: opens the files in the window and brings it to the front.
    Q_SCRIPTABLE void Open(const QStringList& asFiles);
    // Called over the bus: reads sText in a new document window; false when the window is busy
    // with a recording.
    Q_SCRIPTABLE bool Speak(const QString& sText);

private:
    frmParlavox* m_pWindow;
    bool m_bServing = false;
};
