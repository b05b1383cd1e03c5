/*
 * Builds a small frameless window with a logo and the program's title and closes it again by
 * itself. The constructor creates the labels and the timer, then calls Form_Load, which places the
 * title and starts the countdown. A timeout, a key press or a click on either label each ends in
 * close(), and the delete-on-close attribute then frees the window.
 */
#include "frmSplash.h"

#include "App.h"
#include "Twips.h"

#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

frmSplash::frmSplash(QWidget* owner) : QDialog(owner, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowIcon(QIcon(QStringLiteral(":/icons/parlavox.svg")));
    setWindowTitle(App::Title());

    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::yellow);
    setPalette(black);
    setAutoFillBackground(true);
    // A twip is 1/1440 inch, so at 96 dots per inch 4560 by 2580 twips come to 304 by 172 pixels.
    setFixedSize(Twips::toPixelsX(this, 4560), Twips::toPixelsY(this, 2580));

    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(Twips::toPixelsX(this, 525), 0, Twips::toPixelsX(this, 3510), Twips::toPixelsY(this, 1530));
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setPixmap(QIcon(QStringLiteral(":/icons/logo.svg")).pixmap(imgLogo->size()));
    imgLogo->installEventFilter(this);

    lblProductName = new QLabel(QStringLiteral("Product"), this);
    lblProductName->setObjectName(QStringLiteral("lblProductName"));
    lblProductName->setAlignment(Qt::AlignCenter);
    lblProductName->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(32);
    font.setBold(true);
    lblProductName->setFont(font);
    lblProductName->installEventFilter(this);

    tmrSplash = new QTimer(this);
    tmrSplash->setObjectName(QStringLiteral("tmrSplash"));
    tmrSplash->setSingleShot(true);
    tmrSplash->setInterval(2000);
    connect(tmrSplash, &QTimer::timeout, this, &frmSplash::tmrSplash_Timer);

    Form_Load();
}

void frmSplash::Form_Load()
{
    lblProductName->setText(App::Title());
    // Full width, centred; as tall as the text needs but no less than its place.
    const int top = Twips::toPixelsY(this, 1800);
    // At 96 dots per inch the place is 51 pixels high and starts at 120 in a window of 172. A text
    // that needs 70 gets 52, since the title may not run past the window's lower edge.
    const int height = qMin(qMax(Twips::toPixelsY(this, 765), lblProductName->sizeHint().height()), this->height() - top);
    lblProductName->setGeometry(0, top, width(), height);
    tmrSplash->start();
}

void frmSplash::tmrSplash_Timer() { close(); }

void frmSplash::showEvent(QShowEvent* event)
{
    // The move comes before the base handler, which places a dialog that has not been moved yet.
    if (const QWidget* owner = parentWidget())
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
}

// Any key closes the window; QDialog's own handler is not called, so Escape and Enter get no
// separate treatment.
void frmSplash::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    close();
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event)
{
    // Only the logo and the name close it; a click elsewhere does nothing.
    if ((watched == imgLogo || watched == lblProductName) && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The position is relative to the label, so a press that is dragged off it before the
        // release does not count. close() only schedules the deletion, so the object still exists
        // for the return.
        if (static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
            close();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
