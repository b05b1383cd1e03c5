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

struct OutlineEntry
{
    QString sTitle;
    int iPage = 0; // from 0
    int iLevel = 1;
};

// The outline's entries of the first levels that point at a page of the document, in order.
void addOutline(const QVector<Poppler::OutlineItem>& items, int iLevel, int iPages, QList<OutlineEntry>& entries)
{
    for (const Poppler::OutlineItem& item : items) {
        const QSharedPointer<const Poppler::LinkDestination> destination = item.destination();
        const int iPage = destination ? destination->pageNumber() - 1 : -1;
        const QString sTitle = item.name().simplified();
        if (iPage >= 0 && iPage < iPages && !sTitle.isEmpty())
            entries.append({sTitle, iPage, iLevel});
        if (iLevel < 2 && item.hasChildren())
            addOutline(item.children(), iLevel + 1, iPages, entries);
    }
}

// Where each outline entry starts in the text: the line of its page that reads as its title, or
// else the page's first line.
TextHeadings outlineHeadings(const QList<OutlineEntry>& entries, const QString& sText,
                             const std::vector<qsizetype>& pageStarts)
{
    TextHeadings headings;
    const auto lineStartFrom = [&sText](qsizetype i) {
        while (i > 0 && i < sText.size() && sText.at(i - 1) != u'\n')
            ++i;
        return std::min(i, sText.size());
    };
    for (const OutlineEntry& entry : entries) {
        const qsizetype iFrom = lineStartFrom(pageStarts[std::size_t(entry.iPage)]);
        const qsizetype iTo = std::size_t(entry.iPage + 1) < pageStarts.size()
                                  ? lineStartFrom(pageStarts[std::size_t(entry.iPage + 1)])
                                  : sText.size();
        qsizetype iAt = iFrom;
        for (qsizetype i = iFrom; i < iTo;) {
            qsizetype iEnd = sText.indexOf(u'\n', i);
            if (iEnd < 0)
                iEnd = sText.size();
            if (QStringView(sText).sliced(i, iEnd - i).trimmed().startsWith(entry.sTitle, Qt::CaseInsensitive)) {
                iAt = i;
                break;
            }
            i = iEnd + 1;
        }
        if (iAt < sText.size() && (headings.isEmpty() || headings.back().iPosition < iAt))
            headings.append({iAt, entry.sTitle, entry.iLevel});
    }
    return headings;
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
    QList<OutlineEntry> outline;
    addOutline(document->outline(), 1, iPages, outline);
    std::vector<qsizetype> pageStarts;
    QString sText = PdfLayout::text(std::move(pages), &pageStarts);
    TextHeadings headings = outlineHeadings(outline, sText, pageStarts);
    return ImportResult::text(std::move(sText), std::move(headings));
}
