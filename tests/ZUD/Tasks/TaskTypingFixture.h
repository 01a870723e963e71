#pragma once
// What the task conversation window's tests stand on: the services the window needs, a fixed
// 96-dpi screen, the task store of user 1001 on a history database of its own, and a task
// sender that is online and queues its jobs here.
#include "ZUD/Tasks/FormTaskTyping.h"
#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/IniFileEx.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeSend.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace tasktest {

struct TTaskTypingFixture : ::testing::Test
{
    static constexpr Integer kUser = 1001;
    static constexpr Integer kCustomer = 1002;

    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices,
                             TCatalogServices, TUIServicesSet, TTasksDataServices, TTasksServices>
        Services;
    kyttest::TScopedScreen FixedScreen{{kyttest::MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    QTemporaryDir Dir;
    THistoryDatabase Db;
    TControlTasks *Tasks = AcquireControlTasks();
    std::vector<TIdJobPtr> Queued;

    TTaskTypingFixture()
    {
        SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
        Db.OnUserChanged(Dir.path(), kUser, false);
        Tasks->SetCurrentUserID(kUser);
        Tasks->SetHistoryBridge(Db.Bridge());
        Tasks->Tasks().SetIsMainList(true);
    }
    // The window's sender of its current task as online, its jobs queued here instead of on
    // the task controller's session; the window.
    TFormTaskTyping *Online(TFormTaskTyping *aForm)
    {
        TTaskChangeSender *sender = aForm ? aForm->Sender() : nullptr;
        if (sender && !sender->QueueJob) {
            sender->IsOnline = [] { return true; };
            sender->QueueJob = [this](const TIdJobPtr &aJob) {
                Queued.push_back(aJob);
                return true;
            };
        }
        return aForm;
    }
    ~TTaskTypingFixture() override
    {
        CloseTaskForms();
        Tasks->SetHistoryBridge(nullptr);
        ReleaseControlTasks();
        DoneIniFileEx();
        SetProfileIniFileName(QString());
        FreeResourceImages();
    }
    static void CloseTaskForms()
    {
        for (TFormTaskTyping *f : TaskTypingForms())
            delete f;
    }
    // Another window takes the activation (the user works elsewhere).
    static void ActivateElsewhere(QWidget &aOther)
    {
        aOther.show();
        aOther.activateWindow();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::activeWindow() == &aOther; }, 5000));
        QApplication::processEvents();
    }
    static void ActivateWindow(TFormTaskTyping *aForm)
    {
        aForm->Widget()->activateWindow();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::activeWindow() == aForm->Widget(); }, 5000));
        QApplication::processEvents();
    }
    // A task of the main list set by kCustomer for the user.
    TTaskMsg *AddTask(Cardinal aNum, const QString &aSubject, Integer aStatus = 100)
    {
        auto t = std::make_unique<TTaskMsg>(1, aNum);
        t->SetStatus(aStatus);
        t->CustomerID = kCustomer;
        t->ExecutorID = kUser;
        t->IsMyIsWasMy = 1;
        t->Subject = aSubject;
        TTaskMsg *task = t.get();
        Tasks->Tasks().AddTask(std::move(t));
        return task;
    }
};

} // namespace tasktest
