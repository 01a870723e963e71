#pragma once
// The one program-wide driver of animated pictures: the views that show animated pictures
// register here and leave when they stop their animations (and in their destructors). It
// is made on first use and freed by the application object when the program ends; its one
// timer runs only while some registered picture has a frame to come.
#include <cstdint>
#include <memory>
#include <vector>

class TRFControl;
class TTimer;
class TComponent;

class TRFAnimation
{
public:
    TRFAnimation();
    ~TRFAnimation();
    TRFAnimation(const TRFAnimation &) = delete;
    TRFAnimation &operator=(const TRFAnimation &) = delete;

    // Adds the view once; a view newly added gets a step at the next turn of the event
    // loop (its pictures were just drawn by a paint, which must not be re-entered).
    void AddView(TRFControl *aControl);
    // The timer stops with the last view.
    void RemoveView(TRFControl *aControl);
    bool HasView(const TRFControl *aControl) const;
    const std::vector<TRFControl *> &Views() const { return FList; }

    // One step: redraws the due frames of every animated picture of every view and sets
    // the timer to the nearest next frame (stopped when there is none).
    void Step();
    bool TimerRunning() const;
    // The interval the timer runs with, in milliseconds.
    uint32_t TimerInterval() const;

private:
    void OnTimer(TComponent *aSender);
    void StartTimer(uint32_t aInterval);
    void StopTimer();

    std::unique_ptr<TTimer> FTimer;
    std::vector<TRFControl *> FList;
};

// The animator of the installed rich-view services (SDK/RichView/RichViewServices.h); made
// when aCreate and there is none yet (raising without services), else nullptr until then.
TRFAnimation *GetRFAnimation(bool aCreate = true);
// Program end: frees the animator (views still registered just lose it) and forgets the
// animator factories.
void FreeRFAnimation();
