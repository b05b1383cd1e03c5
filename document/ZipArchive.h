#pragma once

#include <QByteArray>
#include <QString>

struct zip;

// A zip container (EPUB, DOCX, ODT) opened for reading, with the limits that keep a hostile archive
// from exhausting memory or naming files outside itself. Parts are only ever read from the archive.
class ZipArchive
{
public:
    static constexpr qint64 kMaxPartBytes = qint64(200) * 1024 * 1024;
    static constexpr qint64 kMaxEntries = 10000;

    explicit ZipArchive(const QString& sFileName);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // False with a reason when the file is no zip container, is damaged, or breaks a limit.
    bool isOpen() const { return m_pZip != nullptr; }
    QString errorString() const { return m_sError; }

    bool contains(const QString& sName) const;
    // The whole part; false with errorString() set when it is missing, damaged, encrypted or too big.
    bool read(const QString& sName, QByteArray& data);

    // The part that `sHref` (a relative URL, as in an OPF or container file) names from the folder
    // of `sFrom`; empty when it would leave the container.
    static QString resolve(const QString& sFrom, const QString& sHref);

private:
    zip* m_pZip = nullptr;
    QString m_sError;
};
