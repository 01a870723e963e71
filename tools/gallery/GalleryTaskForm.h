#pragma once
// The new task form as a task, a draft and a template, the recurrence editor on each of its
// pages, and the editor refusing a value with its message.
#include <QImage>

namespace kytgallery {

QImage RenderTaskFormTaskFixture(int aPPI);
QImage RenderTaskFormDraftFixture(int aPPI);
QImage RenderTaskFormTemplateFixture(int aPPI);
QImage RenderPeriodFrameFixture(int aPPI);
QImage RenderPeriodFrameErrorFixture(int aPPI);

} // namespace kytgallery
