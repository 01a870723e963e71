#pragma once
// Gallery fixture of the mark editor: a red-flagged mark with a reminder, as a user opens it
// from the marks button's menu; in a window of its own, and as one of three tabs.
#include <QImage>

namespace kytgallery {

QImage RenderMarkEditorFixture(int aPPI);
// The same in tab mode, with two more marks open as tabs.
QImage RenderMarkEditorTabsFixture(int aPPI);

} // namespace kytgallery
