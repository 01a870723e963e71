#pragma once
// The fixtures of the gallery: each builds a form at 96 dpi showing one control (or a few
// of one kind); rendering scales it to the asked density first, as a window on such a
// monitor would be.
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TCustomForm;

namespace kytgallery {

struct TFixture
{
    QString Name;
    std::function<TCustomForm *()> Build;
    // For a fixture that is no form of its own (a popup over a form): draws the picture at
    // the density, with its monitor in place.
    std::function<QImage(int aPPI)> Render = nullptr;
};

// The monitor every fixture is drawn on: larger than any page at any density, since the
// program cuts a window larger than its screen to the screen.
constexpr int kGalleryScreenWidth = 4000;
constexpr int kGalleryScreenHeight = 8000;

const std::vector<TFixture> &Fixtures();
// The fixture's form rendered at aPPI (a monitor of that density is put in place).
QImage RenderFixture(const TFixture &aFixture, int aPPI);
// Writes "<name>@<ppi>.png" for every fixture (or only those named in aOnly) and density
// into aOutDir; the names written, or an error text in aError.
bool RenderAll(const QString &aOutDir, const std::vector<int> &aPPIs, QStringList &aWritten, QString &aError,
               const QStringList &aOnly = {});

// Shows the fixture's form as a real window on the running display, waits for it to be
// drawn and saves a picture of the whole screen to aFile (a check of the real window, for
// example under Xvfb). False, with aError, when there is no such fixture or no picture.
bool GrabFixtureOnScreen(const QString &aName, const QString &aFile, QString &aError);

} // namespace kytgallery
