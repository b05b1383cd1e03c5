#pragma once

#include "ImportText.h"

#include <QString>

// Documents that are read aloud through their text: PDF, EPUB, HTML, DOCX, ODT and RTF. The kind
// comes from the file name's extension; each kind has its own reader.
namespace DocumentImport {

// The Open dialog's filter for them.
QString filter();
bool isImportable(const QString& sFileName);
// The text of the document, or the reason there is none (a sentence, for a message box).
// A long read reports its pages through control and stops when asked to.
ImportResult importFile(const QString& sFileName, const ImportControl& control = {});
// The name its text is proposed to be saved under: the source's with ".txt" appended.
QString textFileName(const QString& sFileName);

} // namespace DocumentImport
