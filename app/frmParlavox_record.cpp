// Recording documents into wave (and MP3) files.
#include "frmParlavox.h"

void frmParlavox::RecordDocument(bool) {}
void frmParlavox::mnuRecordWindow_Click() {}
void frmParlavox::mnuRecordAll_Click() {}
