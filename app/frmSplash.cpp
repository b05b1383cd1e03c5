#include "frmSplash.h"

frmSplash::frmSplash(QWidget* owner) : QDialog(owner)
{
    setAttribute(Qt::WA_DeleteOnClose);
}
