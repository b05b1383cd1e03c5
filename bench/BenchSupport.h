#pragma once

#include <QString>

#include <functional>

// Small pieces the timing benchmarks share.
namespace BenchSupport {

// Runs the event loop until done() holds (polled every iPollMs) or iTimeoutMs have passed.
void waitFor(const std::function<bool()>& done, int iTimeoutMs, int iPollMs = 10);

// The text of sFile, or sDefault when sFile is empty. False, with a message printed, when the
// file cannot be read.
bool readText(const QString& sFile, const QString& sDefault, QString& sText);

} // namespace BenchSupport
