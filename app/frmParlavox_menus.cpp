// Menus, toolbar, Edit, View, Window and Help commands of the main window.
#include "frmParlavox.h"

void frmParlavox::createMenus() {}
void frmParlavox::createToolBar() {}
void frmParlavox::refreshWindowList() {}
void frmParlavox::tbToolBar_ButtonClick(const QString&) {}
void frmParlavox::mnuEdit_Click() {}
void frmParlavox::mnuEditUndo_Click() {}
void frmParlavox::mnuEditCut_Click() {}
void frmParlavox::mnuEditCopy_Click() {}
void frmParlavox::mnuEditPaste_Click() {}
void frmParlavox::mnuViewToolbar_Click() {}
void frmParlavox::mnuViewStatusBar_Click() {}
void frmParlavox::mnuWindowCascade_Click() {}
void frmParlavox::mnuWindowTileHorizontal_Click() {}
void frmParlavox::mnuWindowTileVertical_Click() {}
void frmParlavox::mnuWindowArrangeIcons_Click() {}
void frmParlavox::mnuHelpContents_Click() {}
void frmParlavox::mnuHelpAbout_Click() {}
