#pragma once
// The main window's shared-folder view: the WebDAV folder view as a page of the main
// window's navigation. The navigation hands it "url=..." with each "webdav:" link; the
// view opens the link when it is shown.
#include "ZUD/MainWindows/DarvoViews.h"
#include "ZUD/Marks/WebDavControl.h"

class TProgramWebDavView : public TRFWebDavControl, public TDarvoPageView
{
public:
    explicit TProgramWebDavView(TWinControl *aParent);

    bool IsPagedView() const override { return false; }
    TBaseElement *SelectedElement() const override { return FElement; }
    void SetSelectedElement(TBaseElement *aElement) override { FElement = aElement; }
    // "url=..." becomes the view's start link; other parameters change nothing.
    void setExParams(const QString &aParams) override;
    void NeedReloadAll() override {}

private:
    TBaseElement *FElement = nullptr;
};
