#pragma once

#include "PdfLayout.h"

#include <QString>

#include <memory>
#include <optional>

class PDFDoc;

// One reader's view of a PDF's pages: each page's words, line by line as poppler finds them, with
// what the layout needs of their boxes. A reader serves one thread; several may read one file at
// once. Poppler's own settings must live meanwhile, as they do while a Poppler::Document of the
// process is open.
class PdfPages
{
public:
    explicit PdfPages(const QString& sFileName);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    bool isOpen() const;
    int pageCount() const;

    // The words of page iPage (from 0); nothing when the document has no such page to read.
    std::optional<PdfLayout::WordLines> words(int iPage) const;

private:
    std::unique_ptr<PDFDoc> m_pDocument;
};
