#pragma once
// Gallery fixtures of the group member editor (tree and ordered list) and of the phone
// picker: its number suggestions, and its drop-down with a contact's other numbers, the
// phone book and the call history.
#include <QImage>

namespace kytgallery {

QImage RenderGroupEditFixture(int aPPI);
QImage RenderChoosePhoneSuggestFixture(int aPPI);
QImage RenderChoosePhoneDropDownFixture(int aPPI);

} // namespace kytgallery
