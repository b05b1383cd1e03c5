#include "MarkupText.h"

#include <QByteArrayView>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <array>

namespace {

// Content that is not part of the text read: code, styling, navigation, embedded media's fallbacks.
constexpr std::array<QStringView, 15> kDropped = {u"audio", u"button",   u"canvas",   u"head",   u"iframe",
                                                  u"nav",   u"noscript", u"object",   u"script", u"select",
                                                  u"style", u"svg",      u"template", u"title",  u"video"};

// Elements that stand on lines of their own.
constexpr std::array<QStringView, 33> kBlocks = {
    u"address", u"article", u"aside", u"blockquote", u"body", u"caption",  u"dd",
    u"details", u"dialog",  u"div",   u"dl",         u"dt",   u"fieldset", u"figcaption",
    u"figure",  u"footer",  u"form",  u"header",     u"hr",   u"html",     u"legend",
    u"li",      u"main",    u"ol",    u"p",          u"pre",  u"section",  u"summary",
    u"table",   u"tbody",   u"tr",    u"ul",         u"br"};

template <std::size_t N> bool among(const std::array<QStringView, N>& names, QStringView name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isHeading(QStringView name)
{
    return name.size() == 2 && name.at(0) == u'h' && name.at(1) >= u'1' && name.at(1) <= u'6';
}

// Named entities of XHTML 1 that EPUB books use without declaring them; anything else fails the
// strict reading and goes to the tolerant one.
QString xhtmlEntity(QStringView name)
{
    static const struct
    {
        QStringView name;
        char16_t ch;
    } kEntities[] = {{u"nbsp", 0x00A0},   {u"shy", 0x00AD},   {u"mdash", 0x2014}, {u"ndash", 0x2013},
                     {u"hellip", 0x2026}, {u"lsquo", 0x2018}, {u"rsquo", 0x2019}, {u"ldquo", 0x201C},
                     {u"rdquo", 0x201D},  {u"copy", 0x00A9}};
    for (const auto& entity : kEntities) {
        if (entity.name == name)
            return QString(QChar(entity.ch));
    }
    return QString();
}

// The HTML parser knows no document type declaration's internal subset: its entity declarations
// would be read as text. The subset goes, and its entities' plain values stand in for their
// references, once each (no value is expanded inside another) and up to a bound, so that a page
// cannot swell itself a thousandfold.
QString withoutInternalSubset(const QString& sPage)
{
    static const QRegularExpression kSubset(QStringLiteral(R"(<!DOCTYPE([^\[>]*)\[(.*?)\]\s*>)"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch subset = kSubset.match(sPage);
    if (!subset.hasMatch())
        return sPage;
    QString sText = sPage;
    sText.replace(subset.capturedStart(), subset.capturedLength(),
                  QStringLiteral("<!DOCTYPE") + subset.captured(1) + u'>');
    static const QRegularExpression kEntity(QStringLiteral(R"(<!ENTITY\s+([A-Za-z_][\w.-]*)\s+(["'])(.*?)\2\s*>)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const qsizetype iBound = 2 * sPage.size() + (1 << 20);
    QRegularExpressionMatchIterator it = kEntity.globalMatch(subset.captured(2));
    while (it.hasNext()) {
        const QRegularExpressionMatch entity = it.next();
        const QString sValue = entity.captured(3);
        if (sValue.contains(u'&') || sValue.contains(u'<'))
            continue;
        const QString sReference = u'&' + entity.captured(1) + u';';
        const qsizetype iCount = sText.count(sReference);
        if (sText.size() + iCount * (sValue.size() - sReference.size()) > iBound)
            continue;
        sText.replace(sReference, sValue);
    }
    return sText;
}

} // namespace

bool MarkupText::addXhtml(const QByteArray& data)
{
    const ImportText::Mark start = m_text.mark();
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            startElement(reader.name());
            break;
        case QXmlStreamReader::EndElement:
            endElement(reader.name());
            break;
        case QXmlStreamReader::Characters:
            characters(reader.text());
            break;
        case QXmlStreamReader::EntityReference: {
            const QString sText = xhtmlEntity(reader.name());
            if (sText.isEmpty())
                reader.raiseError(QStringLiteral("Unknown entity"));
            characters(sText);
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError()) {
        m_text.rollBack(start);
        m_iSkipDepth = 0;
        m_iPreDepth = 0;
        return false;
    }
    return true;
}

void MarkupText::addHtml(const QString& sPage)
{
    const QString sText = withoutInternalSubset(sPage);
    const QByteArray utf8 = sText.toUtf8();
    // The text is decoded already: a meta charset inside must not re-decode it.
    htmlDocPtr pDoc =
        htmlReadMemory(utf8.constData(), int(std::min<qsizetype>(utf8.size(), INT_MAX)), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                           HTML_PARSE_IGNORE_ENC |
                           // Without it (libxml2 2.9 has no HTML name for it), what stands deeper
                           // than 256 elements is dropped unsaid;
                           // the walk below has no depth limit of its own.
                           XML_PARSE_HUGE);
    if (!pDoc)
        return;
    // Walked without recursion, as nesting depth is up to the page. Without implied elements the
    // page may have several top-level nodes.
    const xmlNodePtr pTop = reinterpret_cast<xmlNodePtr>(pDoc);
    xmlNodePtr pNode = pDoc->children;
    while (pNode) {
        if (pNode->type == XML_ELEMENT_NODE) {
            const QString sName = QString::fromUtf8(reinterpret_cast<const char*>(pNode->name)).toLower();
            startElement(sName);
            if (pNode->children) {
                pNode = pNode->children;
                continue;
            }
            endElement(sName);
        } else if (pNode->type == XML_TEXT_NODE || pNode->type == XML_CDATA_SECTION_NODE) {
            characters(QString::fromUtf8(reinterpret_cast<const char*>(pNode->content)));
        }
        // On to the next sibling, closing each element left on the way up.
        while (!pNode->next && pNode->parent && pNode->parent != pTop) {
            pNode = pNode->parent;
            endElement(QString::fromUtf8(reinterpret_cast<const char*>(pNode->name)).toLower());
        }
        pNode = pNode->next;
    }
    xmlFreeDoc(pDoc);
}

void MarkupText::startElement(QStringView name)
{
    if (m_iSkipDepth > 0 || among(kDropped, name)) {
        ++m_iSkipDepth;
        return;
    }
    if (isHeading(name))
        m_text.endSection();
    else if (among(kBlocks, name))
        m_text.endLine();
    else if (name == u"td" || name == u"th")
        m_text.addText(u" ");
    if (name == u"pre")
        ++m_iPreDepth;
}

void MarkupText::endElement(QStringView name)
{
    if (m_iSkipDepth > 0) {
        --m_iSkipDepth;
        return;
    }
    if (isHeading(name) || among(kBlocks, name))
        m_text.endLine();
    if (name == u"pre" && m_iPreDepth > 0)
        --m_iPreDepth;
}

void MarkupText::characters(QStringView text)
{
    if (m_iSkipDepth > 0)
        return;
    if (m_iPreDepth > 0)
        m_text.addPreformatted(text);
    else
        m_text.addText(text);
}

QString decodeHtml(const QByteArray& data)
{
    const QByteArrayView bytes(data);
    if (auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding);
        return decoder.decode(bytes);
    }
    // The charset a page declares in its first bytes, as browsers look for it.
    static const QRegularExpression kCharset(
        QStringLiteral(R"(<meta\b[^>]*?\bcharset\s*=\s*["']?\s*([A-Za-z0-9_:.+-]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QString sHead = QString::fromLatin1(bytes.first(std::min<qsizetype>(bytes.size(), 4096)));
    const QRegularExpressionMatch match = kCharset.match(sHead);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    QStringDecoder decoder(QStringConverter::Utf8);
    return decoder.decode(bytes);
}
