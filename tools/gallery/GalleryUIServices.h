#pragma once
// Gallery fixtures of the shared window services: a base form holding group boxes, and one
// with a group box and a menu bound to actions.

#include <QImage>

class TCustomForm;

namespace kytgallery {

// A base form with themed group boxes (one disabled, one without a caption) and a plain one.
TCustomForm *BuildBaseFormGroups();
// A base form with a group box and buttons bound to actions, and the element menu popped
// over it: the actions its controller offers, one disabled, the others hidden.
QImage RenderBaseFormActionsFixture(int aPPI);
// A flat edit with part of its text selected and the shared edit menu open over it, its
// paste-template submenu open too.
QImage RenderEditMenuFixture(int aPPI);
// The smiley picker open under its button; the emoji picker on its first and its last page.
QImage RenderSmileyPanelFixture(int aPPI);
QImage RenderEmojiPanelFirstPageFixture(int aPPI);
QImage RenderEmojiPanelLastPageFixture(int aPPI);
// A rich edit holding text, smileys and emoji, a selection running across them.
QImage RenderRichEditPicturesFixture(int aPPI);
// A received message laid out from BBCode: bold, colour and size runs, a link, a coloured
// php block, an unknown tag, smileys and emoji.
QImage RenderBBCodeMessageFixture(int aPPI);
// The one-line previews of several message texts, as lists show them.
QImage RenderMessagePreviewsFixture(int aPPI);

} // namespace kytgallery
