#pragma once
// The user's own status chosen as he chooses it: a click on the contacts window's status
// button, a click on "my status" in its menu and one on the status in the sub-menu.
#include "SDK/Controls/WTSpeedButton.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tests/support/TestUtil.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace programtest {

inline TMenuItem *StatusMenuItemNamed(TMenuItem *aParent, const QString &aName)
{
    for (Integer i = 0; aParent && i < aParent->Count(); ++i)
        if (aParent->Items(i)->Name == aName)
            return aParent->Items(i);
    return nullptr;
}

inline void ClickStatusMenuRow(TPopupMenuWindow *aWindow, TMenuItem *aItem)
{
    const TRect r = aWindow->RowRect(aWindow->RowOf(aItem));
    QTest::mouseClick(aWindow->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
}

// aButton: the contacts window's status button (drawn by its parent). The menu offers every
// status but the one the own element shows.
inline void ChooseOwnStatusByClicks(TWTSpeedButton *aButton, TUserStatus aStatus)
{
    ASSERT_NE(aButton, nullptr);
    TPopupMenu *menu = aButton->DropDownMenu();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(aButton->Parent()->Widget(), Qt::LeftButton, {},
                      QPoint(aButton->Left() + aButton->Width() / 2, aButton->Top() + aButton->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([menu] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }));
    TMenuItem *mine = StatusMenuItemNamed(menu->Items(), QStringLiteral("MAIN_CONTEXT_MENU_ONLINE_STATUS"));
    ASSERT_NE(mine, nullptr);
    TPopupMenuWindow *w = menu->Window();
    ClickStatusMenuRow(w, mine);
    ASSERT_TRUE(kyttest::WaitUntil([w] { return w->SubMenuWindow() != nullptr; }));
    TMenuItem *item = StatusMenuItemNamed(mine, DarvoStatusItemName(aStatus));
    ASSERT_NE(item, nullptr) << "no item of status " << int(aStatus);
    ClickStatusMenuRow(w->SubMenuWindow(), item);
    ASSERT_TRUE(kyttest::WaitUntil([menu] { return !menu->Tracking(); }));
}

} // namespace programtest
