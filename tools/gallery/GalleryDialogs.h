#pragma once
// Gallery fixtures of the message and input dialogs, as the dialog functions show them.

class TCustomForm;

namespace kytgallery {

// The information message in the task look.
TCustomForm *BuildMessageInformation();
// A question with the "do not ask again" box and a longer OK caption (classic form).
TCustomForm *BuildMessageQuestionCheckBox();
// A warning with a long wrapped text in the classic form.
TCustomForm *BuildMessageWarningLong();
// The counting-down message at its first count.
TCustomForm *BuildMessageCountdown();
// The one-line input dialog.
TCustomForm *BuildInputQuery();
// The several-lines input dialog.
TCustomForm *BuildInputQueryMemo();

} // namespace kytgallery
