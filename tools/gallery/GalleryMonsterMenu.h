#pragma once
// Gallery fixtures of the main window's conversation extras: the message menu over a bubble,
// the page header wide (one line) and narrow (tabs on a second line), and the forward dialog
// with two people picked.

#include <QImage>

namespace kytgallery {

QImage RenderMonsterMsgMenuFixture(int aPPI);
QImage RenderMonsterHeaderWideFixture(int aPPI);
QImage RenderMonsterHeaderNarrowFixture(int aPPI);
QImage RenderForwardDialogFixture(int aPPI);

} // namespace kytgallery
