#pragma once
// The handler types of jobs, defined once for the connection, the jobs and the session.
#include "platform/Events.h"

#include <functional>
#include <memory>

class TIdJob;
using TIdJobPtr = std::shared_ptr<TIdJob>;

// The job is done (delivered on the main thread).
using TJobNotifyEvent = TEvent<const TIdJobPtr &>;
// Done callback; clearing aFreeOnFinish tells that the owner keeps the job.
using TNotifyCallBackEvent = TEvent<const TIdJobPtr &, bool &>;
using TGetBooleanProc = std::function<bool()>;
// A step run in a background thread; GetIsTrminated tells when that thread is stopping.
using TAsyncNotifyEvent = TEvent<const TIdJobPtr &, const TGetBooleanProc &>;
// Fired while the job is being destroyed.
using TJobFreeEvent = TEvent<TIdJob *>;
