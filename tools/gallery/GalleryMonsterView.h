#pragma once
// Gallery fixture of the main window's conversation page with one person, and the page
// frame the other page fixtures share.

#include "ZUD/MainWindows/DarvoNavigation.h"
#include "platform/ui/Forms.h"

#include <QImage>

#include <memory>

class TBaseElement;

namespace kytgallery {

QImage RenderMonsterMsgViewFixture(int aPPI);

// A shown form with a main-window navigation over the data, on the element's page of the
// kind; the view made for that page (nullptr when none was made). The navigation goes before
// its form.
struct TGalleryPage
{
    TForm Form;
    std::unique_ptr<TDarvoNavigation> Nav;
    TWinControl *View = nullptr;

    TGalleryPage(int aX, int aY, int aWidth, int aHeight, const TDarvoNaviData *aData, TBaseElement *aElement,
                 TDarvoSubStateKind aKind);
};

} // namespace kytgallery
