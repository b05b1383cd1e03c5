#pragma once

#include "ImportText.h"
#include "PdfLayout.h"

// A PDF's text layer, page by page in reading order. Lines of a paragraph are joined (a word that a
// line break hyphenated becomes whole again), and running headers, footers and page numbers go.
ImportResult readPdf(const QString& sFileName, const ImportControl& control = {});
