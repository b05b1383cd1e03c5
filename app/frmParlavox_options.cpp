// The Options command.
#include "frmParlavox.h"

void frmParlavox::mnuViewOptions_Click() {}
