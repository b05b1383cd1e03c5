#pragma once

#include <QDialog>

// The About box: title, version, copyright notice and the maker.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit frmAbout(QWidget* parent = nullptr);
};
