#include "InputGuard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

bool isUserInput(QEvent::Type eType)
{
    switch (eType) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

InputGuard::InputGuard(QWidget* pAllowed) : m_pAllowed(pAllowed)
{
    qApp->installEventFilter(this);
}

InputGuard::~InputGuard()
{
    qApp->removeEventFilter(this);
}

bool InputGuard::reaches(const QObject* pReceiver) const
{
    const auto* widget = qobject_cast<const QWidget*>(pReceiver);
    if (!widget)
        return false;
    if (m_pAllowed && (widget == m_pAllowed || m_pAllowed->isAncestorOf(widget)))
        return true;
    // A message box or file dialog shown during the work answers as always.
    const QWidget* window = widget->window();
    return window == QApplication::activeModalWidget() || window == QApplication::activePopupWidget();
}

bool InputGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (!isUserInput(event->type()))
        return false;
    // Shortcuts go to actions, which are no widgets: only the allowed control's own one passes.
    if (event->type() == QEvent::Shortcut)
        return !reaches(watched);
    // A window hands its input on to the widget meant; that delivery is the one to judge.
    if (!watched->isWidgetType())
        return false;
    return !reaches(watched);
}
