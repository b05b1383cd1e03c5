/*
 * Hosts the two player adaptors on one object and publishes it on the session bus; the destructor
 * withdraws only what Serve managed to offer.
 */
#include "MediaControls.h"

#include "MprisPlayer.h"
#include "MprisRoot.h"
#include "frmParlavox.h"

#include <QDBusConnection>

MediaControls::MediaControls(frmParlavox* pWindow) : QObject(pWindow)
{
    // Made before Serve: ExportAdaptors exports the adaptors that are children of this object,
    // which also deletes them.
    new MprisRoot(this, pWindow);
    new MprisPlayer(this, pWindow);
}

MediaControls::~MediaControls()
{
    if (!m_bServing)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(ServiceName());
    bus.unregisterObject(ObjectPath());
}

QString MediaControls::ServiceName()
{
    // Exactly this name: desktops find players by the prefix, and one window serves a session.
    return QStringLiteral("org.mpris.MediaPlayer2.parlavox");
}

QString MediaControls::ObjectPath()
{
    return QStringLiteral("/org/mpris/MediaPlayer2");
}

bool MediaControls::Serve()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object comes before the name, so a client that sees the name finds a player.
    if (!bus.registerObject(ObjectPath(), this, QDBusConnection::ExportAdaptors))
        return false;
    if (!bus.registerService(ServiceName())) {
        bus.unregisterObject(ObjectPath());
        return false;
    }
    m_bServing = true;
    return true;
}
