#pragma once
// Pixel sizes: every length is designed at 96 pixels per inch and converted to the density
// of the window that shows it. Sizes stored as text carry the density they were measured
// at: the plain number at 96 dpi, otherwise the value, "|" and the density ("375|144").
#include "platform/WinTypes.h"

#include <QString>

// A value at 96 dpi converted to aDPI (unchanged at 96).
Integer ScaleFrom96(Integer aDPI, Integer aValue);
// A value at aDPI converted to 96 dpi (unchanged at 96; -1 for a density of 0).
Integer ScaleTo96(Integer aDPI, Integer aValue);
// A value at aFromDPI converted to aToDPI (unchanged when they are equal).
Integer ScaleValueDPI(Integer aToDPI, Integer aFromDPI, Integer aValue);

// The stored text of a size measured at aDPI.
QString ScaledValueToStr(Integer aDPI, Integer aValue);
// Reads a stored size and converts it to aDPI. The text up to the first "|" must be an
// integer, else the result is the 96-dpi default converted to aDPI. The density is 96 when
// nothing follows the "|", else the number up to the next ";" (96 when that is no number).
// aText is consumed: it keeps what follows that ";". Never raises.
Integer ScaledValueFromStr(Integer aDPI, Integer aDefault96, QString &aText);
// The same with a default given at aDPI (it goes to 96 dpi and back, so an unreadable text
// may give the default off by one).
Integer ScaledValueFromStrDef(Integer aDPI, Integer aDefault, const QString &aText);
