#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// While it lives, user input reaches no window of the program but one control, the Cancel button
// of the work that runs, and the dialogs that open meanwhile. Other events (painting, timers,
// the engines' reports, the close box) go on as usual.
class InputGuard : public QObject
{
    Q_OBJECT

public:
    explicit InputGuard(QWidget* pAllowed);
    ~InputGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool reaches(const QObject* pReceiver) const;

    QPointer<QWidget> m_pAllowed;
};
