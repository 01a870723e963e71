/*
 * Drives the animated pictures of all registered views with one timer. AddView starts it, and each
 * tick runs Step, which stops the timer, lets the views draw their due items and starts it again
 * for the nearest coming frame. FList holds plain pointers that are not owned, so a view must call
 * RemoveView before it is destroyed.
 */
#include "SDK/RichView/RFAnimation.h"

#include "SDK/RichView/RichViewServices.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFPicture.h"
#include "platform/ui/Timer.h"

#include <algorithm>
#include <limits>
#include <set>

namespace {

// The animated entry a picture item shows, or nullptr.
TRFPictureObj *AnimatedEntryOf(TRFItem *aItem)
{
    auto *pic = dynamic_cast<TRFIPicture *>(aItem);
    if (!pic || !pic->PictureList())
        return nullptr;
    TRFPictureObj *e = pic->PictureList()->PictureObj(pic->ImageIndex());
    return e && e->Animator() ? e : nullptr;
}

} // namespace

TRFAnimation::TRFAnimation() : FTimer(std::make_unique<TTimer>())
{
    FTimer->SetEnabled(false);
    FTimer->SetOnTimer(TNotifyEvent(this, &TRFAnimation::OnTimer));
}

// Defined here because the header only declares TTimer, and unique_ptr needs the complete type to
// delete it.
TRFAnimation::~TRFAnimation() = default;

void TRFAnimation::AddView(TRFControl *aControl)
{
    if (!aControl || HasView(aControl))
        return;
    FList.push_back(aControl);
    // This also cuts short a longer wait for other views; the next Step works out the wait for all
    // of them again.
    StartTimer(1);
}

void TRFAnimation::RemoveView(TRFControl *aControl)
{
    std::erase(FList, aControl);
    if (FList.empty())
        StopTimer();
}

bool TRFAnimation::HasView(const TRFControl *aControl) const
{
    return std::find(FList.begin(), FList.end(), aControl) != FList.end();
}

bool TRFAnimation::TimerRunning() const
{
    return FTimer->Enabled();
}

uint32_t TRFAnimation::TimerInterval() const
{
    return FTimer->Interval();
}

void TRFAnimation::StartTimer(uint32_t aInterval)
{
    FTimer->SetEnabled(false);
    // A wait of 0 becomes 1 ms.
    FTimer->SetInterval(std::max<uint32_t>(1, aInterval));
    FTimer->SetEnabled(true);
}

void TRFAnimation::StopTimer()
{
    FTimer->SetEnabled(false);
}

void TRFAnimation::OnTimer(TComponent *)
{
    Step();
}

void TRFAnimation::Step()
{
    try {
        const auto now = static_cast<uint32_t>(RFTickCount());
        // Stopped before any drawing, so it stays off when no frame is to come.
        StopTimer();
        constexpr uint32_t none = std::numeric_limits<uint32_t>::max();
        uint32_t next = none;
        // An entry shown by several items is due for all of them once it is due for one.
        std::set<const TRFPictureObj *> due;
        // A copy: a view may leave the list while it draws.
        const std::vector<TRFControl *> views = FList;
        for (auto v = views.rbegin(); v != views.rend(); ++v) {
            TRFControl *view = *v;
            // The copy may hold a view that was removed and freed during this step; HasView only
            // compares the pointer and does not follow it.
            if (!HasView(view))
                continue;
            try {
                std::vector<TRFItem *> toDraw;
                const std::vector<TRFItem *> items = view->AnimationList();
                for (auto it = items.rbegin(); it != items.rend(); ++it) {
                    TRFPictureObj *e = AnimatedEntryOf(*it);
                    if (!e)
                        continue;
                    TRFAnimator *a = e->Animator();
                    // The set spans all views: an entry drawn in one view is still drawn in the
                    // next, even if its FNextFrameTick has moved past now meanwhile.
                    if (a->FNextFrameTick <= now || due.count(e)) {
                        due.insert(e);
                        toDraw.push_back(*it);
                    }
                    const uint32_t t = a->GetNextTimeOut(now);
                    // Only ticks after now compete: with now at 1000, entries at 1040 and 1100
                    // make next 1040.
                    if (t > now && t < next)
                        next = t;
                }
                if (!toDraw.empty())
                    view->DrawAnimationFrames(toDraw);
            } catch (const Exception &) {
                LogException(QStringLiteral("animation loop"), std::current_exception(), view);
                // Leaving here skips the restart below, so a failing view is not tried again at
                // every tick; adding a new view starts the timer again.
                return;
            }
        }
        if (next != none) {
            const auto ticks = static_cast<uint32_t>(RFTickCount());
            // Drawing takes time, so the clock is read again: next 1040 at tick 1015 waits 25 ms.
            // If 1040 has already passed, the unsigned difference would wrap to a huge wait, so
            // 100 ms is used.
            StartTimer(next > ticks ? next - ticks : 100);
        }
    } catch (const Exception &) {
        LogException(QStringLiteral("all animation"), std::current_exception());
    }
}

TRFAnimation *GetRFAnimation(bool aCreate)
{
    if (!aCreate) {
        TRichViewServices *services = TRichViewServices::Current();
        return services ? services->Animation.get() : nullptr;
    }
    std::unique_ptr<TRFAnimation> &animation = TRichViewServices::Required().Animation;
    if (!animation)
        animation = std::make_unique<TRFAnimation>();
    return animation.get();
}

void FreeRFAnimation()
{
    // The factories are forgotten even when no services are installed.
    if (TRichViewServices *services = TRichViewServices::Current())
        services->Animation.reset();
    ClearAnimatorFactories();
}
