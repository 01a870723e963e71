// The shell's hooks of the idle watcher and of the daily usage counter.
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Shell/Data/UsageStatistics.h"
#include "program/ProgramLinks.h"

void TProgramLinks::SetAutoAwayEnabled(bool aValue)
{
    if (TIdleWatcher *watcher = ControlAutoAway())
        watcher->SetEnabled(aValue);
}

// A second call keeps the counter already made instead of replacing it.
void TProgramLinks::CreateUsageStatistics()
{
    if (!FUsageStatistics)
        FUsageStatistics = std::make_unique<TUsageStatistics>();
}

// The three calls below test the pointer, so they do nothing before creation and after this. The
// counter is not stored here: StoreLastGoodRun has to come first if its state is to be kept.
void TProgramLinks::FreeUsageStatistics()
{
    FUsageStatistics.reset();
}

void TProgramLinks::StoreLastGoodRun()
{
    if (FUsageStatistics)
        FUsageStatistics->storeToIni();
}

void TProgramLinks::UsageCounterUserChanging()
{
    if (FUsageStatistics)
        FUsageStatistics->UserChanging();
}

void TProgramLinks::TryRunUsageCounter()
{
    if (FUsageStatistics)
        FUsageStatistics->tryRunSync();
}
