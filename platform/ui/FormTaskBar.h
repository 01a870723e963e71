#pragma once
// Whether a form has an entry of its own in the desktop's task bar (it has by default).
// Without one it is a utility window (Qt::Tool), which X11 task bars and window switchers
// leave out; it keeps its frame and its stay-on-top state, and later changes of its border
// or form style keep the choice. Main thread.
class TCustomForm;

bool FormTaskBarButton(const TCustomForm *aForm);
void SetFormTaskBarButton(TCustomForm *aForm, bool aValue);
