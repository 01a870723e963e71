#pragma once
// The program-wide colours of the list and message views: the even and odd row backgrounds
// and the marks of items received less than 1, 2, 4 and 8 hours ago. Built-in values until
// the settings file says otherwise; read once at start (LoadListColors). Main thread only.
#include "platform/Colors.h"

#include <QString>

struct TListColors
{
    TColor EvenLine = 0x00F2F2F2;
    TColor OddLine = 0x00E4E4E4;
    TColor MsgRcv1Hour = 0x000000FF;
    TColor MsgRcv2Hour = 0x00AD5AFF;
    TColor MsgRcv4Hour = 0x00EF00EF;
    TColor MsgRcv8Hour = 0x00CEA5DE;
    bool operator==(const TListColors &) const = default;
};

// The colours in force: those of the installed controls services, the built-in ones when
// none are installed.
const TListColors &ListColors();
// Reads the "Colors" section of a settings file into the colours in force, each key with the
// colour in force as its default. A value that is neither a colour name nor a number keeps
// that colour and is logged. Nothing happens without installed controls services.
void LoadListColors(const QString &aIniFile);
// The colour of a key of the "Colors" section ("COLOR_EVEN_LINE", ...); nullptr for another key.
TColor TListColors::*ListColorField(const QString &aKey);
