#include "EpubReader.h"

#include "MarkupText.h"
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QHash>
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
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == u"item")
            manifest.insert(attributes.value(QStringLiteral("id")).toString(),
                            attributes.value(QStringLiteral("href")).toString());
        else if (reader.name() == u"itemref")
            asSpine << attributes.value(QStringLiteral("idref")).toString();
    }
    if (reader.hasError())
        return ImportResult::failure(
            tr("Its package \"%1\" is damaged: %2").arg(sPackage, reader.errorString()));

    ImportText text;
    MarkupText markup(text);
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
        if (!markup.addXhtml(data))
            markup.addHtml(decodeHtml(data));
    }
    if (asSpine.isEmpty())
        return ImportResult::failure(tr("Its package lists no content."));
    // An empty window would say nothing of why.
    if (text.isEmpty())
        return ImportResult::failure(tr("The parts its package lists hold no text."));
    return ImportResult::text(text.take());
}
