#pragma once

#include "ImportText.h"

// The body text of an RTF document; control words, fonts, pictures and hidden text are dropped,
// footnotes go after the body. A reader of our own: RTF's text layer is small, and no maintained
// library for it is packaged.
ImportResult readRtf(const QString& sFileName);
