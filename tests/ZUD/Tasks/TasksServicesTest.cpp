// The tasks windows' services: a set made for a scope is the current one, starts with no
// window and no links, and the one it replaced comes back when it ends.
#include "ZUD/Tasks/TasksServices.h"

#include <gtest/gtest.h>

TEST(TasksServicesTest, ASetIsCurrentForItsScopeAndStartsEmpty)
{
    EXPECT_EQ(TTasksServices::Current(), nullptr);
    {
        TTasksServices outer;
        {
            TTasksServices inner;
            EXPECT_EQ(TTasksServices::Current(), &inner);
            EXPECT_EQ(inner.FormTasks, nullptr);
            EXPECT_FALSE(inner.OpenTask);
            EXPECT_FALSE(inner.OpenTaskWithSearch);
            EXPECT_FALSE(inner.RemoveTaskReminderInformers);
            EXPECT_FALSE(inner.CreateTask);
        }
        EXPECT_EQ(TTasksServices::Current(), &outer);
    }
    EXPECT_EQ(TTasksServices::Current(), nullptr);
}
