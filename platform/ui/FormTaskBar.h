#pragma once
// Whether a form has an entry of its own in the desktop's task bar. By default its border
// decides: a tool window (Qt::Tool, which X11 task bars and window switchers leave out) has
// none, any other window has one. SetFormTaskBarButton makes the choice for the form: an
// entry even with a tool border, or none (a utility window) even with another. It keeps its
// frame and its stay-on-top state, and later changes of its border or form style keep the
// choice. Main thread.
class TCustomForm;

bool FormTaskBarButton(const TCustomForm *aForm);
void SetFormTaskBarButton(TCustomForm *aForm, bool aValue);
