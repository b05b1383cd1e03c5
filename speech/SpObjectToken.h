#pragma once

#include <QList>
#include <QString>

// A voice or an audio output as the speech layer hands it out: an identifier the layer
// understands and the description shown to the user and kept in the settings store.
struct SpObjectToken
{
    QString Id;
    QString Description;

    QString GetDescription(int lLocale = 0) const
    {
        Q_UNUSED(lLocale);
        return Description;
    }
    bool operator==(const SpObjectToken&) const = default;
};

using SpObjectTokens = QList<SpObjectToken>;
