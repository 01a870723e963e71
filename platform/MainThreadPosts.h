#pragma once
// How many calls and window messages the running thread has queued for the main thread so
// far (RunOnMain and PostMessage). The main thread reads its own count around a piece of work
// to learn whether that work left anything in the queue that must run before what comes next.
#include <QtGlobal>

quint64 MainThreadPostsByThisThread() noexcept;
