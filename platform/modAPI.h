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

} // namespace modAPI
