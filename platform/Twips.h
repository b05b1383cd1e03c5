#pragma once

class QWidget;

// Twips (1/1440 inch), the unit of the stored window geometry and of the forms' designed sizes,
// converted to and from pixels at the logical resolution of the screen a widget is on.
namespace Twips {

constexpr double kPerInch = 1440.0;

// Pixels, within ±2^24.
int toPixels(double dTwips, double dDpi);
float fromPixels(int iPixels, double dDpi);

// The widget's screen, else the primary screen, else 96 dots per inch.
double dpiX(const QWidget* w);
double dpiY(const QWidget* w);

int toPixelsX(const QWidget* w, double dTwips);
int toPixelsY(const QWidget* w, double dTwips);

} // namespace Twips
