#pragma once

#include "ImportText.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

// A long text cut into the chapters its headings start: the parts a book is recorded in, one file
// each. Widget-free; used by the window and by parlavox-say alike.
class ChapterSplit
{
public:
    struct Chapter
    {
        QString sTitle;
        qsizetype iStart = 0; // UTF-16 index into the text
        qsizetype iEnd = 0;   // one past its last character
    };

    // Headings deeper than this (h3, "Heading 3") stay inside their chapter.
    static constexpr int kDeepestLevel = 2;
    // The title of the words that come before the first chapter, when there are any.
    static QString openingTitle();

    // Lines that start a chapter in a plain text: "Chapter 12", "CHAPTER XII", "Part Two" on a
    // line of their own.
    static QString defaultPattern();
    // Empty when sPattern is a usable pattern, else the regular expression engine's message.
    static QString patternError(const QString& sPattern);
    // The lines of sText whose text, without white space around it, the pattern matches whole.
    static TextHeadings headingsFromPattern(const QString& sText, const QString& sPattern);

    // The chapters in reading order. The words before the first heading are a chapter of their own
    // (openingTitle()); blank text before it is left out. No headings: no chapters (one recording).
    static QList<Chapter> split(const QString& sText, const TextHeadings& headings);

    // "Book - 01 - Title.ext": iNumber padded to the digits iCount needs (two at least), the book's
    // name and the title made safe as a file name (no '/', no control characters, bounded length).
    static QString fileName(const QString& sBook, int iNumber, int iCount, const QString& sTitle,
                            const QString& sExtension);
    // sText as part of a file name: slashes and control characters replaced, white space
    // collapsed, leading dots dropped, at most iMaxUtf8Bytes bytes of UTF-8 (cut at a character).
    static QString safeName(const QString& sText, int iMaxUtf8Bytes = 80);

    struct PlaylistEntry
    {
        QString sFileName; // relative to the playlist's folder
        QString sTitle;
        qint64 iSeconds = -1; // -1: unknown
    };
    // An extended M3U playlist in UTF-8, written whole or not at all (sError says why).
    static bool writePlaylist(const QString& sFile, const QList<PlaylistEntry>& entries, QString& sError);
};
