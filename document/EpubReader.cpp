#include "EpubReader.h"

#include "MarkupText.h"
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QHash>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

QString tr(const char* pText)
{
    return QCoreApplication::translate("EpubReader", pText);
}

// The package file that META-INF/container.xml names first.
QString packagePath(const QByteArray& container)
{
    QXmlStreamReader reader(container);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"rootfile")
            return reader.attributes().value(QStringLiteral("full-path")).toString();
    }
    return QString();
}

// A table of contents' entry: the part it points to (its fragment left out), its title and depth.
struct TocEntry
{
    QString sPart;
    QString sTitle;
    int iLevel = 1;
};

QString partOf(const QString& sFrom, QStringView href)
{
    const qsizetype iHash = href.indexOf(u'#');
    const QString sPath = QUrl::fromPercentEncoding(href.left(iHash < 0 ? href.size() : iHash).toUtf8());
    return sPath.isEmpty() ? QString() : ZipArchive::resolve(sFrom, sPath);
}

// The entries of an EPUB 3 navigation document's "toc" list, or of an EPUB 2 NCX file's navMap.
QList<TocEntry> tocEntries(const QString& sToc, const QByteArray& data)
{
    QList<TocEntry> entries;
    QXmlStreamReader reader(data);
    int iDepth = 0;       // lists (nav) or navPoints (NCX) open
    int iNavDepth = 0;    // inside the toc nav, counting nested navs
    bool bNcx = false;
    TocEntry entry;       // an NCX navPoint's label, until its content element names the part
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType eToken = reader.readNext();
        const QStringView name = reader.name();
        if (eToken == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (name == u"ncx") {
                bNcx = true;
            } else if (bNcx && name == u"navPoint") {
                ++iDepth;
                entry = TocEntry{QString(), QString(), iDepth};
            } else if (bNcx && name == u"text" && iDepth > 0 && entry.sTitle.isEmpty()) {
                entry.sTitle = reader.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
            } else if (bNcx && name == u"content" && iDepth > 0) {
                entry.sPart = partOf(sToc, attributes.value(QStringLiteral("src")));
                if (!entry.sPart.isEmpty() && !entry.sTitle.isEmpty())
                    entries << entry;
            } else if (!bNcx && name == u"nav") {
                if (iNavDepth > 0 || attributes.value(QStringLiteral("epub:type")).contains(u"toc"))
                    ++iNavDepth;
            } else if (iNavDepth > 0 && name == u"ol") {
                ++iDepth;
            } else if (iNavDepth > 0 && name == u"a") {
                const QString sPart = partOf(sToc, attributes.value(QStringLiteral("href")));
                const QString sTitle = reader.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
                if (!sPart.isEmpty() && !sTitle.isEmpty())
                    entries << TocEntry{sPart, sTitle, std::max(1, iDepth)};
            }
        } else if (eToken == QXmlStreamReader::EndElement) {
            if (bNcx && name == u"navPoint")
                --iDepth;
            else if (iNavDepth > 0 && name == u"ol")
                --iDepth;
            else if (iNavDepth > 0 && name == u"nav")
                --iNavDepth;
        }
    }
    // A damaged table of contents gives what it held up to the damage.
    return entries;
}

} // namespace

ImportResult readEpub(const QString& sFileName)
{
    ZipArchive archive(sFileName);
    if (!archive.isOpen())
        return ImportResult::failure(archive.errorString());

    QByteArray data;
    if (!archive.read(QStringLiteral("META-INF/container.xml"), data))
        return ImportResult::failure(tr("It is not an EPUB book: %1").arg(archive.errorString()));
    const QString sPackage = ZipArchive::resolve(QString(), packagePath(data));
    if (sPackage.isEmpty())
        return ImportResult::failure(tr("Its container file names no package."));
    if (!archive.read(sPackage, data))
        return ImportResult::failure(archive.errorString());

    // The manifest maps ids to parts; the spine lists ids in reading order.
    QHash<QString, QString> manifest;
    QStringList asSpine;
    QString sNavId; // the EPUB 3 navigation document
    QString sNcxId; // the EPUB 2 table of contents
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == u"item") {
            const QString sId = attributes.value(QStringLiteral("id")).toString();
            manifest.insert(sId, attributes.value(QStringLiteral("href")).toString());
            const QStringView properties = attributes.value(QStringLiteral("properties"));
            if (properties.split(u' ').contains(u"nav"))
                sNavId = sId;
        } else if (reader.name() == u"spine") {
            sNcxId = attributes.value(QStringLiteral("toc")).toString();
        } else if (reader.name() == u"itemref") {
            asSpine << attributes.value(QStringLiteral("idref")).toString();
        }
    }
    if (reader.hasError())
        return ImportResult::failure(
            tr("Its package \"%1\" is damaged: %2").arg(sPackage, reader.errorString()));

    // The chapters are the table of contents' entries, each where its part starts (the first entry
    // naming a part); a book without one has its parts' headings.
    QHash<QString, TocEntry> toc;
    for (const QString& sId : {sNavId, sNcxId}) {
        const QString sHref = manifest.value(sId);
        const QString sToc = sHref.isEmpty() ? QString() : ZipArchive::resolve(sPackage, sHref);
        if (!toc.isEmpty() || sToc.isEmpty() || !archive.read(sToc, data))
            continue;
        for (const TocEntry& entry : tocEntries(sToc, data)) {
            if (!toc.contains(entry.sPart))
                toc.insert(entry.sPart, entry);
        }
    }

    ImportText text;
    MarkupText markup(text);
    markup.setKeepHeadings(toc.isEmpty());
    for (const QString& sId : std::as_const(asSpine)) {
        const auto it = manifest.constFind(sId);
        if (it == manifest.constEnd())
            continue;
        const QString sPart = ZipArchive::resolve(sPackage, *it);
        if (sPart.isEmpty())
            return ImportResult::failure(
                tr("Its spine names \"%1\", which points outside the container.").arg(*it));
        // The package describes the book; it is none of its text.
        if (sPart == sPackage)
            continue;
        if (!archive.read(sPart, data))
            return ImportResult::failure(archive.errorString());
        text.endSection();
        if (const auto itToc = toc.constFind(sPart); itToc != toc.constEnd())
            text.headingHere(itToc->sTitle, itToc->iLevel);
        if (!markup.addXhtml(data))
            markup.addHtml(decodeHtml(data));
    }
    if (asSpine.isEmpty())
        return ImportResult::failure(tr("Its package lists no content."));
    // An empty window would say nothing of why.
    if (text.isEmpty())
        return ImportResult::failure(tr("The parts its package lists hold no text."));
    return text.result();
}
