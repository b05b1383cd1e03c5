// File commands of the main window and its file dialog routines.
#include "frmParlavox.h"

#include "frmDocument.h"

#include <QMdiArea>

void frmParlavox::mnuFile_Click() {}

void frmParlavox::mnuFileNew_Click()
{
    ++m_lDocumentCount;
    frmDocument* document = createDocument();
    document->setWindowTitle(QStringLiteral("Document ") + QString::number(m_lDocumentCount));
    document->showMaximized();
}

void frmParlavox::mnuFileOpen_Click() {}
void frmParlavox::mnuFileClose_Click() {}
void frmParlavox::mnuFileSave_Click() {}
void frmParlavox::mnuFileSaveAs_Click() {}
void frmParlavox::mnuFileSaveAll_Click() {}
void frmParlavox::mnuFileExit_Click() { close(); }
bool frmParlavox::AskOpenFiles(QStringList&) { return false; }
bool frmParlavox::AskSaveFile(QString&, const QString&, const QString&) { return false; }
QString frmParlavox::ReplaceExtension(const QString& sFileName, const QString&) { return sFileName; }
