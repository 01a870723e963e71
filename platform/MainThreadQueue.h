#pragma once
// The plain post to the main thread, for the platform layer's own plumbing (RunOnMain, the
// thread class, windows freeing themselves later). It knows nothing of the object the call
// touches, so nothing above this layer includes it: they use RunOnMain with a context.
#include <functional>

// Queues aProc for the main thread and returns at once.
void RunOnMainThreadAsync(std::function<void()> aProc);
