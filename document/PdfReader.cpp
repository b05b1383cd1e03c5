#include "PdfReader.h"

#include <QCoreApplication>

#include <poppler-qt6.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <memory>
#include <vector>

namespace {

// Pages are read by at most this many threads, each given at least this many pages.
constexpr int kMostThreads = 4;
constexpr int kPagesPerThread = 8;

QString tr(const char* pText)
{
    return QCoreApplication::translate("PdfReader", pText);
}

// Where a word may end in a raised footnote mark, the layout needs its characters' boxes.
bool mayEndInMark(const QString& sText)
{
    if (sText.size() < 2)
        return false;
    const QChar last = sText.back();
    return last.isDigit() || last == u'*' || last == u'\u2020' || last == u'\u2021';
}

} // namespace

PdfLayout::WordLines pdfPageWords(const Poppler::Page& page)
{
    PdfLayout::WordLines lines;
    std::vector<PdfLayout::Word> current;
    for (const std::unique_ptr<Poppler::TextBox>& box : page.textList()) {
        PdfLayout::Word word;
        word.sText = box->text();
        word.box = box->boundingBox();
        word.bSpaceAfter = box->hasSpaceAfter();
        if (mayEndInMark(word.sText)) {
            word.chars.reserve(std::size_t(word.sText.size()));
            for (int i = 0; i < word.sText.size(); ++i)
                word.chars.push_back(box->charBoundingBox(i));
        }
        current.push_back(std::move(word));
        if (!box->nextWord())
            lines.push_back(std::exchange(current, {}));
    }
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}

ImportResult readPdf(const QString& sFileName, const ImportControl& control)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(sFileName);
    if (!document)
        return ImportResult::failure(tr("It is damaged or it is not a PDF document."));
    if (document->isLocked())
        return ImportResult::failure(tr("It is protected by a password, and its text cannot be read."));

    const int iPages = document->numPages();
    // A page tree that claims more pages than the file holds gives none.
    if (iPages <= 0)
        return ImportResult::failure(tr("It is damaged: its list of pages cannot be read."));
    std::vector<PdfLayout::Page> pages(static_cast<std::size_t>(iPages));
    std::vector<char> readable(pages.size(), 0);
    // Poppler reads one document on one thread at a time: each further thread reads pages of a
    // document of its own, taking the next page left until none is.
    std::atomic_int iNext = 0;
    std::atomic_int iDone = 0;
    const auto readPages = [&](Poppler::Document& source, bool bReporting) {
        for (int i = iNext++; i < iPages; i = iNext++) {
            if (control.cancelled())
                return;
            const std::unique_ptr<Poppler::Page> page = source.page(i);
            if (page) {
                pages[std::size_t(i)] = PdfLayout::readPage(pdfPageWords(*page));
                readable[std::size_t(i)] = 1;
            }
            ++iDone;
            if (bReporting)
                control.report(iDone, iPages);
        }
    };
    const int iThreads = std::clamp(QThread::idealThreadCount(), 1, kMostThreads);
    std::vector<std::thread> helpers;
    for (int t = 1; t < std::min(iThreads, iPages / kPagesPerThread); ++t) {
        helpers.emplace_back([&] {
            const std::unique_ptr<Poppler::Document> own = Poppler::Document::load(sFileName);
            if (own && !own->isLocked())
                readPages(*own, false);
        });
    }
    readPages(*document, true);
    for (std::thread& helper : helpers)
        helper.join();
    if (control.cancelled())
        return ImportResult::cancelled();
    control.report(iPages, iPages);
    const int iUnreadable = int(std::count(readable.begin(), readable.end(), 0));
    const bool bAnyText =
        std::any_of(pages.begin(), pages.end(), [](const PdfLayout::Page& page) { return !page.empty(); });
    if (!bAnyText && iUnreadable > 0)
        return ImportResult::failure(
            tr("It is damaged: %1 of its %2 pages cannot be read.").arg(iUnreadable).arg(iPages));
    if (!bAnyText)
        return ImportResult::failure(
            tr("It has no text layer (it may be a scanned document), so there is nothing to read."));
    return ImportResult::text(PdfLayout::text(std::move(pages)));
}
