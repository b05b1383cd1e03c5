#include "modMain.h"

#include "frmParlavox.h"
#include "frmSplash.h"

namespace modMain {

void Main()
{
    g_frmMain = new frmParlavox;
    g_frmMain->show();
    auto* splash = new frmSplash(g_frmMain);
    splash->show();
}

} // namespace modMain
