#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

const QScreen* screenOf(const QWidget* w)
{
    return w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

} // namespace

int Twips::toPixels(double dTwips, double dDpi)
{
    // Bounded far inside int range: stored geometry may hold any float (3.2e10 twips overflow an
    // int of pixels, and QRect's arithmetic with one).
    constexpr double kLimit = 1 << 24;
    return qRound(std::clamp(dTwips * dDpi / kPerInch, -kLimit, kLimit));
}

float Twips::fromPixels(int iPixels, double dDpi)
{
    return static_cast<float>(iPixels * kPerInch / dDpi);
}

double Twips::dpiX(const QWidget* w)
{
    const QScreen* screen = screenOf(w);
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

double Twips::dpiY(const QWidget* w)
{
    const QScreen* screen = screenOf(w);
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

int Twips::toPixelsX(const QWidget* w, double dTwips)
{
    return toPixels(dTwips, dpiX(w));
}

int Twips::toPixelsY(const QWidget* w, double dTwips)
{
    return toPixels(dTwips, dpiY(w));
}
