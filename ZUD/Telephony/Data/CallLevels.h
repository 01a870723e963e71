#pragma once
// What the phone window reads from a call's audio object while the call talks: the
// microphone and loudspeaker levels (0..1024, written by the audio threads, so atomics) and
// the codec's short caption and bit rate. An audio object that has them implements this
// interface beside its TSipVisualInOut base.
#include <QString>

#include <atomic>

class TCallLevels
{
public:
    static constexpr int kMaxLevel = 1024;
    virtual ~TCallLevels() = default;
    int InPosition() const { return FInPosition.load(std::memory_order_relaxed); }
    int OutPosition() const { return FOutPosition.load(std::memory_order_relaxed); }
    void SetInPosition(int aValue) { FInPosition.store(aValue, std::memory_order_relaxed); }
    void SetOutPosition(int aValue) { FOutPosition.store(aValue, std::memory_order_relaxed); }
    // The active codec's short caption and its bit rate in kbit/s (negative when unknown).
    virtual QString CodecSmallCaption() const { return QString(); }
    virtual double CodecBitrateKbts() const { return -1; }

private:
    std::atomic<int> FInPosition{0};
    std::atomic<int> FOutPosition{0};
};
