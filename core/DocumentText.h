#pragma once

#include <QString>

// The text of a document file as the document window would show it (line breaks as "\n"), or
// why there is none. Plain text and every imported kind.
struct DocumentText
{
    QString sText;
    QString sReason; // a sentence for the user; empty when the text was read

    bool ok() const { return sReason.isEmpty(); }
    static DocumentText read(const QString& sFileName);
};
