#pragma once

// Small, real documents made at run time for the import tests: PDFs drawn with QPdfWriter, zip
// containers written with libzip.

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include <zip.h>

#include <utility>

namespace ImportFixtures {

using ZipPart = std::pair<QString, QByteArray>;

inline bool writeFile(const QString& sPath, const QByteArray& bytes)
{
    QFile file(sPath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A zip container holding the parts as given, deflated.
inline bool writeZip(const QString& sPath, const QList<ZipPart>& parts)
{
    int iError = 0;
    zip_t* pZip = zip_open(QFile::encodeName(sPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &iError);
    if (!pZip)
        return false;
    for (const ZipPart& part : parts) {
        // The buffer is read when the archive is closed: libzip gets its own copy (none when empty).
        void* pCopy = nullptr;
        if (!part.second.isEmpty()) {
            pCopy = malloc(std::size_t(part.second.size()));
            memcpy(pCopy, part.second.constData(), std::size_t(part.second.size()));
        }
        zip_source_t* pSource = zip_source_buffer(pZip, pCopy, zip_uint64_t(part.second.size()), 1);
        if (!pSource || zip_file_add(pZip, part.first.toUtf8().constData(), pSource, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(pSource);
            zip_discard(pZip);
            return false;
        }
    }
    return zip_close(pZip) == 0;
}

// Pages of text lines drawn into a PDF; an empty line leaves a paragraph's gap. Each page gets
// `sHeader` at its top and its number at its bottom, in Roman numerals if asked.
inline bool writePdf(const QString& sPath, const QList<QStringList>& pages, const QString& sHeader,
                     bool bRomanNumbers = false)
{
    QPdfWriter writer(sPath);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSizeF(11);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal rLine = metrics.lineSpacing();
    const QRectF area =
        QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())).adjusted(40, 30, -40, -30);
    for (qsizetype iPage = 0; iPage < pages.size(); ++iPage) {
        if (iPage > 0)
            writer.newPage();
        painter.drawText(QPointF(area.left(), area.top() + metrics.ascent()), sHeader);
        qreal rY = area.top() + 3 * rLine;
        for (const QString& sLine : pages.at(iPage)) {
            if (!sLine.isEmpty())
                painter.drawText(QPointF(area.left(), rY + metrics.ascent()), sLine);
            rY += rLine;
        }
        static const char* const kRoman[] = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x"};
        const QString sNumber =
            bRomanNumbers ? QString::fromLatin1(kRoman[iPage % 10]) : QString::number(iPage + 1);
        painter.drawText(QPointF(area.center().x() - metrics.horizontalAdvance(sNumber) / 2, area.bottom()),
                         sNumber);
    }
    return painter.end();
}

// A PDF whose one page is a picture only, as a scanner makes it.
inline bool writeScannedPdf(const QString& sPath)
{
    QPdfWriter writer(sPath);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).fillRect(20, 40, 160, 20, Qt::black);
    painter.drawImage(QRectF(0, 0, writer.width() / 2.0, writer.height() / 4.0), image);
    return painter.end();
}

// A PDF encrypted with a user password: the standard security handler's dictionary with an owner
// and user key that no empty password matches.
inline QByteArray encryptedPdf()
{
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                 "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + QByteArray(64, 'a') +
                                     "> /U <" + QByteArray(64, 'b') + "> >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype iXref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype iOffset : offsets)
        pdf += QByteArray::number(iOffset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R /Encrypt 4 0 R /ID [<0123456789abcdef0123456789abcdef> "
           "<0123456789abcdef0123456789abcdef>] >>\nstartxref\n" +
           QByteArray::number(iXref) + "\n%%EOF\n";
    return pdf;
}

// A PDF of one page showing sText in a standard font (no fonts needed to write it), whose page
// tree claims iCount pages.
inline QByteArray onePagePdf(const QByteArray& sText, qint64 iCount = 1)
{
    const QByteArray content = "BT /F1 12 Tf 20 100 Td (" + sText + ") Tj ET";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count " + QByteArray::number(iCount) + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype iXref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype iOffset : offsets)
        pdf += QByteArray::number(iOffset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(iXref) + "\n%%EOF\n";
    return pdf;
}

// A PDF of one page of text whose page tree claims iCount pages.
inline QByteArray pdfClaimingPages(qint64 iCount)
{
    return onePagePdf("Hello from the only page.", iCount);
}

// The two-page paper of the tests: a hyphenated line break, a paragraph that goes on over the page
// break, a running header and page numbers.
inline bool writePaperPdf(const QString& sPath, bool bRomanNumbers = false)
{
    return writePdf(
        sPath,
        {{QStringLiteral("The first paragraph has a hyphen-"), QStringLiteral("ated word and ends here."),
          QString(), QStringLiteral("A second paragraph starts on this"),
          QStringLiteral("page and goes on to the next")},
         {QStringLiteral("page, where it ends."), QString(), QStringLiteral("Last words.")}},
        QStringLiteral("A Running Title"), bRomanNumbers);
}

inline QString paperPdfText()
{
    return QStringLiteral("The first paragraph has a hyphenated word and ends here.\n"
                          "A second paragraph starts on this page and goes on to the next page, where it "
                          "ends.\nLast words.");
}

} // namespace ImportFixtures
