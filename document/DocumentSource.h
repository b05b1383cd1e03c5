#pragma once

#include "ImportText.h"
#include "TextFileCodec.h"

#include <QString>

// Any file Parlavox opens, as the text it reads: a plain text file (its encoding detected, binary
// data and oversized files refused) or a document of a kind DocumentImport reads (PDF, EPUB, HTML,
// DOCX, ODT, RTF). No widgets, no message boxes; callable from any thread, one read per call.
class DocumentSource
{
public:
    struct Result
    {
        QString sText;
        // The document's caption: a text file's path, or for an imported document the name its
        // text is proposed to be saved under.
        QString sTitle;
        QString sReason;         // why there is no text, a sentence for a message box; empty on success
        bool bCancelled = false; // stopped on request: neither text nor a reason
        // The text was made from another kind of document: a new text, not yet saved anywhere.
        bool bImported = false;
        // How a plain text file stored its text, so that saving gives the same bytes back; for an
        // imported document the format of a new one.
        TextFileCodec codec;
        // Where an imported document's headings start in sText; none for a plain text file.
        TextHeadings headings;

        bool ok() const { return sReason.isEmpty() && !bCancelled; }
    };

    // Reads sPath. control's flag stops the read between parts (the result is then cancelled);
    // its progress is reported in bytes for a text file and in pages for a PDF.
    static Result read(const QString& sPath, const ImportControl& control = {});

    // The largest text file a document holds.
    static qint64 maxFileBytes();
};
