#pragma once

#include <QString>
#include <QStringList>

// The program's identity: what its version information and its location say about it.
namespace App {

QString Title();          // "Parlavox"
QString Id();             // "org.ostrandel.Parlavox": names the desktop entry, the icons and the bus service
int Major();
int Minor();
int Revision();
QString LegalCopyright(); // the copyright notice of the version information
QString Path();           // the folder that holds the program file

// Where a data file of the program lies: beside the program (a build tree), else in the
// installed data folder found relative to the program, else in the configured data folder.
// Empty when it is nowhere.
QString DataFile(const QString& sName);
// The canonical path of sName in the first of folders that holds it; empty when none does.
QString FirstFile(const QStringList& folders, const QString& sName);

} // namespace App
