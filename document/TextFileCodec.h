#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// How a plain-text file's bytes become the editor's text and back. The encoding is detected, and
// the byte order mark and the line break style are remembered, so that saving an unchanged text
// gives the file's own bytes back. A default codec is the format of a new document: UTF-8 without
// a mark, LF line breaks.
class TextFileCodec
{
public:
    enum class Encoding { Utf8, Utf16LE, Utf16BE, Windows1252 };
    enum class LineBreak { Lf, CrLf, Cr };

    // The text of a file's bytes with every line break as '\n'; the codec takes on the file's format.
    // Every byte sequence decodes: what is neither marked Unicode nor UTF-8 is read as Windows-1252.
    QString decode(QByteArrayView bytes);
    // The bytes of a text whose line breaks are '\n', in this codec's format. A character that the
    // legacy code page lacks makes the bytes UTF-8 instead, and the codec then describes them so.
    QByteArray encode(const QString& sText);

    Encoding encoding() const { return m_eEncoding; }
    bool hasBom() const { return m_bBom; }
    LineBreak lineBreak() const { return m_eLineBreak; }

    // True when a file's first bytes already give a NUL character in every way the codec could
    // read them: binary data, which an edit-and-save as text could only damage. A false answer
    // leaves the decoded text to be checked.
    static bool startsAsBinary(QByteArrayView head);

    // The line break style most used in a text; ties go to LF, the style of new documents.
    static LineBreak dominantLineBreak(const QString& sText);

private:
    Encoding m_eEncoding = Encoding::Utf8;
    bool m_bBom = false;
    LineBreak m_eLineBreak = LineBreak::Lf;
};
