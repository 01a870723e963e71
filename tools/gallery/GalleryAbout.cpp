#include "tools/gallery/GalleryAbout.h"

#include "SDK/AppPaths.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/FormAbout.h"
#include "ZUD/Shell/FormBlackList.h"
#include "platform/ui/StdCtrls.h"

#include <memory>

namespace kytgallery {

namespace {

// An updater that knows an update.
class TGalleryUpdateLinks : public TUpdateLinks
{
public:
    bool GetAppHasUpdate() const override { return true; }
    QString AppUpdVerCaption() const override { return QStringLiteral("1.4.0.212"); }
    // The rest of its features: not watched here.
    void AcquireAutoUpdater(const QString &aIniPath, TBaseCatalogClient *aClient) override {}
    void ReleaseAutoUpdater() override {}
    QString AppUpdateCheckFailure() const override { return QString(); }
    void StartAppVersionCheck() override {}
    bool CheckAppVersionNow(TControl *aControl, TCustomForm *aForm, bool) override { return true; }
    void ShowAppUpdateDialog(TControl *aControl, TCustomForm *aForm) override {}
    void RunAppUpdate(TCustomForm *aExceptForm) override {}
    void RefreshParamsFormUpdateInfo() override {}
};

// The shell's set for the window's links, made once for the gallery's run.
TShellServices &GalleryShell()
{
    static std::unique_ptr<TShellServices> own;
    if (!TShellServices::Current())
        own = std::make_unique<TShellServices>();
    return TShellServices::Required();
}

TCustomForm *MakeAbout(bool aUpdate)
{
    TShellServices &shell = GalleryShell();
    shell.Links = aUpdate ? MakeShellLinks(std::make_unique<TGalleryUpdateLinks>()) : std::make_unique<TShellLinks>();
    TFormAbout *f = GetFormAbout();
    f->Font().SetName(QStringLiteral("Open Sans"));
    f->Font().SetHeight(-12);
    f->InitForm(QStringLiteral("https://ombrelia.example"), QStringLiteral("Ombrelia"), QStringLiteral("Ombrelia  (%s b)"),
                QStringLiteral("JPG_LOGO"));
    if (aUpdate) {
        // The line the settings file turns on, with a connection's description.
        f->LastServerLabel()->SetCaption(QStringLiteral("127.0.0.1:5190 (TLS)"));
        f->LastServerLabel()->SetVisible(true);
        f->RefreshUpdateLink();
    }
    return f;
}

} // namespace

TCustomForm *BuildAbout()
{
    return MakeAbout(false);
}

TCustomForm *BuildAboutUpdate()
{
    return MakeAbout(true);
}

TCustomForm *BuildBlackList()
{
    GalleryShell().Links = std::make_unique<TShellLinks>();
    auto *f = new TBlackListForm();
    // The window took its density when it was made: the text is set at that density.
    f->Font().SetName(QStringLiteral("Open Sans"));
    f->Font().SetHeight(-MulDiv(12, f->CurrentPPI(), 96));
    f->ShowRows({{1001, QStringLiteral("Иванов Иван Иванович")},
                 {1002, QStringLiteral("Петрова Мария Сергеевна")},
                 {1003, QStringLiteral("Сидоров Пётр Николаевич")}});
    return f;
}

TCustomForm *BuildComplaint()
{
    GalleryShell().Links = std::make_unique<TShellLinks>();
    TComplaintForm *f = ShowComplaintForm(1002, QStringLiteral("https://ombrelia.example/complain/"), QString(),
                                          QStringLiteral("Сегодня : Купите слона"));
    return f;
}

} // namespace kytgallery
