#include "ReadingPlaces.h"

#include "App.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QUrl>

namespace {

struct Place
{
    QString sFileName;
    qint32 lPosition;
};

// One line a place, newest first: the position, a tab, and the path percent-encoded (a path may
// hold tabs or line breaks).
QList<Place> readPlaces()
{
    QList<Place> places;
    QFile file(ReadingPlaces::StoreFile());
    if (!file.open(QIODevice::ReadOnly))
        return places;
    while (!file.atEnd() && places.size() < ReadingPlaces::kMaxPlaces) {
        const QByteArray line = file.readLine().trimmed();
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        bool bOk = false;
        const qint32 lPosition = line.left(tab).toInt(&bOk);
        if (!bOk || lPosition < 0)
            continue;
        places.append({QUrl::fromPercentEncoding(line.mid(tab + 1)), lPosition});
    }
    return places;
}

void writePlaces(const QList<Place>& places)
{
    const QString sFile = ReadingPlaces::StoreFile();
    QDir().mkpath(QFileInfo(sFile).absolutePath());
    QSaveFile file(sFile);
    if (!file.open(QIODevice::WriteOnly))
        return; // a place not kept is no loss worth a message
    for (qsizetype i = 0; i < places.size() && i < ReadingPlaces::kMaxPlaces; ++i)
        file.write(QByteArray::number(places[i].lPosition) + '\t' + QUrl::toPercentEncoding(places[i].sFileName) + '\n');
    file.commit();
}

} // namespace

namespace ReadingPlaces {

QString StoreFile()
{
    QString sState = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG base directories: a relative path is invalid and is ignored.
    if (sState.isEmpty() || QDir::isRelativePath(sState))
        sState = QDir::homePath() + QStringLiteral("/.local/state");
    return sState + u'/' + App::Title() + QStringLiteral("/places");
}

qint32 Find(const QString& sFileName)
{
    for (const Place& place : readPlaces())
        if (place.sFileName == sFileName)
            return place.lPosition;
    return -1;
}

void Remember(const QString& sFileName, qint32 lPosition)
{
    QList<Place> places = readPlaces();
    places.removeIf([&](const Place& place) { return place.sFileName == sFileName; });
    places.prepend({sFileName, std::max<qint32>(lPosition, 0)});
    writePlaces(places);
}

void Forget(const QString& sFileName)
{
    QList<Place> places = readPlaces();
    if (places.removeIf([&](const Place& place) { return place.sFileName == sFileName; }) > 0)
        writePlaces(places);
}

} // namespace ReadingPlaces
