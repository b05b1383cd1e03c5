#pragma once

#include <QString>

// A module of the program's own (a shared library in its module folder), loaded the first time a
// run needs what it holds and kept loaded: the libraries behind reading documents and playing
// sound stay out of runs that neither read such a document nor play anything. Thread-safe.
class ModuleLibrary
{
public:
    // The function pSymbol of the module sName ("parlavox-documents"), or null with the reason in
    // sError (a sentence naming the module's file).
    static QFunctionPointer resolve(const QString& sName, const char* pSymbol, QString& sError);
    // Where the module sName lies: in the module folder relative to the program (the build tree
    // and an installed or relocated program alike), else in the configured one. Empty when it is
    // in neither.
    static QString path(const QString& sName);
};
