#include "SingleInstance.h"

#include "App.h"
#include "frmParlavox.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

namespace {
// A window that does not answer within this time is taken as gone: the caller opens its own.
constexpr int kCallTimeoutMs = 5000;
}

SingleInstance::SingleInstance(frmParlavox* pWindow) : QObject(pWindow), m_pWindow(pWindow) {}

SingleInstance::~SingleInstance()
{
    if (!m_bServing)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(ServiceName());
    bus.unregisterObject(ObjectPath());
}

QString SingleInstance::ServiceName()
{
    return App::Id();
}

QString SingleInstance::ObjectPath()
{
    return QLatin1Char('/') + ServiceName().replace(QLatin1Char('.'), QLatin1Char('/'));
}

bool SingleInstance::HandOver(const QStringList& asFiles)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceName(), ObjectPath(), ServiceName(),
                                                       QStringLiteral("Open"));
    call.setAutoStartService(false);
    call << asFiles;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool SingleInstance::Serve()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object first: a call that finds the name must find the object behind it.
    if (!bus.registerObject(ObjectPath(), this, QDBusConnection::ExportScriptableSlots))
        return false;
    if (!bus.registerService(ServiceName())) {
        bus.unregisterObject(ObjectPath());
        return false;
    }
    m_bServing = true;
    return true;
}

void SingleInstance::Open(const QStringList& asFiles)
{
    // Answered at once; the files open afterwards, so that a message about one of them does not
    // keep the caller waiting.
    QTimer::singleShot(0, m_pWindow, [window = m_pWindow, asFiles] {
        window->BringToFront();
        window->OpenHandedFiles(asFiles);
    });
}
