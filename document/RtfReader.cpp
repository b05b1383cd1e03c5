/*
 * Turns RTF bytes into plain text in one pass, with the notes set after the body. A loop reads
 * braces, control words and bytes; a stack of groups holds what each brace level has switched on,
 * and so decides whether text is kept and whether it joins the body or the notes. Plain bytes wait
 * undecoded, so they must be flushed before a brace or a change of visibility, target or decoder
 * takes effect. A raised run stays in the body as a possible note mark until what follows settles
 * it.
 */
#include "RtfReader.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace {

QString tr(const char* pText)
{
    return QCoreApplication::translate("RtfReader", pText);
}

// Destinations whose content is not the document's text.
constexpr std::array<std::string_view, 30> kSkipped = {
    "author",  "buptim",  "colortbl", "comment",    "creatim",           "doccomm",    "falt",    "fldinst",
    "fonttbl", "footer",  "footerf",  "footerl",    "footerr",           "header",     "headerf", "headerl",
    "headerr", "info",    "keywords", "listtable",  "listoverridetable", "nonshppict", "object",  "operator",
    "pict",    "printim", "revtim",   "stylesheet", "subject",           "title"};

struct Special
{
    std::string_view word;
    char16_t ch;
};
constexpr std::array<Special, 10> kSpecials = {{{"emdash", 0x2014},
                                                {"endash", 0x2013},
                                                {"lquote", 0x2018},
                                                {"rquote", 0x2019},
                                                {"ldblquote", 0x201C},
                                                {"rdblquote", 0x201D},
                                                {"bullet", 0x2022},
                                                {"emspace", 0x2003},
                                                {"enspace", 0x2002},
                                                {"qmspace", 0x2005}}};

// What a group inherits from the one around it.
struct Group
{
    bool bSkip = false;   // an ignored destination
    bool bHidden = false; // \v
    bool bNote = false;   // inside a footnote
    bool bSuper = false;  // raised: a footnote's mark, when a footnote follows
    // Where in the body the raised run began; it has meaning only while bSuper is true.
    ImportText::Mark superStart;
    int iUnicodeSkip = 1; // \ucN: fallback characters after each \uN
};

class RtfParser
{
public:
    explicit RtfParser(const QByteArray& data) : m_data(data) {}
    ImportResult run();

private:
    void controlWord(std::string_view word, bool bHasParam, int iParam);
    void emitBytes(char c);
    void emitText(QStringView text);
    void lineBreak();
    void flush();
    void noteText(QStringView text);
    void settleSuper();
    ImportText& out() { return m_groups.back().bNote ? m_notes : m_text; }
    bool visible() const { return !m_groups.back().bSkip && !m_groups.back().bHidden; }

    const QByteArray& m_data;
    qsizetype m_i = 0;
    // Never empty: a closing brace pops only while more than one entry is left, so back() is valid
    // throughout.
    std::vector<Group> m_groups{Group()};
    ImportText m_text;
    ImportText m_notes;
    QByteArray m_pending; // code-page bytes not yet decoded (a double-byte character spans two)
    QStringDecoder m_decoder{"windows-1252"};
    int m_iFallbackLeft = 0;     // fallback characters still to skip after a \uN
    bool m_bDestination = false; // the previous token was \*
    // Where the raised text that ended last began, while nothing else followed it.
    bool m_bAfterSuper = false;
    ImportText::Mark m_superStart;
};

ImportResult RtfParser::run()
{
    if (!m_data.startsWith("{\\rtf"))
        return ImportResult::failure(tr("It is not an RTF document."));
    const qsizetype iSize = m_data.size();
    bool bClosed = false;
    while (m_i < iSize && !bClosed) {
        const char c = m_data.at(m_i++);
        switch (c) {
        case '{':
            flush();
            // The copy lets the inner group change its settings freely; popping it brings the
            // outer ones back.
            m_groups.push_back(m_groups.back());
            m_iFallbackLeft = 0;
            break;
        case '}':
            // Flushed before the pop, while the closing group still tells where its text belongs
            // and whether it is raised.
            flush();
            // The outermost entry stands for the file around the document's own group.
            if (m_groups.size() > 1) {
                const Group closed = m_groups.back();
                m_groups.pop_back();
                // With a raised parent the run is not over yet, and a note's own raised number
                // must not touch the body's mark.
                if (closed.bSuper && !closed.bNote && !m_groups.back().bSuper && !m_groups.back().bNote) {
                    m_bAfterSuper = true;
                    m_superStart = closed.superStart;
                }
            }
            m_iFallbackLeft = 0;
            // In "{\rtf1 {a}b}" the stack grows to 2 and 3, then shrinks to 2 and 1; that last
            // step ends the loop, so whatever follows the document's group is ignored.
            bClosed = m_groups.size() == 1;
            break;
        case '\r':
        case '\n':
            break;
        case '\\': {
            if (m_i >= iSize)
                break;
            const char n = m_data.at(m_i);
            if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')) {
                const qsizetype iStart = m_i;
                while (m_i < iSize && ((m_data.at(m_i) >= 'a' && m_data.at(m_i) <= 'z') ||
                                       (m_data.at(m_i) >= 'A' && m_data.at(m_i) <= 'Z')))
                    ++m_i;
                const std::string_view word(m_data.constData() + iStart, std::size_t(m_i - iStart));
                bool bHasParam = false;
                bool bNegative = false;
                qint64 iParam = 0;
                if (m_i < iSize && m_data.at(m_i) == '-') {
                    bNegative = true;
                    ++m_i;
                }
                while (m_i < iSize && m_data.at(m_i) >= '0' && m_data.at(m_i) <= '9') {
                    bHasParam = true;
                    // The cap keeps a long run of digits from overflowing, and 2^30 fits an int
                    // with either sign.
                    iParam = std::min<qint64>(iParam * 10 + (m_data.at(m_i) - '0'), 1 << 30);
                    ++m_i;
                }
                if (m_i < iSize && m_data.at(m_i) == ' ')
                    ++m_i; // the delimiter belongs to the control word
                controlWord(word, bHasParam, int(bNegative ? -iParam : iParam));
                break;
            }
            ++m_i;
            if (n == '\'') {
                if (m_i + 2 > iSize)
                    break;
                bool bOk = false;
                const int iByte = QByteArray(m_data.constData() + m_i, 2).toInt(&bOk, 16);
                // Both characters are consumed even when they are not hexadecimal. \'e9 yields the
                // byte 0xE9, which Windows-1252 decodes as é.
                m_i += 2;
                if (bOk)
                    emitBytes(char(iByte));
            } else if (n == '*') {
                m_bDestination = true;
                // Continues the outer loop, past the reset below it, so that the flag is still set
                // when the next token is read.
                continue;
            } else if (n == '~') {
                emitText(u"\u00A0");
            } else if (n == '_') {
                emitText(u"\u2011");
            } else if (n == '\r' || n == '\n') {
                lineBreak();
            } else if (n == '\\' || n == '{' || n == '}') {
                emitBytes(n);
            } // \- (optional hyphen) and other symbols add nothing
            break;
        }
        default:
            emitBytes(c);
            break;
        }
        m_bDestination = false;
    }
    flush();
    // A bracketed mark at the very end has no text or line break after it to settle it.
    settleSuper();
    if (!bClosed)
        return ImportResult::failure(
            tr("It ends before its last group closes: it is damaged or incomplete."));
    if (!m_notes.isEmpty()) {
        m_text.endSection();
        m_text.addPreformatted(m_notes.take());
    }
    return ImportResult::text(m_text.take());
}

void RtfParser::controlWord(std::string_view word, bool bHasParam, int iParam)
{
    // The reference stays valid because nothing called from here pushes or pops a group.
    Group& group = m_groups.back();
    // \* marks a destination that readers which do not know it skip, as does every one listed;
    // footnotes are written so, for readers that would rather not read them.
    if ((m_bDestination && word != "footnote") ||
        std::find(kSkipped.begin(), kSkipped.end(), word) != kSkipped.end()) {
        flush();
        group.bSkip = true;
        return;
    }
    if (m_iFallbackLeft > 0 && word != "u") {
        --m_iFallbackLeft;
        return;
    }
    if (word == "u" && bHasParam) {
        const char16_t ch = char16_t(iParam < 0 ? iParam + 65536 : iParam);
        emitText(QStringView(&ch, 1));
        m_iFallbackLeft = group.iUnicodeSkip;
    } else if (word == "uc" && bHasParam) {
        group.iUnicodeSkip = std::max(0, iParam);
    } else if (word == "ansicpg" && bHasParam) {
        flush();
        // The first name that gives a valid decoder wins; when neither does, the current decoder
        // stays.
        for (const QString& sName : {QStringLiteral("windows-%1"), QStringLiteral("cp%1")}) {
            QStringDecoder decoder(sName.arg(iParam).toLatin1().constData());
            if (decoder.isValid()) {
                m_decoder = std::move(decoder);
                break;
            }
        }
    } else if (word == "super" || word == "up") {
        flush();
        // Marks often come in several raised groups in a row: "[", "1", "]".
        if (!group.bSuper)
            group.superStart = m_bAfterSuper ? m_superStart : m_text.mark();
        group.bSuper = word == "super" || !bHasParam || iParam > 0;
    } else if (word == "nosupersub" || word == "sub" || word == "plain") {
        flush();
        group.bSuper = false;
    } else if (word == "v") {
        flush();
        group.bHidden = !bHasParam || iParam != 0;
    } else if (word == "footnote") {
        flush();
        // The raised mark just before it is the note's number, glued to the word it follows.
        if (m_bAfterSuper && !group.bNote && m_text.since(m_superStart).trimmed().size() <= 12)
            m_text.rollBack(m_superStart);
        // Cleared whether the mark was dropped or, being over 12 characters, kept as text; left
        // set, a later line break could try to settle it again.
        m_bAfterSuper = false;
        group.bNote = true;
        if (visible())
            out().endLine();
    } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
        lineBreak();
    } else if (word == "tab" || word == "cell") {
        emitText(u" ");
    } else if (word == "bin" && bHasParam) {
        flush();
        // A count that runs past the data ends the loop in run(), which then reports the document
        // as incomplete.
        m_i += std::max(0, iParam); // raw binary data, never text
    } else {
        for (const Special& special : kSpecials) {
            if (special.word == word) {
                emitText(QStringView(&special.ch, 1));
                break;
            }
        }
    }
}

void RtfParser::emitBytes(char c)
{
    if (m_iFallbackLeft > 0) {
        --m_iFallbackLeft;
        return;
    }
    if (visible())
        m_pending += c;
}

void RtfParser::emitText(QStringView text)
{
    // Bytes read earlier must reach the text first, or this text would overtake them.
    flush();
    if (visible()) {
        noteText(text);
        out().addText(text);
    }
}

// Text after a raised mark, outside it, leaves the mark in the sentence.
void RtfParser::noteText(QStringView text)
{
    // Blank text settles nothing, so a footnote after a space still finds its mark; raised text
    // may be the next piece of the same mark.
    if (m_bAfterSuper && !m_groups.back().bSuper && !m_groups.back().bNote && !text.trimmed().isEmpty())
        settleSuper();
}

// Raised text in brackets ("[1]") is a note's mark even with no footnote after it.
void RtfParser::settleSuper()
{
    if (m_bAfterSuper && isPlainNoteMark(m_text.since(m_superStart).trimmed()))
        m_text.rollBack(m_superStart);
    m_bAfterSuper = false;
}

void RtfParser::lineBreak()
{
    flush();
    if (visible()) {
        // Settled before the line ends, so that rolling back does not reach over the break. Breaks
        // inside a note leave the body's mark alone.
        if (!m_groups.back().bNote)
            settleSuper();
        out().endLine();
    }
}

void RtfParser::flush()
{
    if (m_pending.isEmpty())
        return;
    const QString sText = m_decoder.decode(m_pending);
    // This may roll the body back to where the mark began, so it must come before the new text is
    // added, or that text would be lost with the mark.
    noteText(sText);
    out().addText(sText);
    m_pending.clear();
}

} // namespace

ImportResult readRtf(const QString& sFileName)
{
    const FileBytes file = readFileBytes(sFileName);
    if (!file.sError.isEmpty())
        return ImportResult::failure(file.sError);
    // The parser keeps only a reference to these bytes, so they must outlive run().
    const QByteArray& data = file.data;
    return RtfParser(data).run();
}
