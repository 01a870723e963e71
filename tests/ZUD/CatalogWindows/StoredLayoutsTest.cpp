// Stored layouts: sizes kept with the density they were measured at, forms kept on a work
// area, panels, tree columns (resized with the mouse) and the colour dialog's custom colours.
#include "ZUD/CatalogWindows/StoredLayouts.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/ExVSTree.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/support/ProfileIni.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using kyttest::MakeMonitor;
using kyttest::TScopedScreen;

namespace {

// Each test runs against its own profile file in a temporary directory and a made-up pair of
// monitors, so neither the user's settings nor the real screen can change the numbers. FLayouts
// holds the layout registration from SetUp until TearDown resets it.
class StoredLayoutsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProfileIniFileName(FDir.filePath(QStringLiteral("profile.ini")));
        FLayouts = InstallStoredLayouts();
    }
    void TearDown() override
    {
        // The registration goes first, then the settings file, and the profile path is cleared
        // last, so the next test starts with nothing from this one. FDir is a member and outlives
        // TearDown, so the directory still exists while the file is being finished with.
        FLayouts.Reset();
        DoneIniFileEx();
        SetProfileIniFileName(QString());
    }
    QString Stored(const QString &aSection, const QString &aKey) { return kyttest::StoredProfileValue(aSection, aKey); }
    void Store(const QString &aSection, const QString &aKey, const QString &aValue) { kyttest::StoreProfileValue(aSection, aKey, aValue); }

    QTemporaryDir FDir;
    THookRegistration FLayouts;
    TSDKServices FServices;
    // A 96-dpi monitor with its task bar at the bottom and a 144-dpi one to its right.
    static TMonitor FirstMonitor()
    {
        // Rect takes edges, while Bounds in the checks below takes a position and a size. The work
        // area is 1920 by 1040, 40 pixels shorter than the monitor, which lets a check tell the
        // two apart.
        TMonitor m = MakeMonitor(0, Rect(0, 0, 1920, 1080), 96, true);
        m.WorkareaRect.Bottom = 1040;
        return m;
    }
    TScopedScreen FScreen{{FirstMonitor(), MakeMonitor(1, Rect(1920, 0, 3840, 1080), 144, false)}};
};

// Stands for a form that chooses its own place when nothing is stored. The point 7, 9 is far from
// the centred position a plain form gets, so the test can see which path was taken.
class TOwnPlaceForm : public TForm, public TOwnDefaultPosition
{
public:
    void PlaceAtDefaultPosition() override { SetBounds(7, 9, Width(), Height()); }
};

} // namespace

// The stored form is the number, then a bar and the density unless that is 96. Reading scales by
// the wanted density over the stored one.
TEST_F(StoredLayoutsTest, SizesCarryTheirDensityAndUnreadableTextsGiveTheDefault)
{
    WriteScaledIntToIni(96, QStringLiteral("A"), 600, QStringLiteral("S"));
    WriteScaledIntToIni(144, QStringLiteral("B"), 900, QStringLiteral("S"));
    EXPECT_EQ(Stored(QStringLiteral("S"), QStringLiteral("A")), QStringLiteral("600"));
    EXPECT_EQ(Stored(QStringLiteral("S"), QStringLiteral("B")), QStringLiteral("900|144"));

    struct TCase
    {
        const char *Text;
        Integer PPI;
        Integer Default;
        Integer Expected;
    };
    // "600" has no density and counts as 96, so at 144 it gives 600 * 144 / 96 = 900; "900|144" at
    // 192 gives 1200. A density that is no positive number also counts as 96: "120|x" at 144 gives
    // 180. Text after the density digits is ignored, so "300|192;z" at 96 gives 150. Without a
    // readable size the default 37 comes back unscaled.
    const TCase cases[] = {
        {"600", 144, 1, 900},     {"900|144", 96, 1, 600}, {"900|144", 144, 1, 900}, {"900|144", 192, 1, 1200},
        {"abc", 144, 37, 37},     {"", 144, 37, 37},       {"|144", 96, 37, 37},     {"120|x", 144, 1, 180},
        {"120|0", 144, 1, 180},   {"120|-5", 96, 1, 120},  {"300|192;z", 96, 1, 150},
    };
    for (const TCase &c : cases) {
        Store(QStringLiteral("T"), QStringLiteral("K"), QString::fromLatin1(c.Text));
        EXPECT_EQ(ReadScaledIntFromIni(c.PPI, QStringLiteral("K"), QStringLiteral("T"), c.Default), c.Expected) << c.Text;
    }
    // A missing key: the default as it is, not passed through 96 dpi.
    EXPECT_EQ(ReadScaledIntFromIni(144, QStringLiteral("None"), QStringLiteral("T"), 37), 37);
    TForm form;
    // The form supplies the density to read at: "600" becomes 900 at 144. With a null form the
    // read falls back to 96, which turns "900|144" into 600.
    form.InitCurrentPPI(144);
    EXPECT_EQ(ReadFormScaledIntFromIni(&form, QStringLiteral("A"), 5, QStringLiteral("S")), 900);
    EXPECT_EQ(ReadFormScaledIntFromIni(nullptr, QStringLiteral("B"), 5, QStringLiteral("S")), 600);
}

// Only the size follows the density. Left and top are plain screen coordinates, so 100, 80 comes
// back unchanged while 900 by 600 at 144 becomes 600 by 400 at 96.
TEST_F(StoredLayoutsTest, AFormStoredAtOneDensityIsRestoredAtAnother)
{
    TForm wide;
    wide.Name = QStringLiteral("FormWide");
    wide.InitCurrentPPI(144);
    wide.SetBounds(100, 80, 900, 600);
    // With an empty section the object's Name is the section, hence the checks under FormWide.
    ASSERT_TRUE(StoreObjectSettingsToIni(&wide, QString()));
    EXPECT_EQ(Stored(QStringLiteral("FormWide"), QStringLiteral("Width")), QStringLiteral("900|144"));
    EXPECT_EQ(Stored(QStringLiteral("FormWide"), QStringLiteral("Left")), QStringLiteral("100"));
    EXPECT_EQ(Stored(QStringLiteral("FormWide"), QStringLiteral("maximazed")), QStringLiteral("0"));

    TForm at96;
    at96.SetBounds(0, 0, 300, 300);
    ASSERT_TRUE(RestoreObjectSettingsFromIni(&at96, QStringLiteral("FormWide")));
    EXPECT_EQ(at96.BoundsRect(), Bounds(100, 80, 600, 400));
    EXPECT_EQ(at96.WindowState(), wsNormal);

    // Stored at 96 and restored at 144, maximized.
    TForm narrow;
    narrow.SetBounds(10, 20, 400, 300);
    ASSERT_TRUE(StoreObjectSettingsToIni(&narrow, QStringLiteral("Narrow")));
    EXPECT_EQ(Stored(QStringLiteral("Narrow"), QStringLiteral("Width")), QStringLiteral("400"));
    // The flag is written by hand over a layout stored in the normal state. The restored form must
    // be maximized and still report the scaled normal bounds, 400 by 300 at 96 becoming 600 by 450
    // at 144.
    Store(QStringLiteral("Narrow"), QStringLiteral("maximazed"), QStringLiteral("1"));
    TForm at144;
    at144.InitCurrentPPI(144);
    ASSERT_TRUE(RestoreObjectSettingsFromIni(&at144, QStringLiteral("Narrow")));
    EXPECT_EQ(at144.BoundsRect(), Bounds(10, 20, 600, 450));
    EXPECT_EQ(at144.WindowState(), wsMaximized);
}

TEST_F(StoredLayoutsTest, AFormIsKeptInsideAWorkAreaOrPlacedByDefaultWithoutAStoredLayout)
{
    struct TCase
    {
        QString Left, Top, Width, Height;
        TRect Expected;
    };
    const TCase cases[] = {
        // Beyond every monitor to the right: the second monitor's nearest corner (the
        // width stored at 144 dpi is read at the form's 96).
        {"9000", "50", "600|144", "300", Bounds(3840 - 400, 50, 400, 300)},
        // Above and left of the first one, taller than its work area: pulled in and shrunk.
        {"-500", "-400", "500", "2000", Bounds(0, 0, 500, 1040)},
        // Hanging over the task bar.
        {"100", "900", "500", "400", Bounds(100, 640, 500, 400)},
    };
    for (const TCase &c : cases) {
        // All four keys are rewritten for each case, because the cases share one section and a key
        // left out would keep the previous value.
        Store(QStringLiteral("Far"), QStringLiteral("Left"), c.Left);
        Store(QStringLiteral("Far"), QStringLiteral("Top"), c.Top);
        Store(QStringLiteral("Far"), QStringLiteral("Width"), c.Width);
        Store(QStringLiteral("Far"), QStringLiteral("Height"), c.Height);
        TForm form;
        ASSERT_TRUE(RestoreObjectSettingsFromIni(&form, QStringLiteral("Far")));
        EXPECT_EQ(form.BoundsRect(), c.Expected) << c.Left.toStdString();
    }

    TForm plain;
    plain.SetBounds(0, 0, 400, 200);
    ASSERT_TRUE(RestoreObjectSettingsFromIni(&plain, QStringLiteral("NeverStored")));
    // Centred on the first monitor's work area: (1920 - 400) / 2 = 760 and (1040 - 200) / 2 = 420.
    // Centring on the whole monitor would give a top of 440. The restore succeeds although the
    // section is empty.
    EXPECT_EQ(plain.BoundsRect(), Bounds(760, 420, 400, 200));
    TOwnPlaceForm own;
    own.SetBounds(0, 0, 400, 200);
    ASSERT_TRUE(RestoreObjectSettingsFromIni(&own, QStringLiteral("NeverStored")));
    EXPECT_EQ(own.BoundsRect(), Bounds(7, 9, 400, 200));
}

// Each dimension is restored by itself. The missing width leaves 210 as it is, without scaling,
// while the height "100" counts as 96 dpi and becomes 150 at 144.
TEST_F(StoredLayoutsTest, APanelKeepsItsSizeWhereNothingWasStored)
{
    TForm form;
    auto *panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->Name = QStringLiteral("PanelLeft");
    panel->InitCurrentPPI(144);
    panel->SetBounds(0, 0, 210, 90);
    Store(QStringLiteral("PanelLeft"), QStringLiteral("Height"), QStringLiteral("100"));
    ASSERT_TRUE(RestoreObjectSettingsFromIni(panel, QString()));
    EXPECT_EQ(panel->Width(), 210);
    EXPECT_EQ(panel->Height(), 150);

    panel->SetBounds(0, 0, 300, 150);
    ASSERT_TRUE(StoreObjectSettingsToIni(panel, QString()));
    EXPECT_EQ(Stored(QStringLiteral("PanelLeft"), QStringLiteral("Width")), QStringLiteral("300|144"));
}

TEST_F(StoredLayoutsTest, TreeColumnsResizedWithTheMouseComeBackAndAChangedColumnSetRestoresNothing)
{
    // Every tree gets the same Name and so the same section, which lets a layout stored from one
    // be restored into another. The header must be visible for the mouse to have a column edge to
    // drag.
    auto makeTree = [](TForm &aForm, int aColumns) {
        aForm.SetBounds(0, 0, 400, 200);
        auto *tree = new TExVSTree();
        tree->SetParent(&aForm);
        tree->SetAlign(alClient);
        tree->Name = QStringLiteral("ListPeople");
        tree->Header().SetOptions(tree->Header().Options() | hoVisible);
        for (int i = 0; i < aColumns; ++i)
            tree->Header().Columns().Add()->SetWidth(100);
        return tree;
    };
    TForm form;
    TExVSTree *tree = makeTree(form, 3);
    form.Show();
    QWidget *w = tree->Widget();
    const Integer hy = tree->Header().Height() / 2;
    // The first column ends at x = 100, so pressing there and releasing at 140 widens it from 100
    // to 140. The y is the middle of the header, clear of the rows.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, hy));
    QTest::mouseMove(w, QPoint(140, hy));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(140, hy));
    ASSERT_EQ(tree->Header().Columns().Items(0)->Width(), 140);
    TVirtualTreeColumn *third = tree->Header().Columns().Items(2);
    third->SetOptions(third->Options() & ~TVTColumnOptions(coVisible));
    ASSERT_TRUE(StoreObjectSettingsToIni(tree, QString()));
    EXPECT_EQ(Stored(QStringLiteral("ListPeople"), QStringLiteral("ColCount")), QStringLiteral("3"));
    EXPECT_EQ(Stored(QStringLiteral("ListPeople"), QStringLiteral("ColumnW0")), QStringLiteral("140"));
    EXPECT_EQ(Stored(QStringLiteral("ListPeople"), QStringLiteral("ColumnV2")), QStringLiteral("0"));
    // Swaps the first two columns in the stored text, so the restore has to apply positions that
    // differ from the order in which the columns were added.
    Store(QStringLiteral("ListPeople"), QStringLiteral("ColumnP0"), QStringLiteral("1"));
    Store(QStringLiteral("ListPeople"), QStringLiteral("ColumnP1"), QStringLiteral("0"));

    TForm again;
    TExVSTree *restored = makeTree(again, 3);
    // Set before the restore, since widths are scaled to the tree's density at that moment: 140 at
    // 96 becomes 210 at 144.
    restored->InitCurrentPPI(144);
    ASSERT_TRUE(RestoreObjectSettingsFromIni(restored, QString()));
    const TVirtualTreeColumns &cols = restored->Header().Columns();
    EXPECT_EQ(cols.Items(0)->Width(), 210);
    EXPECT_EQ(cols.Items(0)->Position(), 1);
    EXPECT_EQ(cols.Items(1)->Position(), 0);
    EXPECT_TRUE(cols.Items(1)->Visible());
    EXPECT_FALSE(cols.Items(2)->Visible());

    TForm other;
    // The stored ColCount is 3 and this tree has four columns, so no width, position or visibility
    // is applied, not even to the first three. The call still returns true: a layout that does not
    // fit is no failure.
    TExVSTree *four = makeTree(other, 4);
    ASSERT_TRUE(RestoreObjectSettingsFromIni(four, QString()));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(four->Header().Columns().Items(i)->Width(), 100);
        EXPECT_EQ(four->Header().Columns().Items(i)->Position(), i);
        EXPECT_TRUE(four->Header().Columns().Items(i)->Visible());
    }
}

// The colours are kept as one value, the list entries joined with colons. The unnamed dialog,
// given an empty section, uses the fixed section colordlg.
TEST_F(StoredLayoutsTest, TheColourDialogKeepsItsCustomColoursAndOtherObjectsAreRefused)
{
    TColorDialog dialog;
    dialog.CustomColors = QStringList{QStringLiteral("ColorA=FF8000"), QStringLiteral("ColorB=00FF00")};
    ASSERT_TRUE(StoreObjectSettingsToIni(&dialog, QString()));
    EXPECT_EQ(Stored(QStringLiteral("colordlg"), QStringLiteral("CustomColors")),
              QStringLiteral("ColorA=FF8000:ColorB=00FF00"));
    TColorDialog other;
    other.CustomColors = QStringList{QStringLiteral("ColorC=123456")};
    // The stored list replaces the dialog's own, so ColorC must be gone afterwards.
    ASSERT_TRUE(RestoreObjectSettingsFromIni(&other, QString()));
    EXPECT_EQ(other.CustomColors, dialog.CustomColors);
    TColorDialog fresh;
    fresh.CustomColors = QStringList{QStringLiteral("ColorC=123456")};
    // Unlike a panel's size, the colours do not survive a section that holds none: the list is
    // emptied and the call still succeeds.
    ASSERT_TRUE(RestoreObjectSettingsFromIni(&fresh, QStringLiteral("Nothing")));
    EXPECT_TRUE(fresh.CustomColors.isEmpty());

    // Neither read nor written: the settings file reports the failure.
    TComponent plain;
    // A bare component is none of the kinds handled above, so the direct call returns false, and
    // so does storing through the settings file.
    EXPECT_FALSE(StoreRestoreObjectSettings(&plain, QStringLiteral("X"), false));
    EXPECT_FALSE(StoreObjectSettingsToIni(&plain, QStringLiteral("X")));
    // The dash is what the helper gives for a key that is absent, which shows that the refused
    // store left no width behind.
    EXPECT_EQ(Stored(QStringLiteral("X"), QStringLiteral("Width")), QStringLiteral("-"));
}
