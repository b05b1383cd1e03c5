#include "PdfPages.h"

#include <QFile>

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>

namespace {

// Where a word may end in a raised footnote mark, the layout needs its characters' boxes.
bool mayEndInMark(const QString& sText)
{
    if (sText.size() < 2)
        return false;
    const QChar last = sText.back();
    return last.isDigit() || last == u'*' || last == u'\u2020' || last == u'\u2021';
}

QRectF box(double xMin, double yMin, double xMax, double yMax)
{
    return QRectF(xMin, yMin, xMax - xMin, yMax - yMin);
}

} // namespace

PdfPages::PdfPages(const QString& sFileName)
{
    Q_ASSERT(globalParams);
    m_pDocument = std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(sFileName).toStdString()));
    if (!m_pDocument->isOk())
        m_pDocument.reset();
}

PdfPages::~PdfPages() = default;

bool PdfPages::isOpen() const
{
    return m_pDocument != nullptr;
}

int PdfPages::pageCount() const
{
    return m_pDocument ? m_pDocument->getNumPages() : 0;
}

std::optional<PdfLayout::WordLines> PdfPages::words(int iPage) const
{
    if (!m_pDocument || iPage < 0 || iPage >= m_pDocument->getNumPages() || !m_pDocument->getPage(iPage + 1))
        return std::nullopt;
    PdfLayout::WordLines lines;
    // At 72 dpi a box is in points, as the layout measures. The document's cross-reference table is
    // shared between pages rather than copied for each: fonts and resources are parsed once per
    // reader, not once per page, which is most of what reading a page costs.
    TextOutputDev device(nullptr, false, 0, false, false);
    if (!device.isOk())
        return lines;
    m_pDocument->displayPageSlice(&device, iPage + 1, 72, 72, 0, false, false, false, -1, -1, -1, -1, nullptr,
                                  nullptr, nullptr, nullptr, false);
    const std::unique_ptr<TextWordList> list = device.makeWordList();
    if (!list)
        return lines;
    std::vector<PdfLayout::Word> current;
    for (int i = 0; i < list->getLength(); ++i) {
        const TextWord* pWord = list->get(i);
        PdfLayout::Word word;
        const std::unique_ptr<GooString> text(pWord->getText());
        word.sText = QString::fromUtf8(text->c_str(), qsizetype(text->getLength()));
        double xMin, yMin, xMax, yMax;
        pWord->getBBox(&xMin, &yMin, &xMax, &yMax);
        word.box = box(xMin, yMin, xMax, yMax);
        word.bSpaceAfter = pWord->hasSpaceAfter();
        if (mayEndInMark(word.sText)) {
            // One box for each character of the text; poppler's characters may be fewer (a
            // ligature spelled out), and those beyond have none.
            word.chars.reserve(std::size_t(word.sText.size()));
            for (qsizetype c = 0; c < word.sText.size(); ++c) {
                if (c < pWord->getLength()) {
                    pWord->getCharBBox(int(c), &xMin, &yMin, &xMax, &yMax);
                    word.chars.push_back(box(xMin, yMin, xMax, yMax));
                } else {
                    word.chars.emplace_back();
                }
            }
        }
        current.push_back(std::move(word));
        if (!pWord->nextWord())
            lines.push_back(std::exchange(current, {}));
    }
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}
