#pragma once

#include <QDialog>

class QLabel;
class QTimer;

// Shows the program's name and logo over the main window for two seconds after start-up.
// Modeless and owned by the main window; it deletes itself when it closes.
class frmSplash : public QDialog
{
    Q_OBJECT

public:
    explicit frmSplash(QWidget* owner);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void tmrSplash_Timer();

    QLabel* imgLogo = nullptr;
    QLabel* lblProductName = nullptr;
    QTimer* tmrSplash = nullptr;
};
