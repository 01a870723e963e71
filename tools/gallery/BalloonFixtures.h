#pragma once
// Gallery fixtures of the balloon hints (the four ways a balloon opens, with icons, a
// header and the close button, pictured over the window they point into) and of the busy
// overlay turning over a window that waits.
#include "platform/WinTypes.h"

#include <QImage>
#include <QPoint>

class QPainter;
class QWidget;
class TCustomForm;
class TFont;

namespace kytgallery {

// The font the balloon pictures use (one that every build machine has).
void UseBalloonGalleryFont(TFont &aFont, Integer aHeight = -12);
// Paints a top-level window (a balloon's shaped one too) where it stands, relative to aOrigin.
void PaintBalloonWidgetAt(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin);

QImage RenderBalloonsFixture(int aPPI);
TCustomForm *BuildBusyOverlay();

} // namespace kytgallery
