#include "PdfReader.h"

#include "PdfPages.h"

#include <QCoreApplication>

#include <poppler-qt6.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Pages are read by at most this many threads, each given at least this many pages.
constexpr int kMostThreads = 4;
constexpr int kPagesPerThread = 8;

QString tr(const char* pText)
{
    return QCoreApplication::translate("PdfReader", pText);
}

} // namespace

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
    // Poppler reads one document on one thread at a time: each thread reads pages of a document of
    // its own, taking the next page left until none is. The document opened here stays open
    // meanwhile, and with it poppler's settings, which the readers share.
    std::atomic_int iNext = 0;
    std::atomic_int iDone = 0;
    const auto readPages = [&](bool bReporting) {
        const PdfPages source(sFileName);
        for (int i = iNext++; i < iPages; i = iNext++) {
            if (control.cancelled())
                return;
            if (const std::optional<PdfLayout::WordLines> words = source.words(i)) {
                pages[std::size_t(i)] = PdfLayout::readPage(*words);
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
        helpers.emplace_back([&] { readPages(false); });
    }
    readPages(true);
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
