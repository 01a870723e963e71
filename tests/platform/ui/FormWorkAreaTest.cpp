// A window the program opens is never larger than the work area of its screen: larger, it is
// cut to the area's size (its lower size limit too) and moved inside it; one that fits keeps
// the place its own placement gave it, even partly past an edge.
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QPoint>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

struct TWorkAreaCase {
    TRect Asked;
    TRect Shown;
};

TEST(FormWorkAreaTest, AFormLargerThanTheWorkAreaIsCutToItAndMovedInsideItWhenShown)
{
    // A 1280 x 900 screen whose bottom 40 pixels hold a panel.
    auto provider = std::make_shared<TFixedScreenProvider>();
    TMonitor m;
    m.BoundsRect = Rect(0, 0, 1280, 900);
    m.WorkareaRect = Rect(0, 0, 1280, 860);
    m.Primary = true;
    provider->FMonitors.push_back(m);
    Screen().SetProvider(provider);
    const TWorkAreaCase rows[] = {
        {Bounds(-230, 100, 1506, 700), Bounds(0, 100, 1280, 700)},  // wider than the screen, off its left edge
        {Bounds(100, 50, 1590, 945), Bounds(0, 0, 1280, 860)},      // larger both ways
        {Bounds(300, 500, 800, 880), Bounds(300, 0, 800, 860)},     // higher than the area, past its bottom
        {Bounds(900, 700, 600, 300), Bounds(900, 700, 600, 300)},   // fits, past the right and bottom edges: kept
        {Bounds(200, 150, 640, 480), Bounds(200, 150, 640, 480)},   // fits: left alone
    };
    for (const TWorkAreaCase &row : rows) {
        auto form = std::make_unique<TForm>();
        form->SetBounds(row.Asked.Left, row.Asked.Top, row.Asked.Width(), row.Asked.Height());
        form->Show();
        EXPECT_EQ(form->BoundsRect(), row.Shown) << row.Asked.Width() << "x" << row.Asked.Height();
        form->Hide();
    }
    // A lower size limit past the area gives way too: the window still fits.
    auto wide = std::make_unique<TForm>();
    wide->SetBounds(-100, 20, 1401, 690);
    wide->Widget()->setMinimumSize(1401, 300);
    wide->Show();
    EXPECT_EQ(wide->BoundsRect(), Bounds(0, 20, 1280, 690));
    EXPECT_EQ(wide->Widget()->minimumSize(), QSize(1280, 300));
    Screen().SetProvider(nullptr);
}

// Run on an offscreen screen of 1280 x 900 of its own: shows a window wider and higher than
// the screen, with a lower width limit wider than it, and one that fits past the bottom
// right corner; says where Qt put each and exits 0 when the first lies inside the screen's
// available area and the second where it was asked.
KYT_TEST_CHILD_MODE(form_on_a_small_screen)
{
    kyttest::TScopedServices<TWindowServices> services;
    auto large = std::make_unique<TForm>();
    large->SetBounds(-230, 100, 1506, 945);
    large->Widget()->setMinimumWidth(1401);
    large->Show();
    auto fits = std::make_unique<TForm>();
    fits->SetBounds(900, 700, 600, 300);
    fits->Show();
    if (!QTest::qWaitForWindowExposed(large->Widget()) || !QTest::qWaitForWindowExposed(fits->Widget())) {
        std::fprintf(stderr, "not shown\n");
        return 3;
    }
    const QRect area = large->Widget()->screen()->availableGeometry();
    // The window's own rectangle, without the frame the desktop draws around it.
    const QRect got = large->Widget()->geometry();
    std::fprintf(stderr, "screen %d,%d %dx%d; large at %d,%d %dx%d; fits at %d,%d\n", area.x(), area.y(), area.width(),
                 area.height(), got.x(), got.y(), got.width(), got.height(), fits->Widget()->geometry().x(), fits->Widget()->geometry().y());
    if (area.size() != QSize(1280, 900))
        return 4;
    if (!area.contains(got))
        return 1;
    return fits->Widget()->geometry().topLeft() == QPoint(900, 700) ? 0 : 2;
}

TEST(FormWorkAreaTest, OnARealSmallScreenAWindowLargerThanItIsShownInsideIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile json(config);
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    // No frame drawn around windows, as on a display without a window manager.
    json.write(R"({"windowFrameMargins": false, "screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 900, )"
               R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    json.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("form_on_a_small_screen"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    env.remove(QStringLiteral("QT_FONT_DPI"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(30000));
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "the child did not end";
    }
    const QString said = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
}

} // namespace
