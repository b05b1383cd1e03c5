/*
 * Answers for the program's identity from App and passes requests to the window, raising it at
 * once but closing it only from the event loop.
 */
#include "MprisRoot.h"

#include "App.h"
#include "frmParlavox.h"

#include <QTimer>

MprisRoot::MprisRoot(QObject* pObject, frmParlavox* pWindow) : QDBusAbstractAdaptor(pObject), m_pWindow(pWindow) {}

QString MprisRoot::Identity() const
{
    return App::Title();
}

QString MprisRoot::DesktopEntry() const
{
    return App::Id();
}

void MprisRoot::Raise()
{
    m_pWindow->BringToFront();
}

void MprisRoot::Quit()
{
    // After the reply: closing may ask about unsaved documents.
    QTimer::singleShot(0, m_pWindow, [window = m_pWindow] { window->close(); });
}
