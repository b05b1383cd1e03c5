#pragma once

#include <QString>

// The operating-system calls the program makes directly.
namespace modAPI {

// True when an ordinary file (not a folder, device or dangling link) exists at sPath.
bool FileExists(const QString& sPath);
// Deletes a file; true when it is gone afterwards.
bool DeleteFile(const QString& sPath);
// True when both names lead to one file: the same absolute path, or one existing file reached
// through links.
bool SamePath(const QString& sPath1, const QString& sPath2);

// Makes a new, empty file with a hidden name of its own in the folder of sBeside, ending in
// sSuffix, with the permissions a new file gets there: a place for work that replaces or becomes
// sBeside only once it is complete. Its path, or empty when it cannot be made (sError says why).
QString CreateWorkingFile(const QString& sBeside, const QString& sSuffix, QString* psError = nullptr);
// Puts sFrom in place of sTo in one step, whatever is at sTo; sTo keeps the permissions it had.
bool ReplaceFile(const QString& sFrom, const QString& sTo, QString* psError = nullptr);
// Moves sFrom to sTo only when nothing is at sTo, in one step: never replaces a file.
bool MoveToFreeName(const QString& sFrom, const QString& sTo);

} // namespace modAPI
