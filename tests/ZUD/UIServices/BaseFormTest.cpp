// The base form: records per section read from and written to "profile.ini", the placement
// of a new window beside the others, recording bounds only while the user works with an
// active normal form, and pulling a form back onto its work area.
#include "ZUD/UIServices/BaseForm.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/SDKServices.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/FormTaskBar.h"
#include "platform/ui/WinMessages.h"
#include "tests/support/ProfileIni.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using kyttest::MakeMonitor;
using kyttest::TScopedScreen;
using kyttest::WaitUntil;

namespace {

class BaseFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProfileIniFileName(FDir.filePath(QStringLiteral("profile.ini")));
        FreeBaseFormInfos();
    }
    void TearDown() override
    {
        FreeBaseFormInfos();
        DoneIniFileEx();
        SetProfileIniFileName(QString());
    }
    QString Stored(const QString &aSection, const QString &aKey) { return kyttest::StoredProfileValue(aSection, aKey); }
    void Store(const QString &aSection, const QString &aKey, const QString &aValue) { kyttest::StoreProfileValue(aSection, aKey, aValue); }
    // Makes the form the active window the way a click would.
    static void Activate(TBaseForm &aForm)
    {
        aForm.Widget()->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return aForm.IsFormActive(); }));
    }

    QTemporaryDir FDir;
    TSDKServices FServices;
    // Keeps the records of the sections.
    TUIServicesSet FUIServices;
    // The first monitor has its task bar at the top as well.
    static TMonitor FirstMonitor()
    {
        TMonitor m = MakeMonitor(0, Rect(0, 0, 1920, 1080), 96, true);
        m.WorkareaRect.Top = 30;
        return m;
    }
    TScopedScreen FScreen{{FirstMonitor(), MakeMonitor(1, Rect(1920, 0, 3840, 1080), 144, false)}};
};

} // namespace

TEST_F(BaseFormTest, RecordOfASectionIsMadeOnceAndReadsSizesStoredAtAnotherDensity)
{
    Store(QStringLiteral("Marks"), QStringLiteral("MarksWidth"), QStringLiteral("750|144"));
    TBaseFormInfo *info = GetBaseFormInfo(QStringLiteral("Marks"), 43, 41, 500, 400);
    EXPECT_EQ(info->lastFormSize(), (TWHRect{43, 41, 500, 400}));
    EXPECT_EQ(info->getKey(QStringLiteral("Left")), QStringLiteral("MarksLeft"));
    // Later defaults are ignored; another spelling is another section.
    EXPECT_EQ(GetBaseFormInfo(QStringLiteral("Marks"), 1, 2, 3, 4), info);
    EXPECT_EQ(info->defFormSize(), (TWHRect{43, 41, 500, 400}));
    EXPECT_NE(GetBaseFormInfo(QStringLiteral("marks"), 1, 2, 3, 4), info);
}

TEST_F(BaseFormTest, RecordCountsRealChangesOnlyAndStoresPlainNumbersButNotTheMaximizedFlag)
{
    TBaseFormInfo *info = GetBaseFormInfo(QStringLiteral("Box"), 10, 20, 300, 200);
    info->setLastLT(10, 20);
    info->setLastWH(300, 200);
    EXPECT_EQ(info->ChangeCount(), 0);
    info->setLastLT(11, 20);
    info->setLastWH(300, 201);
    info->setLastMaximixed(true);
    EXPECT_EQ(info->ChangeCount(), 3);
    info->saveToIni();
    EXPECT_EQ(info->ChangeCount(), 0);
    EXPECT_EQ(Stored(QStringLiteral("Box"), QStringLiteral("BoxLeft")), QStringLiteral("11"));
    EXPECT_EQ(Stored(QStringLiteral("Box"), QStringLiteral("BoxHeight")), QStringLiteral("201"));
    EXPECT_EQ(Stored(QStringLiteral("Box"), QStringLiteral("BoxLastMaximixed")), QStringLiteral("-"));
    // The next run reads the stored bounds and starts normal.
    FreeBaseFormInfos();
    TBaseFormInfo *again = GetBaseFormInfo(QStringLiteral("Box"), 0, 0, 10, 10);
    EXPECT_EQ(again->lastFormSize(), (TWHRect{11, 20, 300, 201}));
    EXPECT_FALSE(again->lastMaximixed());
}

TEST_F(BaseFormTest, PlacementStepsAsideFromCornersOtherFormsHold)
{
    struct TCase
    {
        const char *Name;
        std::vector<TPoint> Taken;
        TWHRect Asked;
        TPoint Expected;
    };
    const TCase cases[] = {
        {"free corner", {}, {100, 100, 400, 300}, TPoint(100, 100)},
        {"one form there", {TPoint(100, 100)}, {100, 100, 400, 300}, TPoint(112, 112)},
        {"two forms down the line", {TPoint(100, 100), TPoint(112, 112)}, {100, 100, 400, 300}, TPoint(124, 124)},
        // Only one row fits above the work area's bottom: the next column, 6 to the right.
        {"no room below", {TPoint(100, 740)}, {100, 740, 400, 299}, TPoint(106, 740)},
        // The bottom edge belongs to the task bar: nothing fits right and down, so up and left.
        {"touching the bottom", {}, {100, 540, 400, 500}, TPoint(82, 528)},
        // A corner on the second monitor stays where it is.
        {"second monitor", {}, {2000, 100, 400, 300}, TPoint(2000, 100)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::unique_ptr<TForm>> others;
        for (const TPoint &p : c.Taken) {
            others.push_back(std::make_unique<TForm>());
            others.back()->SetBounds(p.X, p.Y, 200, 200);
        }
        TForm self;
        const TWHRect placed = PlaceNewForm(c.Asked, 96, &self);
        EXPECT_EQ(TPoint(placed.Left, placed.Top), c.Expected);
        EXPECT_EQ(placed.Width, c.Asked.Width);
        EXPECT_EQ(placed.Height, c.Asked.Height);
    }
}

TEST_F(BaseFormTest, SecondFormOfASectionOpensBesideTheFirstAndShowsAtTheMonitorsDensity)
{
    TBaseFormInfo *info = GetBaseFormInfo(QStringLiteral("Marks"), 43, 41, 500, 400);
    TBaseForm first(nullptr, info);
    first.doCreateDoneAndShow();
    EXPECT_EQ(first.BoundsRect(), Bounds(43, 41, 500, 400));
    EXPECT_EQ(first.BaseFormStates(), unsigned(bfsFullCreateDone));
    TBaseForm second(nullptr, info);
    EXPECT_EQ(second.InitedPosition(), (TWHRect{55, 53, 500, 400}));
    second.doCreateDoneAndShow();
    EXPECT_EQ(second.BoundsRect(), Bounds(55, 53, 500, 400));

    // On the 144-dpi monitor the sizes grow by half; the record keeps 96-dpi sizes.
    TBaseFormInfo *wide = GetBaseFormInfo(QStringLiteral("Wide"), 2000, 100, 400, 300);
    TBaseForm third(nullptr, wide);
    third.doCreateDoneAndShow();
    EXPECT_EQ(third.BoundsRect(), Bounds(2000, 100, 600, 450));
    EXPECT_EQ(third.Scaler().getCurrentDPI(), 144);
    EXPECT_EQ(wide->lastFormSize(), (TWHRect{2000, 100, 400, 300}));
}

TEST_F(BaseFormTest, BoundsAreRecordedOnlyWhileTheFormIsActiveAndNormal)
{
    TBaseFormInfo *info = GetBaseFormInfo(QStringLiteral("Rec"), 100, 100, 300, 200);
    TBaseForm form(nullptr, info);
    form.doCreateDoneAndShow();
    ASSERT_EQ(info->ChangeCount(), 0);

    // Not active yet: a move is not recorded and closing writes nothing.
    form.SetBounds(150, 160, 300, 200);
    QApplication::processEvents();
    EXPECT_EQ(info->ChangeCount(), 0);
    form.CloseQuery();
    EXPECT_EQ(Stored(QStringLiteral("Rec"), QStringLiteral("RecLeft")), QStringLiteral("-"));

    Activate(form);
    form.SetBounds(200, 210, 320, 240);
    ASSERT_TRUE(WaitUntil([&] { return info->lastFormSize() == TWHRect{200, 210, 320, 240}; }));
    // While activation is locked, it does not count.
    SendMessage(form.Handle(), WM_ACTIVATE, 0, 0);
    form.ActivateLockCount = 1;
    SendMessage(form.Handle(), WM_ACTIVATE, 1, 0);
    form.SetBounds(250, 260, 320, 240);
    QApplication::processEvents();
    EXPECT_EQ(info->lastFormSize().Left, 200);
    form.ActivateLockCount = 0;
    SendMessage(form.Handle(), WM_ACTIVATE, 1, 0);

    form.CloseQuery();
    EXPECT_EQ(Stored(QStringLiteral("Rec"), QStringLiteral("RecLeft")), QStringLiteral("200"));
    EXPECT_EQ(Stored(QStringLiteral("Rec"), QStringLiteral("RecWidth")), QStringLiteral("320"));
}

TEST_F(BaseFormTest, MaximizedFlagIsKeptForTheRunOnly)
{
    TBaseFormInfo *info = GetBaseFormInfo(QStringLiteral("Max"), 100, 100, 300, 200);
    {
        TBaseForm form(nullptr, info);
        form.doCreateDoneAndShow();
        Activate(form);
        form.SetWindowState(wsMaximized);
        ASSERT_TRUE(WaitUntil([&] { return info->lastMaximixed(); }));
        form.CloseQuery();
    }
    TBaseForm next(nullptr, info);
    next.doCreateDoneAndShow();
    EXPECT_EQ(next.WindowState(), wsMaximized);
    // After a restart the record comes from the file: normal.
    FreeBaseFormInfos();
    EXPECT_FALSE(GetBaseFormInfo(QStringLiteral("Max"), 0, 0, 1, 1)->lastMaximixed());
}

TEST_F(BaseFormTest, ActivationPullsTheFormBackOntoItsWorkArea)
{
    struct TCase
    {
        const char *Name;
        TRect Bounds;
        TPoint Expected;
    };
    // Work areas: (0,30)-(1920,1040) and (1920,0)-(3840,1040).
    const TCase cases[] = {
        {"inside", Bounds(100, 100, 400, 300), TPoint(100, 100)},
        {"nearly gone to the left", Bounds(-370, 100, 400, 300), TPoint(0, 100)},
        {"past the right edge of the second monitor", Bounds(3810, 100, 400, 300), TPoint(3440, 100)},
        {"below the work area", Bounds(100, 1050, 400, 300), TPoint(100, 30)},
        {"above the work area", Bounds(2000, -20, 400, 300), TPoint(2000, 0)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TBaseForm form(nullptr);
        form.SetBoundsRect(c.Bounds);
        form.EnsureOnWorkArea();
        EXPECT_EQ(TPoint(form.Left(), form.Top()), c.Expected);
    }
    // The same happens when the user activates a form that was moved away meanwhile.
    TBaseFormInfo *info = GetBaseFormInfo(QStringLiteral("Away"), 100, 100, 300, 200);
    TBaseForm form(nullptr, info);
    form.doCreateDoneAndShow();
    form.SetBounds(100, 1100, 300, 200);
    Activate(form);
    EXPECT_EQ(TPoint(form.Left(), form.Top()), TPoint(100, 30));
}

// The option gives the window a task-bar entry of its own even with a tool border, and a
// later change of border keeps it; without it a tool border has none.
TEST_F(BaseFormTest, TheTaskBarOptionKeepsAnEntryWhateverTheBorder)
{
    struct TCase
    {
        TFormBorderStyle Border;
        TBaseFormOptions Options;
        bool Entry;
    };
    const TCase cases[] = {
        {bsSizeable, 0, true},
        {bsToolWindow, 0, false},
        {bsSizeToolWin, bfoNoTaskBarButton, true},
        {bsToolWindow, bfoNoTaskBarButton, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Border) * 10 + static_cast<int>(c.Options));
        TBaseForm form(nullptr, nullptr, c.Options);
        form.SetBorderStyle(c.Border);
        form.Show();
        EXPECT_EQ(FormTaskBarButton(&form), c.Entry);
        EXPECT_EQ((form.Widget()->windowFlags() & Qt::WindowType_Mask) == Qt::Tool, !c.Entry);
    }
}

TEST_F(BaseFormTest, ALaterShowBringsTheFormBackWithoutReloading)
{
    struct TCounting : TBaseForm
    {
        using TBaseForm::TBaseForm;
        int Loads = 0;
        void LoadFromIni() override { ++Loads; }
    };
    TBaseFormInfo *info = GetBaseFormInfo(QStringLiteral("Again"), 100, 100, 300, 200);
    TCounting form(nullptr, info);
    form.doCreateDoneAndShow(true);
    EXPECT_EQ(form.WindowState(), wsMinimized);
    EXPECT_TRUE(form.Visible());
    form.doCreateDoneAndShow();
    EXPECT_EQ(form.WindowState(), wsNormal);
    EXPECT_EQ(form.Loads, 1);
    EXPECT_EQ(form.CreateDoneAndShowCount(), 2);
}

TEST_F(BaseFormTest, DensityChangesReachTheScalerAndTheDescendant)
{
    struct TNoting : TBaseForm
    {
        using TBaseForm::TBaseForm;
        int AfterDPI = 0;
        void doAfterDPIChanged() override { ++AfterDPI; }
    };
    TNoting form(nullptr);
    form.SetBounds(100, 100, 300, 200);
    // Already at the scaler's density: nothing at all.
    form.ChangeScale(96, 144, true);
    EXPECT_EQ(form.Width(), 300);
    form.ScaleForPPI(144);
    EXPECT_EQ(form.Scaler().getCurrentDPI(), 144);
    EXPECT_EQ(form.Width(), 450);
    SendMessage(form.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
    EXPECT_EQ(form.AfterDPI, 1);
}
