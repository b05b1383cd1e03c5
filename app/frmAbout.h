#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: title, version, copyright notice and the maker. Modal; Help About makes a new
// one every time.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit frmAbout(QWidget* parent = nullptr);

private:
    void Form_Load();

    QLabel* picIcon = nullptr;
    QLabel* lblOstrandel[3] = {nullptr, nullptr, nullptr}; // 0 name, 1 e-mail, 2 web address
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblCopyright = nullptr;
    QPushButton* cmdOK = nullptr;
};
