#pragma once
// Mouse cursor kinds a control or the whole screen can show.
#include <Qt>

enum TCursor : int { crDefault, crArrow, crHandPoint, crIBeam, crDrag, crNo, crHourGlass };

Qt::CursorShape CursorToQtShape(TCursor aCursor);
