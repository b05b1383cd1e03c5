#pragma once

#include <QDialog>

class QLabel;
class QTimer;

// Shows the program's name and logo over the main window for two seconds after start-up.
class frmSplash : public QDialog
{
    Q_OBJECT

public:
    explicit frmSplash(QWidget* owner);
};
