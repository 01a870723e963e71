#pragma once
// Gallery fixture of the mark editor: a red-flagged mark with a reminder, as a user opens it
// from the marks button's menu; in a window of its own, and as one of three tabs.
#include <QImage>

namespace kytgallery {

QImage RenderMarkEditorFixture(int aPPI);
// The same in tab mode, with two more marks open as tabs.
QImage RenderMarkEditorTabsFixture(int aPPI);
// An archived version (read only, no header), and a mark whose reminder is due.
QImage RenderMarkEditorArchivedFixture(int aPPI);
QImage RenderMarkEditorDueFixture(int aPPI);

// The notice editor (a new notice on a board that allows important notices, and a reply with
// its author's line) and the shared comment window showing a notice's edit history.
QImage RenderNoticeEditorNewFixture(int aPPI);
QImage RenderNoticeEditorReplyFixture(int aPPI);
QImage RenderCommentFormFixture(int aPPI);

} // namespace kytgallery
