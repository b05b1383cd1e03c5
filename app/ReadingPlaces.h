#pragma once

#include <QString>

// Where the reading of each file last stopped, kept for the next time the file is opened. The
// places live in the user's state folder ($XDG_STATE_HOME/Parlavox/places, by default
// ~/.local/state), not among the settings: they are the program's memory, not the user's choices.
// Only the most recent ones are kept, so the file stays small however many files are read.
namespace ReadingPlaces {

constexpr int kMaxPlaces = 500;

// The stored position for sFileName (an absolute path), or -1.
qint32 Find(const QString& sFileName);
void Remember(const QString& sFileName, qint32 lPosition);
void Forget(const QString& sFileName);
QString StoreFile();

} // namespace ReadingPlaces
