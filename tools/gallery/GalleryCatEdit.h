#pragma once
// The catalogue edit with its type-ahead list, the group picker with its check drop-down,
// and a catalogue edit's element buttons down and up.
#include <QImage>

class TCustomForm;

namespace kytgallery {

// "смир" typed: two namesakes with their ids, a match by nick and one by e-mail.
QImage RenderCatEditSuggestions(int aPPI);
// An organisation with one of its two departments checked shows the mixed state.
QImage RenderCatGroupDropDown(int aPPI);
// Two element buttons at the right of a catalogue edit: "me" down, "my department" up.
TCustomForm *BuildCatEditElementButtons();

} // namespace kytgallery
