/*
 * Turns a page of XHTML or HTML into the words, breaks and headings of an ImportText. The strict
 * XML reader and the walk over libxml2's tree feed the same three handlers, startElement,
 * characters and endElement, which must be called in matching pairs for the stack of frames to
 * hold. Each frame remembers where its element's text began, because whether a link, a raised mark
 * or a page header is kept can be decided only at its end, when its text is known; dropping it
 * means going back to that mark. A failed strict reading takes back what it added, so the same
 * page can then be given to addHtml. The state of one page is cleared before the next.
 */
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
    // The first group is what stands before the bracket and is kept; the second is the
    // declarations. The lazy match ends at the first "]" that a ">" follows.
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
    // A page of 10,000 characters may grow to 1,068,576.
    const qsizetype iBound = 2 * sPage.size() + (1 << 20);
    QRegularExpressionMatchIterator it = kEntity.globalMatch(subset.captured(2));
    while (it.hasNext()) {
        const QRegularExpressionMatch entity = it.next();
        const QString sValue = entity.captured(3);
        // A value with "&" could name another entity and one with "<" could bring in markup. Their
        // references stay in the page as they are.
        if (sValue.contains(u'&') || sValue.contains(u'<'))
            continue;
        const QString sReference = u'&' + entity.captured(1) + u';';
        const qsizetype iCount = sText.count(sReference);
        // The new length is worked out before anything is replaced: three references of 5
        // characters with a value of 25 add 60. An entity that would pass the bound is passed
        // over, and a later, smaller one may still fit.
        if (sText.size() + iCount * (sValue.size() - sReference.size()) > iBound)
            continue;
        sText.replace(sReference, sValue);
    }
    return sText;
}

// A back-link's arrow, with the variation selector that asks for its text or emoji form.
bool isArrow(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar ch) {
        return ch == u'\u21A9' || ch == u'\u2191' || ch == u'\u2934' || ch == u'\u2B06' || ch == u'^' ||
               ch == u'\uFE0E' || ch == u'\uFE0F' || ch.isSpace();
    });
}

// "Skip to content", "Jump to navigation"
bool isSkipLink(QStringView text)
{
    // The length limit in the return keeps a longer linked sentence that merely begins with such
    // words.
    static const QRegularExpression kSkip(QStringLiteral(R"(^(skip|jump)\s+(to|over)\b)"),
                                          QRegularExpression::CaseInsensitiveOption);
    return text.size() <= 40 && kSkip.match(text).hasMatch();
}

// The sign a heading's link to itself shows.
bool isPermalink(QStringView text)
{
    return text == u"#" || text == u"\u00B6" || text == u"\u00A7" || text == u"\U0001F517" ||
           text == u"\u2693";
}

// An ordered list item's number in the list's own style.
QString listNumber(int iNumber, QChar cType)
{
    // Zero and negative numbers have no letter or Roman form and are written in digits.
    if (cType == u'1' || iNumber <= 0)
        return QString::number(iNumber);
    if (cType == u'a' || cType == u'A') {
        QString sLetters;
        // The letters count from 1 and have no zero, hence the i - 1: 26 gives "z", 27 gives "aa"
        // and 28 gives "ab".
        for (int i = iNumber; i > 0; i = (i - 1) / 26)
            sLetters.prepend(QChar(u'a' + (i - 1) % 26));
        return cType == u'A' ? sLetters.toUpper() : sLetters;
    }
    static const struct
    {
        int iValue;
        const char* pDigits;
    } kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                  {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    QString sRoman;
    // The number can come from the page, so the cap bounds the length of the numeral. The table
    // runs from large to small with the subtractive pairs included: 14 takes "x", then "iv".
    int iLeft = std::min(iNumber, 3999);
    for (const auto& digit : kRoman) {
        for (; iLeft >= digit.iValue; iLeft -= digit.iValue)
            sRoman += QLatin1String(digit.pDigits);
    }
    return cType == u'I' ? sRoman.toUpper() : sRoman;
}

} // namespace

// Keeps the attributes the handlers ask about and ignores others. Role, class and epub:type are
// lowered because they are compared with lower-case words; the list type keeps its case, as "a"
// and "A" number differently. For reversed, being present is enough, whatever its value.
void MarkupAttributes::set(QStringView name, QStringView value)
{
    if (name.compare(u"role", Qt::CaseInsensitive) == 0)
        sRole = value.trimmed().toString().toLower();
    else if (name.compare(u"class", Qt::CaseInsensitive) == 0)
        sClass = value.toString().toLower();
    else if (name.compare(u"href", Qt::CaseInsensitive) == 0)
        sHref = value.trimmed().toString();
    else if (name.compare(u"epub:type", Qt::CaseInsensitive) == 0)
        sEpubType = value.toString().toLower();
    else if (name.compare(u"alt", Qt::CaseInsensitive) == 0)
        sAlt = value.toString();
    else if (name.compare(u"start", Qt::CaseInsensitive) == 0)
        sStart = value.trimmed().toString();
    else if (name.compare(u"value", Qt::CaseInsensitive) == 0)
        sValue = value.trimmed().toString();
    else if (name.compare(u"type", Qt::CaseInsensitive) == 0)
        sType = value.trimmed().toString();
    else if (name.compare(u"aria-hidden", Qt::CaseInsensitive) == 0)
        bAriaHidden = value.trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
    else if (name.compare(u"reversed", Qt::CaseInsensitive) == 0)
        bReversed = true;
}

bool MarkupText::addXhtml(const QByteArray& data)
{
    // The point to return to if the page proves not to be well-formed further on.
    const ImportText::Mark start = m_text.mark();
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            MarkupAttributes attributes;
            // The qualified name keeps the prefix that set() needs to know "epub:type"; elements
            // are passed by their local name, without a prefix.
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                attributes.set(attribute.qualifiedName(), attribute.value());
            startElement(reader.name(), attributes);
            break;
        }
        case QXmlStreamReader::EndElement:
            endElement(reader.name());
            break;
        case QXmlStreamReader::Characters:
            characters(reader.text());
            break;
        case QXmlStreamReader::EntityReference: {
            const QString sText = xhtmlEntity(reader.name());
            // The raised error ends the loop, and the empty text passed on below adds nothing.
            if (sText.isEmpty())
                reader.raiseError(QStringLiteral("Unknown entity"));
            characters(sText);
            break;
        }
        default:
            break;
        }
    }
    // Without the roll back, the part read before the error would stand twice once the caller
    // reads the page again with addHtml.
    if (reader.hasError()) {
        m_text.rollBack(start);
        reset();
        return false;
    }
    // This has to come before reset(), which clears the image flag but leaves the image's text in
    // place.
    settleImage();
    reset();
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
    auto utf8View = [](const xmlChar* pText) {
        return QString::fromUtf8(reinterpret_cast<const char*>(pText));
    };
    // Walked without recursion, as nesting depth is up to the page. Without implied elements the
    // page may have several top-level nodes.
    const xmlNodePtr pTop = reinterpret_cast<xmlNodePtr>(pDoc);
    xmlNodePtr pNode = pDoc->children;
    while (pNode) {
        if (pNode->type == XML_ELEMENT_NODE) {
            const QString sName = utf8View(pNode->name).toLower();
            MarkupAttributes attributes;
            for (xmlAttrPtr pAttribute = pNode->properties; pAttribute; pAttribute = pAttribute->next) {
                const xmlNodePtr pValue = pAttribute->children;
                QString sAttribute = utf8View(pAttribute->name);
                // The prefix is put back so that set() sees the same name as from the XML reader.
                if (pAttribute->ns && pAttribute->ns->prefix)
                    sAttribute = utf8View(pAttribute->ns->prefix) + u':' + sAttribute;
                // An attribute without a value has no child node and is passed with an empty
                // value, so that a bare "reversed" still counts.
                attributes.set(sAttribute, pValue && pValue->type == XML_TEXT_NODE ? utf8View(pValue->content)
                                                                                   : QString());
            }
            startElement(sName, attributes);
            // An element with children is closed on the way back up from its last child; one
            // without is closed at once.
            if (pNode->children) {
                pNode = pNode->children;
                continue;
            }
            endElement(sName);
        } else if (pNode->type == XML_TEXT_NODE || pNode->type == XML_CDATA_SECTION_NODE) {
            characters(utf8View(pNode->content));
        }
        // On to the next sibling, closing each element left on the way up.
        while (!pNode->next && pNode->parent && pNode->parent != pTop) {
            // In "<div><p>x</p></div>y" the text x has no sibling, so p is closed, then div, whose
            // sibling y comes next. Top-level nodes end the climb, since their parent is the page
            // itself and not an element.
            pNode = pNode->parent;
            endElement(utf8View(pNode->name).toLower());
        }
        pNode = pNode->next;
    }
    xmlFreeDoc(pDoc);
    settleImage();
    reset();
}

// Clears what belongs to one page. Whether headings are kept is the caller's setting for a run of
// pages and is left alone.
void MarkupText::reset()
{
    m_iSkipDepth = 0;
    m_iPreDepth = 0;
    m_iSectioningDepth = 0;
    m_iHeadingDepth = 0;
    m_frames.clear();
    m_sItemNumber.clear();
    m_bImageOnly = false;
    m_bAfterDrop = false;
}

void MarkupText::startElement(QStringView name, const MarkupAttributes& attributes)
{
    // Elements inside a dropped one are only counted, so that its own end, and not that of a
    // child, brings the depth back to 0. For nav, ul and li the depth goes 1, 2, 3 and back.
    if (m_iSkipDepth > 0) {
        ++m_iSkipDepth;
        return;
    }
    const bool bNavigation = name == u"nav" || attributes.sRole == u"navigation";
    if (among(kDropped, name) || bNavigation || attributes.bAriaHidden) {
        // Navigation is dropped in any case, but it also tells the header or footer around it that
        // it is page furniture, which endFrame acts on.
        if (bNavigation) {
            if (Frame* pBox = innermost(Frame::Kind::PageBox))
                pBox->bNavigation = true;
        }
        ++m_iSkipDepth;
        return;
    }
    Frame frame;
    const bool bHeading = isHeading(name);
    const bool bBlock = bHeading || among(kBlocks, name);
    // A header or footer is the page's when no article, section or the like holds it.
    const bool bPageBox = ((name == u"header" || name == u"footer") && m_iSectioningDepth == 0) ||
                          attributes.sRole == u"banner" || attributes.sRole == u"contentinfo";
    // This must come before the mark is taken. Taking an image's text back later would leave the
    // mark pointing past the end of the text.
    if (bBlock)
        settleImage();
    frame.mark = m_text.mark();
    if (bHeading) {
        // The empty line goes before the heading only; its end, in endFrame, just ends the line.
        breakSection();
        frame.eKind = Frame::Kind::Heading;
        frame.mark = m_text.mark();
        if (Frame* pBox = innermost(Frame::Kind::PageBox))
            pBox->bHeading = true;
        ++m_iHeadingDepth;
    } else if (bBlock) {
        breakLine();
    } else if (name == u"td" || name == u"th") {
        // Cells are no lines of their own, and the blank keeps their words apart: cells holding 1
        // and 2 give "1 2".
        m_text.addText(u" ");
    }
    if (bPageBox) {
        frame.eKind = Frame::Kind::PageBox;
    } else if (name == u"a" && !attributes.sHref.isEmpty()) {
        frame.eKind = Frame::Kind::Link;
        // Only a link within the same page counts here. A note kept in another part, such as
        // "notes.xhtml#n3", is known by its role or epub:type alone.
        frame.bFragment = attributes.sHref.startsWith(u'#');
        static const QRegularExpression kNoteTarget(QStringLiteral("^#_?(fn|foot|note|endnote)"),
                                                    QRegularExpression::CaseInsensitiveOption);
        frame.bNoteHint = attributes.sClass.contains(u"footnote") || attributes.sClass.contains(u"noteref") ||
                          kNoteTarget.match(attributes.sHref).hasMatch();
        frame.bNoteRef = attributes.sRole == u"doc-noteref" || attributes.sEpubType.contains(u"noteref");
        frame.bBackLink = attributes.sRole == u"doc-backlink" || attributes.sClass.contains(u"footnote-back");
        // A note reference may be a link inside a sup or a sup inside a link. The new frame is not
        // on the stack yet, so back() is the direct parent, and each nesting leaves its sign
        // there.
        if (!m_frames.empty() && m_frames.back().eKind == Frame::Kind::Sup && frame.bFragment)
            m_frames.back().bHoldsFragmentLink = true;
    } else if (name == u"sup") {
        frame.eKind = Frame::Kind::Sup;
        if (!m_frames.empty() && m_frames.back().eKind == Frame::Kind::Link)
            m_frames.back().bHoldsSup = true;
    } else if (name == u"ol" || name == u"ul") {
        frame.eKind = Frame::Kind::List;
        if (name == u"ol") {
            bool bStart = false;
            const int iStart = attributes.sStart.toInt(&bStart);
            // Counting down needs the number of items, known only at the end: no numbers then.
            frame.bNumbered = !attributes.bReversed || bStart;
            // A reversed list that starts at 5 counts 5, 4, 3. A start that is no number counts as
            // none.
            frame.iNext = bStart ? iStart : 1;
            frame.iStep = attributes.bReversed ? -1 : 1;
            if (attributes.sType.size() == 1 && QStringView(u"aAiI").contains(attributes.sType.at(0)))
                frame.cType = attributes.sType.at(0);
        }
    } else if (name == u"li") {
        // The item's own frame is pushed further down, so the list is still on top of the stack
        // here.
        startListItem(attributes);
    } else if (name == u"img") {
        const QString sAlt = attributes.sAlt.simplified();
        if (!sAlt.isEmpty()) {
            // An image alone on its line is a picture, not a word: its text waits for words
            // around it.
            if (!m_bImageOnly && !m_text.lineOpen()) {
                // The mark is taken at the first image of the line, so that several images in a
                // row go or stay together.
                m_bImageOnly = true;
                m_imageMark = m_text.mark();
            }
            // beforeWords() clears the flag, as it does for real words, so it is kept over the
            // call. It also writes a waiting item number, which lies after the mark and goes with
            // the image if no words follow.
            const bool bImageOnly = m_bImageOnly;
            beforeWords();
            m_bImageOnly = bImageOnly;
            m_text.addText(sAlt);
        }
    }
    static constexpr std::array<QStringView, 7> kSectioning = {
        u"article", u"aside", u"blockquote", u"details", u"figure", u"main", u"section"};
    // Kept in the frame so that the end lowers the depth only for an element that raised it.
    frame.bSectioning = among(kSectioning, name);
    if (frame.bSectioning)
        ++m_iSectioningDepth;
    if (name == u"pre")
        ++m_iPreDepth;
    // Elements with no special handling get a plain frame too, since endElement takes one off for
    // each end without comparing names.
    m_frames.push_back(frame);
}

void MarkupText::endElement(QStringView name)
{
    if (m_iSkipDepth > 0) {
        --m_iSkipDepth;
        return;
    }
    if (m_frames.empty())
        return;
    Frame frame = m_frames.back();
    // Taken off before endFrame, whose search for an enclosing header or footer must not find the
    // element itself.
    m_frames.pop_back();
    endFrame(name, frame);
    if (frame.bSectioning && m_iSectioningDepth > 0)
        --m_iSectioningDepth;
    if (name == u"pre" && m_iPreDepth > 0)
        --m_iPreDepth;
    // An item that ended without words must not pass its number on to whatever text follows. The
    // list has already counted it.
    if (name == u"li")
        m_sItemNumber.clear();
}

void MarkupText::characters(QStringView text)
{
    if (m_iSkipDepth > 0)
        return;
    // White space between tags is not words: it leaves a waiting item number, a lone image and the
    // mark of a drop as they are.
    if (!text.trimmed().isEmpty()) {
        // "the document <sup>[1]</sup>." : the blank before the mark is not left before the stop.
        if (m_bAfterDrop && QStringView(u".,;:!?)").contains(text.front()))
            m_text.glue();
        m_bAfterDrop = false;
        beforeWords();
    }
    if (m_iPreDepth > 0)
        m_text.addPreformatted(text);
    else
        m_text.addText(text);
}

void MarkupText::beforeWords()
{
    // Words have come, so an image's text on this line is now part of a sentence and stays.
    m_bImageOnly = false;
    if (!m_sItemNumber.isEmpty()) {
        m_text.addText(m_sItemNumber);
        // The blank stands between the number and the item's words, which often begin without one.
        m_text.addText(u" ");
        m_sItemNumber.clear();
    }
}

void MarkupText::breakLine()
{
    m_bAfterDrop = false;
    // The image goes first because rolling back restores the break that was pending before it,
    // which would undo a line end set earlier.
    settleImage();
    m_text.endLine();
}

void MarkupText::breakSection()
{
    m_bAfterDrop = false;
    settleImage();
    m_text.endSection();
}

// A line that ends holding only images' text had no sentence for them.
void MarkupText::settleImage()
{
    if (m_bImageOnly) {
        m_text.rollBack(m_imageMark);
        m_bImageOnly = false;
    }
}

void MarkupText::dropSince(const ImportText::Mark& mark)
{
    // An image whose text lies in the dropped stretch goes with it, and its mark would point past
    // the end of the text. One that began earlier is still there and still waits for words.
    if (m_bImageOnly && m_imageMark.iSize >= mark.iSize)
        m_bImageOnly = false;
    m_text.rollBack(mark);
    m_bAfterDrop = true;
}

// The pointer leads into the stack of frames, so it is used at once and not kept while elements
// open or close.
MarkupText::Frame* MarkupText::innermost(Frame::Kind eKind)
{
    for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it) {
        if (it->eKind == eKind)
            return &*it;
    }
    return nullptr;
}

void MarkupText::startListItem(const MarkupAttributes& attributes)
{
    // Only an item directly inside a numbered list gets a number.
    if (m_frames.empty() || m_frames.back().eKind != Frame::Kind::List || !m_frames.back().bNumbered)
        return;
    Frame& list = m_frames.back();
    bool bValue = false;
    const int iValue = attributes.sValue.toInt(&bValue);
    // A value changes the count for the items after it too: value 7 gives "7." and the next item
    // "8.".
    if (bValue)
        list.iNext = iValue;
    // The number waits for the item's first words and is written by beforeWords().
    m_sItemNumber = listNumber(list.iNext, list.cType) + u'.';
    list.iNext += list.iStep;
}

void MarkupText::endFrame(QStringView name, Frame& frame)
{
    const bool bBlock = isHeading(name) || among(kBlocks, name);
    // Ending the line first removes the text of an image standing alone, so that the lengths
    // measured below do not count it.
    if (bBlock)
        breakLine();
    switch (frame.eKind) {
    case Frame::Kind::Plain:
    case Frame::Kind::List:
        break;
    case Frame::Kind::Heading: {
        if (m_iHeadingDepth > 0)
            --m_iHeadingDepth;
        // Counted apart so that the title's own length does not weigh against the links when the
        // box is judged.
        if (Frame* pBox = innermost(Frame::Kind::PageBox))
            pBox->iHeadingChars += m_text.since(frame.mark).trimmed().size();
        if (m_bKeepHeadings)
            m_text.addHeading(frame.mark, name.at(1).digitValue());
        break;
    }
    case Frame::Kind::Link: {
        // This is a view into the text itself and must not be read once dropSince has shortened
        // it.
        const QStringView text = m_text.since(frame.mark).trimmed();
        // A declared back-link goes whatever it shows. Within the page, arrows, skip links and
        // permalink signs go too. A note mark needs more evidence: "3" linked to "#fn3" is
        // dropped, while "3" linked to "#x" stays, as it may be an ordinary number.
        const bool bDrop = frame.bBackLink ||
                           (frame.bFragment && (isArrow(text) || isSkipLink(text) || isPermalink(text))) ||
                           (isNoteMark(text) &&
                            (frame.bNoteRef ||
                             (frame.bFragment && (frame.bNoteHint || frame.bHoldsSup || isBracketed(text)))));
        if (bDrop) {
            // Links inside a heading are left out of the count below, because their characters are
            // already part of the heading's.
            dropSince(frame.mark);
        } else if (m_iHeadingDepth == 0) {
            if (Frame* pBox = innermost(Frame::Kind::PageBox))
                pBox->iLinkChars += text.size();
        }
        break;
    }
    case Frame::Kind::Sup: {
        const QStringView text = m_text.since(frame.mark).trimmed();
        // A bare raised number stays, as in 10 to the power of 3. It is dropped when it is in
        // brackets, or when the sup holds a link within the page, even one that the link's own
        // test kept.
        if (isNoteMark(text) && (frame.bHoldsFragmentLink || isBracketed(text) || isNoteSymbol(text)))
            dropSince(frame.mark);
        break;
    }
    case Frame::Kind::PageBox: {
        // The page's own header is furniture unless it holds the page's title among few links.
        const qsizetype iOther = m_text.since(frame.mark).trimmed().size() - frame.iHeadingChars;
        // Of 100 characters with 20 in headings, 80 are left: 50 in links make 100 > 80 and the
        // box goes, 30 make 60 and it stays. Without a heading, or with navigation inside, it goes
        // whatever the lengths.
        if (!frame.bHeading || frame.bNavigation || 2 * frame.iLinkChars > iOther) {
            dropSince(frame.mark);
            // The roll back also restored the break pending before the box, so the line is ended
            // again; otherwise the text after the box would run on from the text before it.
            m_text.endLine();
        }
        break;
    }
    }
}

QString decodeHtml(const QByteArray& data)
{
    const QByteArrayView bytes(data);
    // A byte order mark decides before any charset the page declares.
    if (auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding);
        return decoder.decode(bytes);
    }
    // The charset a page declares in its first bytes, as browsers look for it: a meta element, or
    // an XML declaration.
    static const QRegularExpression kCharset(
        QStringLiteral(R"(<meta\b[^>]*?\bcharset\s*=\s*["']?\s*([A-Za-z0-9_:.+-]+)|)"
                       R"(^\s*<\?xml\b[^>]*?\bencoding\s*=\s*["']([A-Za-z0-9_:.+-]+))"),
        QRegularExpression::CaseInsensitiveOption);
    // Latin-1 gives each byte a character and cannot fail, which is enough to find a declaration
    // written in ASCII.
    const QString sHead = QString::fromLatin1(bytes.first(std::min<qsizetype>(bytes.size(), 4096)));
    const QRegularExpressionMatch match = kCharset.match(sHead);
    if (match.hasMatch()) {
        // The first group is filled by a meta element, the second by an XML declaration.
        QString sCharset = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        // Browsers read pages labelled Latin-1 or ASCII as windows-1252, whose quotes, dashes and
        // euro sign stand where Latin-1 has control codes.
        static const QRegularExpression kLatin1(
            QStringLiteral("^(iso-?8859-1|iso_8859-1|latin-?1|l1|us-ascii|ascii|cp819|ibm819)$"),
            QRegularExpression::CaseInsensitiveOption);
        if (kLatin1.match(sCharset).hasMatch())
            sCharset = QStringLiteral("windows-1252");
        QStringDecoder decoder(sCharset.toLatin1().constData());
        // A charset name the decoder does not know is passed over, and the page is tried as UTF-8
        // like one that declares none.
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    QStringDecoder decoder(QStringConverter::Utf8);
    // The bytes are converted only when the result becomes a QString, so this must stand before
    // hasError() is asked.
    const QString sText = decoder.decode(bytes);
    if (!decoder.hasError())
        return sText;
    // Text in a one-byte encoding seldom passes as UTF-8: the byte 0xE9, an é in windows-1252, is
    // an error there when a plain letter follows it.
    QStringDecoder legacy("windows-1252");
    return legacy.decode(bytes);
}
