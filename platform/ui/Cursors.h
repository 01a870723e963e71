#pragma once
// Mouse cursor kinds a control or the whole screen can show.
#include <Qt>

// crHSplit and crVSplit: the pointer over a splitter that moves left-right / up-down.
enum TCursor : int { crDefault, crArrow, crHandPoint, crIBeam, crDrag, crNo, crHourGlass, crHSplit, crVSplit };

// The column-splitter cursor of list headers: a number a window registers its own picture
// under (TScreen::SetCursors); lists show the splitter kind while none is registered.
constexpr TCursor crHeaderSplit = static_cast<TCursor>(63);

class QCursor;

Qt::CursorShape CursorToQtShape(TCursor aCursor);
// The cursor shown for a kind or a number registered with the screen (the arrow for a
// number nobody registered).
QCursor CursorToQCursor(TCursor aCursor);
