#pragma once

#include "ImportText.h"

#include <QByteArray>
#include <QString>

// The text of (X)HTML in reading order: headings and paragraphs become lines, a heading starts a
// new section, and scripts, styles, navigation lists and other non-text content are dropped.
class MarkupText
{
public:
    explicit MarkupText(ImportText& text) : m_text(text) {}

    // An XHTML part (EPUB, .xhtml); false when it is no well-formed XML, with nothing added.
    bool addXhtml(const QByteArray& data);
    // An HTML page, tag soup included; `sText` is the page already decoded.
    void addHtml(const QString& sText);

    // The element rules, for whichever parser walks the tree. Names are lower-case local names.
    void startElement(QStringView name);
    void endElement(QStringView name);
    void characters(QStringView text);

private:
    ImportText& m_text;
    int m_iSkipDepth = 0; // inside dropped content
    int m_iPreDepth = 0;  // inside preformatted text
};

// The encoding of an HTML page: its byte-order mark, its meta charset, or else UTF-8.
QString decodeHtml(const QByteArray& data);
