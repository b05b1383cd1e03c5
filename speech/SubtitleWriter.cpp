/*
 * Renders cues as SRT, WebVTT or LRC text and saves the result. One table ties each format to its
 * key and file extension, and serves the lookups in both directions. Frame numbers become clock
 * times only while rendering, so the rate passed in must be that of the cues' frames and above
 * zero.
 */
#include "SubtitleWriter.h"

#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <cmath>

namespace {

struct FormatRow
{
    SubtitleWriter::Format format;
    const char* pKey;
    const char* pExtension;
};

// The rows must stay in the order of the Format enum: key() and extension() use the enum's value
// as the index, while formatForKey() searches.
constexpr std::array<FormatRow, 4> kFormats{{
    {SubtitleWriter::None, "none", ""},
    {SubtitleWriter::Srt, "srt", "srt"},
    {SubtitleWriter::WebVtt, "vtt", "vtt"},
    {SubtitleWriter::Lrc, "lrc", "lrc"},
}};

// hh:mm:ss plus milliseconds after cSeparator; frames are rounded to the nearest millisecond.
QString clock(qint64 lFrame, int iRate, char cSeparator)
{
    // Rounding comes before the split into fields, so a carry reaches them all: 59.9996 seconds
    // become 60000 ms and give 00:01:00, not a second field of 59 with 1000 ms. Frame 33075 at a
    // rate of 22050 gives 1500 ms, hence 00:00:01 and 500.
    const qint64 lMs = std::llround(double(lFrame) * 1000.0 / iRate);
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(lMs / 3600000, 2, 10, QLatin1Char('0'))
        .arg(lMs / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(lMs / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(QLatin1Char(cSeparator))
        .arg(lMs % 1000, 3, 10, QLatin1Char('0'));
}

// LRC's [mm:ss.xx]: minutes run on past an hour.
QString lrcClock(qint64 lFrame, int iRate)
{
    // Counted in hundredths of a second: 3661.5 seconds are 366150, which gives [61:01.50].
    const qint64 lCs = std::llround(double(lFrame) * 100.0 / iRate);
    return QStringLiteral("[%1:%2.%3]")
        .arg(lCs / 6000, 2, 10, QLatin1Char('0'))
        .arg(lCs / 100 % 60, 2, 10, QLatin1Char('0'))
        .arg(lCs % 100, 2, 10, QLatin1Char('0'));
}

// A cue's text must not end it early: WebVTT and SRT end a cue at an empty line, and WebVTT
// reads "-->" and "<" and "&" as its own.
QString vttEscaped(QString sLine)
{
    // The ampersand must go first, or the ones brought in by "&lt;" and "&gt;" would be escaped
    // again. Escaping ">" also breaks up any "-->" in the text.
    return sLine.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"));
}

} // namespace

SubtitleWriter::Format SubtitleWriter::formatForKey(const QString& sKey, bool* pOk)
{
    if (pOk)
        *pOk = true;
    // An empty key counts as a valid choice of None, so *pOk stays true, unlike for an unknown
    // key.
    if (sKey.isEmpty())
        return None;
    for (const FormatRow& row : kFormats) {
        if (sKey.compare(QLatin1String(row.pKey), Qt::CaseInsensitive) == 0)
            return row.format;
    }
    if (pOk)
        *pOk = false;
    return None;
}

QString SubtitleWriter::key(Format format)
{
    return QString::fromLatin1(kFormats[size_t(format)].pKey);
}

QString SubtitleWriter::extension(Format format)
{
    return QString::fromLatin1(kFormats[size_t(format)].pExtension);
}

QString SubtitleWriter::fileFor(const QString& sRecording, Format format)
{
    const QFileInfo info(sRecording);
    // Takes off the last suffix with its dot: "talk.part1.wav" becomes "talk.part1.srt" for Srt. A
    // name without a suffix is kept whole.
    const QString sBase = info.suffix().isEmpty()
                              ? sRecording
                              : sRecording.left(sRecording.length() - info.suffix().length() - 1);
    return sBase + u'.' + extension(format);
}

QByteArray SubtitleWriter::render(Format format, const QList<SubtitleCue>& cues, int iRate,
                                  const AudioTags& tags)
{
    QString sOut;
    switch (format) {
    case None:
        break;
    case Srt:
        for (qsizetype i = 0; i < cues.size(); ++i) {
            const SubtitleCue& cue = cues[i];
            // SRT numbers its cues from 1 and puts a comma before the milliseconds, where WebVTT
            // has a point. The blank line at the end closes the cue.
            sOut += QString::number(i + 1) + u'\n' + clock(cue.lStartFrame, iRate, ',') +
                    QLatin1String(" --> ") + clock(cue.lEndFrame, iRate, ',') + u'\n' +
                    cue.lines.join(u'\n') + QLatin1String("\n\n");
        }
        break;
    case WebVtt:
        sOut = QStringLiteral("WEBVTT\n\n");
        for (const SubtitleCue& cue : cues) {
            sOut += clock(cue.lStartFrame, iRate, '.') + QLatin1String(" --> ") +
                    clock(cue.lEndFrame, iRate, '.') + u'\n';
            for (const QString& sLine : cue.lines)
                sOut += vttEscaped(sLine) + u'\n';
            sOut += u'\n';
        }
        break;
    case Lrc:
        // Tags that are empty are left out, so the file may start directly with the first timed
        // line.
        if (!tags.sTitle.isEmpty())
            sOut += QLatin1String("[ti:") + tags.sTitle + QLatin1String("]\n");
        if (!tags.sArtist.isEmpty())
            sOut += QLatin1String("[ar:") + tags.sArtist + QLatin1String("]\n");
        if (!tags.sAlbum.isEmpty())
            sOut += QLatin1String("[al:") + tags.sAlbum + QLatin1String("]\n");
        for (qsizetype i = 0; i < cues.size(); ++i) {
            // An LRC time stamp governs a single line, so the cue's lines are joined with spaces.
            // A cue ending at frame 22050 gets no clearing line if the next starts at 22050, but
            // gets one if it starts later.
            sOut += lrcClock(cues[i].lStartFrame, iRate) + cues[i].lines.join(u' ') + u'\n';
            // An empty line clears the text where the next cue does not follow at once.
            if (i + 1 == cues.size() || cues[i + 1].lStartFrame > cues[i].lEndFrame)
                sOut += lrcClock(cues[i].lEndFrame, iRate) + u'\n';
        }
        break;
    }
    return sOut.toUtf8();
}

bool SubtitleWriter::write(const QString& sFileName, Format format, const QList<SubtitleCue>& cues, int iRate,
                           const AudioTags& tags, QString& sError)
{
    QSaveFile file(sFileName);
    const QByteArray bytes = render(format, cues, iRate, tags);
    // QSaveFile writes to a temporary file and puts it in place at commit(). If opening or writing
    // fails, the chain stops before that and an existing file keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // Both values go into one arg() call, so a "%2" within the file name is not taken for a
        // placeholder.
        sError = QStringLiteral("Cannot write \"%1\": %2.").arg(sFileName, file.errorString());
        return false;
    }
    return true;
}
