/*
 * Parses a wave file by hand at fixed byte offsets, so that a test learns whether the layout is
 * exactly the plain one and not merely one that a tolerant library accepts. read() walks from the
 * RIFF or RF64 header through the fmt and data chunks to the trailing texts, then compares the
 * sizes with the file. The first mismatch leaves through refuse(), which puts the reason into
 * sError. Callers look at sError first, as fields filled before a refusal keep their values.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QtEndian>

#include <algorithm>

// Reads a wave file's header the way the plainest PCM readers do, and refuses anything else:
// "RIFF" (or, for a recording beyond 4 GiB, "RF64" with its "ds64"), then a 16-byte "fmt " chunk
// with format tag 1, then "data" at byte 44 (80 in RF64), then at most a LIST/INFO chunk up to the
// end of the file. Every size must agree with the file, every chunk and text be padded to even.
struct StrictWave
{
    QString sError; // empty when the file is such a file
    bool bRf64 = false;
    int iChannels = 0;
    int iRate = 0;
    int iBits = 0;
    qint64 lFrames = 0;
    qint64 lDataOffset = 0;
    QList<QPair<QByteArray, QByteArray>> info; // the INFO texts in file order, without their nulls

    static StrictWave read(const QString& sFileName)
    {
        StrictWave wave;
        QFile file(sFileName);
        if (!file.open(QIODevice::ReadOnly)) {
            wave.sError = file.errorString();
            return wave;
        }
        const qint64 lSize = file.size();
        // 80 bytes hold the longest accepted header: 12 for RF64 and WAVE, 36 for ds64, 24 for fmt
        // and 8 for the data chunk's head. In a RIFF file the same sum without ds64 is 44.
        char bytes[80] = {};
        const qint64 lRead = file.read(bytes, sizeof bytes);
        const QByteArray head(bytes, int(std::max<qint64>(lRead, 0)));
        const auto u16 = [&](int i) { return qFromLittleEndian<quint16>(bytes + i); };
        const auto u32 = [&](int i) { return qFromLittleEndian<quint32>(bytes + i); };
        const auto u64 = [&](int i) { return qFromLittleEndian<quint64>(bytes + i); };
        if (head.size() < 44 || head.mid(8, 4) != "WAVE")
            return wave.refuse("not a WAVE file");
        int iFmt = 12;
        quint64 lRiffSize = u32(4);
        quint64 lDataSize = 0;
        if (head.left(4) == "RF64") {
            wave.bRf64 = true;
            // The 44-byte check above is too short for RF64, whose fields are read up to offset
            // 79. The 32-bit RIFF size must be all ones, as the real size stands in ds64.
            if (head.size() < 80 || head.mid(12, 4) != "ds64" || u32(16) != 28 || u32(4) != 0xFFFFFFFFu)
                return wave.refuse("RF64 without a ds64 chunk first");
            lRiffSize = u64(20);
            lDataSize = u64(28);
            iFmt = 48;
        } else if (head.left(4) != "RIFF") {
            return wave.refuse("not a RIFF file");
        }
        if (head.mid(iFmt, 4) != "fmt ")
            return wave.refuse(QStringLiteral("\"%1\" where \"fmt \" belongs").arg(QString::fromLatin1(head.mid(iFmt, 4))));
        if (u32(iFmt + 4) != 16)
            return wave.refuse(QStringLiteral("fmt chunk of %1 bytes").arg(u32(iFmt + 4)));
        if (u16(iFmt + 8) != 1)
            return wave.refuse(QStringLiteral("unknown format: %1").arg(u16(iFmt + 8)));
        wave.iChannels = u16(iFmt + 10);
        wave.iRate = int(u32(iFmt + 12));
        wave.iBits = u16(iFmt + 22);
        const int iBlockAlign = wave.iChannels * wave.iBits / 8;
        // Stereo at 16 bits and 44100 Hz needs a block of 2 * 16 / 8 = 4 bytes and a byte rate of
        // 176400. Passing this check also means iBlockAlign is at least 1, which the division into
        // frames below relies on.
        if ((wave.iBits != 8 && wave.iBits != 16) || wave.iChannels < 1 || u16(iFmt + 20) != iBlockAlign ||
            u32(iFmt + 16) != quint32(wave.iRate * iBlockAlign))
            return wave.refuse(QStringLiteral("inconsistent fmt chunk"));
        const int iData = iFmt + 24;
        if (head.mid(iData, 4) != "data")
            return wave.refuse(QStringLiteral("\"%1\" where \"data\" belongs").arg(QString::fromLatin1(head.mid(iData, 4))));
        if (wave.bRf64) {
            if (u32(iData + 4) != 0xFFFFFFFFu)
                return wave.refuse(QStringLiteral("RF64 data size not in ds64"));
        } else {
            lDataSize = u32(iData + 4);
        }
        wave.lDataOffset = iData + 8;
        const quint64 lPadded = lDataSize + (lDataSize & 1);
        const quint64 lDataEnd = quint64(wave.lDataOffset) + lPadded;
        if (lDataEnd > quint64(lSize))
            return wave.refuse(QStringLiteral("data chunk of %1 bytes in a file of %2").arg(lDataSize).arg(lSize));
        if (lDataEnd < quint64(lSize)) {
            if (!file.seek(qint64(lDataEnd)))
                return wave.refuse(file.errorString());
            const QByteArray list = file.readAll();
            if (list.size() < 12 || list.left(4) != "LIST" || list.mid(8, 4) != "INFO")
                return wave.refuse(
                    QStringLiteral("%1 bytes after \"data\" that are no LIST/INFO chunk").arg(list.size()));
            const quint32 lListSize = qFromLittleEndian<quint32>(list.constData() + 4);
            // The LIST chunk must end exactly where the file ends, so a further chunk behind it is
            // refused too.
            if ((lListSize & 1) || lListSize + 8 != quint32(list.size()))
                return wave.refuse(
                    QStringLiteral("LIST chunk of %1 bytes in %2").arg(lListSize).arg(list.size()));
            for (qsizetype i = 12; i < list.size();) {
                if (i + 8 > list.size())
                    return wave.refuse(QStringLiteral("INFO cut short"));
                const quint32 lText = qFromLittleEndian<quint32>(list.constData() + i + 4);
                // The stored size counts the null but not the pad byte. "Talk" has size 5, so from
                // i = 12 the next entry starts at 12 + 8 + 5 + 1 = 26.
                const qsizetype lNext = i + 8 + lText + (lText & 1);
                if (lText == 0 || lNext > list.size() || list.at(i + 8 + lText - 1) != '\0' ||
                    ((lText & 1) && list.at(i + 8 + lText) != '\0'))
                    return wave.refuse(QStringLiteral("INFO text not null-terminated and padded"));
                wave.info.append({list.mid(i, 4), list.mid(i + 8, lText - 1)});
                i = lNext;
            }
        }
        if (lRiffSize != quint64(lSize) - 8)
            return wave.refuse(QStringLiteral("RIFF size %1 in a file of %2").arg(lRiffSize).arg(lSize));
        if (lDataSize % quint64(iBlockAlign) != 0)
            return wave.refuse(QStringLiteral("data chunk not whole frames"));
        wave.lFrames = qint64(lDataSize / quint64(iBlockAlign));
        return wave;
    }

private:
    // Returns the object itself so that read() can record the reason and leave in one statement;
    // the caller receives a copy.
    StrictWave& refuse(const QString& sReason)
    {
        sError = sReason;
        return *this;
    }
};
