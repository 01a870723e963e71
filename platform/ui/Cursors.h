#pragma once
// Mouse cursor kinds a control or the whole screen can show.
#include <Qt>

// crHSplit and crVSplit: the pointer over a splitter that moves left-right / up-down.
enum TCursor : int { crDefault, crArrow, crHandPoint, crIBeam, crDrag, crNo, crHourGlass, crHSplit, crVSplit };

Qt::CursorShape CursorToQtShape(TCursor aCursor);
