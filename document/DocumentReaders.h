#pragma once

#include "ImportText.h"

#include <QString>

// The readers of every kind DocumentImport names (PDF, EPUB, HTML, XHTML, DOCX, ODT, RTF), chosen by
// the file name's extension. They live in the reader module with the libraries they need.
namespace DocumentReaders {

// The document's text as its reader gives it, or the reason there is none.
ImportResult read(const QString& sFileName, const ImportControl& control);

} // namespace DocumentReaders
