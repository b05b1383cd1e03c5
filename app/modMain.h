#pragma once

namespace modMain {
// Creates and shows the main window, then the splash screen over it.
void Main();
} // namespace modMain
