#include "TextFileCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>

namespace {

// Windows-1252 as web browsers define it: the five bytes the code page leaves undefined stand for
// the C1 controls of the same value, so every byte sequence decodes and encodes back unchanged.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeWindows1252(QByteArrayView bytes)
{
    QString sText(bytes.size(), Qt::Uninitialized);
    QChar* pOut = sText.data();
    for (const char c : bytes) {
        const auto b = static_cast<uchar>(c);
        *pOut++ = QChar(b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char16_t(b));
    }
    return sText;
}

// False when a character has no byte in the code page.
bool encodeWindows1252(const QString& sText, QByteArray& bytes)
{
    bytes.resize(sText.size());
    char* pOut = bytes.data();
    for (const QChar ch : sText) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            *pOut++ = char(u);
            continue;
        }
        const auto it = std::find(kWindows1252High.begin(), kWindows1252High.end(), u);
        if (it == kWindows1252High.end())
            return false;
        *pOut++ = char(0x80 + (it - kWindows1252High.begin()));
    }
    return true;
}

// Any U+FEFF in the text is a character of its own: the file's BOM is handled apart.
constexpr auto kLiteralBom = QStringConverter::Flag::ConvertInitialBom;

// Decodes only when the bytes are exactly what the text encodes back to, so that nothing in the
// file (an invalid or cut-off sequence) is silently replaced.
bool decodeExactly(QStringConverter::Encoding eCodec, QByteArrayView bytes, QString& sText)
{
    QStringDecoder decoder(eCodec, kLiteralBom);
    QString sDecoded = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    // Encoded back and compared part by part: a whole second copy of a large file would cost
    // as much memory as the file itself.
    constexpr qsizetype kPart = 1 << 20;
    QStringEncoder encoder(eCodec, kLiteralBom);
    qsizetype iByte = 0;
    for (qsizetype iChar = 0; iChar < sDecoded.size();) {
        qsizetype iEnd = std::min(sDecoded.size(), iChar + kPart);
        if (iEnd < sDecoded.size() && sDecoded.at(iEnd - 1).isHighSurrogate())
            ++iEnd; // a pair stays together
        const QByteArray back = encoder.encode(QStringView(sDecoded).sliced(iChar, iEnd - iChar));
        if (encoder.hasError() || back.size() > bytes.size() - iByte || bytes.sliced(iByte, back.size()) != back)
            return false;
        iByte += back.size();
        iChar = iEnd;
    }
    if (iByte != bytes.size())
        return false;
    sText = std::move(sDecoded);
    return true;
}

QByteArray encodeUnicode(QStringConverter::Encoding eCodec, const QString& sText)
{
    QStringEncoder encoder(eCodec, kLiteralBom);
    return encoder.encode(sText);
}

struct Marked
{
    QByteArrayView bom;
    QStringConverter::Encoding eCodec;
    TextFileCodec::Encoding eEncoding;
};

const Marked kMarked[] = {
    {QByteArrayView("\xEF\xBB\xBF"), QStringConverter::Utf8, TextFileCodec::Encoding::Utf8},
    {QByteArrayView("\xFF\xFE"), QStringConverter::Utf16LE, TextFileCodec::Encoding::Utf16LE},
    {QByteArrayView("\xFE\xFF"), QStringConverter::Utf16BE, TextFileCodec::Encoding::Utf16BE},
};

const Marked& markOf(TextFileCodec::Encoding eEncoding)
{
    return *std::find_if(std::begin(kMarked), std::end(kMarked),
                         [eEncoding](const Marked& marked) { return marked.eEncoding == eEncoding; });
}

// The editor's line breaks: CR LF and a lone CR each become one '\n'.
void unifyLineBreaks(QString& sText)
{
    if (!sText.contains(u'\r'))
        return;
    sText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    sText.replace(u'\r', u'\n');
}

} // namespace

QString TextFileCodec::decode(QByteArrayView bytes)
{
    QString sText;
    m_eEncoding = Encoding::Windows1252;
    m_bBom = false;
    for (const Marked& marked : kMarked) {
        if (!bytes.startsWith(marked.bom))
            continue;
        if (decodeExactly(marked.eCodec, bytes.sliced(marked.bom.size()), sText)) {
            m_eEncoding = marked.eEncoding;
            m_bBom = true;
        }
        break; // a mark followed by something else: judge the bytes as a whole
    }
    if (!m_bBom) {
        if (decodeExactly(QStringConverter::Utf8, bytes, sText))
            m_eEncoding = Encoding::Utf8;
        else // not UTF-8: a single-byte legacy file, read so that every byte comes back on saving
            sText = decodeWindows1252(bytes);
    }
    m_eLineBreak = dominantLineBreak(sText);
    unifyLineBreaks(sText);
    return sText;
}

QByteArray TextFileCodec::encode(const QString& sText)
{
    QString sStored = sText;
    if (m_eLineBreak == LineBreak::CrLf)
        sStored.replace(u'\n', QStringLiteral("\r\n"));
    else if (m_eLineBreak == LineBreak::Cr)
        sStored.replace(u'\n', u'\r');

    if (m_eEncoding == Encoding::Windows1252) {
        QByteArray bytes;
        if (encodeWindows1252(sStored, bytes))
            return bytes;
        // A character the code page lacks: UTF-8 keeps every character rather than losing some.
        m_eEncoding = Encoding::Utf8;
        m_bBom = false;
    }
    const Marked& marked = markOf(m_eEncoding);
    return (m_bBom ? marked.bom.toByteArray() : QByteArray()) + encodeUnicode(marked.eCodec, sStored);
}

bool TextFileCodec::startsAsBinary(QByteArrayView head)
{
    const bool bLittle = head.startsWith("\xFF\xFE");
    if (!bLittle && !head.startsWith("\xFE\xFF"))
        return head.contains('\0'); // UTF-8 and Windows-1252 alike read a zero byte as NUL
    // Marked UTF-16: a zero unit is NUL, and so is a zero byte should the file turn out not to be
    // UTF-16 after all; two zero bytes in one unit are both.
    for (qsizetype i = 2; i + 1 < head.size(); i += 2) {
        if (head[i] == '\0' && head[i + 1] == '\0')
            return true;
    }
    return false;
}

TextFileCodec::LineBreak TextFileCodec::dominantLineBreak(const QString& sText)
{
    qsizetype iCrLf = 0;
    qsizetype iLf = 0;
    qsizetype iCr = 0;
    const qsizetype iSize = sText.size();
    for (qsizetype i = 0; i < iSize; ++i) {
        const QChar ch = sText.at(i);
        if (ch == u'\r') {
            if (i + 1 < iSize && sText.at(i + 1) == u'\n') {
                ++iCrLf;
                ++i;
            } else {
                ++iCr;
            }
        } else if (ch == u'\n') {
            ++iLf;
        }
    }
    if (iCrLf > iLf && iCrLf >= iCr)
        return LineBreak::CrLf;
    if (iCr > iLf && iCr > iCrLf)
        return LineBreak::Cr;
    return LineBreak::Lf;
}
