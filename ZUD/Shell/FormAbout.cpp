/*
 * Builds, fills and runs a small dialog with a picture, text rows and links to the web page, the
 * update check and the log report. The constructor only creates the controls; InitForm gives them
 * their texts, scales the form and lays out the rows, and GoOnTop then shows the window at the
 * resulting size. LinkUpdateClick may leave the update link disabled while a check runs, and
 * WndProc ends that state when the updater's message arrives. The shell services hold the pointer
 * to the window, which the constructor sets and the destructor clears.
 */
#include "ZUD/Shell/FormAbout.h"

#include "SDK/AppPaths.h"
#include "SDK/AppSystem.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ProgressView.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/ui/ShellUtils.h"
#include "TCPClient/ClientContainer.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/LogReport.h"
#include "platform/IniFile.h"
#include "platform/OneWindow.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/GraphicControl.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinMessages.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

void TAboutPicture::Paint()
{
    if (Picture.isNull())
        return;
    const Integer h = Height();
    // The width follows from the height, so the proportions stay: a 400x200 picture in a control
    // 300 wide and 100 high gets w = 200 and is drawn from x = 50 to x = 250.
    const Integer w = Picture.height() > 0 ? Picture.width() * h / Picture.height() : 0;
    const TRect target((Width() - w) / 2, 0, (Width() - w) / 2 + w, h);
    BLENDFUNCTION blend;
    blend.AlphaFormat = AC_SRC_ALPHA;
    Canvas().AlphaBlendImage(target, Picture, TRect(0, 0, Picture.width(), Picture.height()), blend);
}

namespace {

// What the updater posts to the window that asked for a check once the check has finished.
constexpr UINT kAboutVersionChecked = WM_USER + 1013;

// Converts a 96 dpi length to the form's density. The division drops the fraction: 7 at 144 dpi
// gives 1008 / 96 = 10.
Integer AboutScaled(const TFormAbout *aForm, Integer aValue)
{
    return aValue * aForm->PixelsPerInch() / 96;
}

} // namespace

QImage LoadAboutPicture(const QString &aName)
{
    const QString type = aName.startsWith(QStringLiteral("JPG_")) ? RT_RCDATA : RT_BITMAP;
    QImage picture;
    // Data that cannot be read as an image leaves the picture null, which InitForm tests before it
    // replaces the current one.
    picture.loadFromData(LoadResourceData(aName, type));
    return picture;
}

QString AboutVersionText(const QString &aFileVersionText)
{
    // "v.1.2.3" becomes "Версия 1.2.3 b"; a text without the prefix only gets the ending, so
    // "1.2.3" gives "1.2.3 b".
    QString text = aFileVersionText;
    if (text.startsWith(QStringLiteral("v.")))
        text = QStringLiteral("Версия ") + text.mid(2);
    return text + QStringLiteral(" b");
}

TFormAbout::TFormAbout(TComponent *aOwner) : TForm(aOwner)
{
    // The form enters itself in the shell's slot, which is where FindFormAbout and the next
    // GetFormAbout look for it.
    if (TShellServices *shell = TShellServices::Current())
        shell->AboutForm = this;
    SetBorderStyle(bsDialog);
    SetBorderWidth(8);
    KeyPreview = true;
    OnShow = [this](TComponent *) {
        // Each showing asks the updater again; the link follows its answer.
        ShellLinks().StartAppVersionCheck();
    };
    // Closing destroys the form, so a caller should fetch it again with FindFormAbout rather than
    // keep the pointer.
    OnClose = [](TComponent *, TCloseAction &aAction) { aAction = caFree; };
    Log(QStringLiteral("AboutForm created"), 0, LogClassOf<TFormLogObject>());
    SetCaption(kAboutCaption);

    ImageAbout = new TAboutPicture(this);
    ImageAbout->SetParent(this);
    ImageAbout->SetAlign(alTop);
    // The picture takes no room until InitForm has loaded one and set the height from it.
    ImageAbout->SetHeight(0);

    // MakeLabel puts its labels on this panel, so the panel has to exist before the first label is
    // made.
    pMain = new TPanel(this);
    pMain->SetParent(this);
    pMain->SetAlign(alClient);
    pMain->SetBevelOuter(bvNone);
    pMain->ShowCaption = false;

    lAppNameWithVer = MakeLabel(false);
    lWebSiteUrl = MakeLabel(true);
    lWebSiteUrl->OnClick = [this](TComponent *aSender) { lWebSiteUrlClick(aSender); };
    lWebSite = MakeLabel(false);
    LinkUpdate = MakeLabel(true);
    LinkUpdate->OnClick = [this](TComponent *aSender) { LinkUpdateClick(aSender); };
    lTech = MakeLabel(false);
    lTech->SetCaption(QStringLiteral("Техподдержка: "));
    lTechLink = MakeLabel(true);
    lTechLink->OnClick = [this](TComponent *aSender) { lTechLinkClick(aSender); };
    lCopyright = MakeLabel(false);

    FLastServerLabel = MakeLabel(false);
    FLastServerLabel->Font().SetStyle(TFontStyles{fsBold} | fsUnderline);
    FLastServerLabel->SetVisible(false);

    bClose = new TWTButton(this);
    bClose->SetParent(pMain);
    bClose->SetBounds(0, 0, 75, 25);
    bClose->SetCaption(QStringLiteral("Закрыть"));
    bClose->SetDefault(true);
    bClose->OnClick = [this](TComponent *) { Close(); };

    FFocusController = new TFocusController(this);
    FFocusController->SetCheckingForm(this);
    // Subscribed last: the handler can lead to RefreshUpdateLink, which writes to LinkUpdate and
    // so needs the labels in place.
    FKytEvents = std::make_unique<TKYTEventsEx>();
    FKytEvents->SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) { OnKYTMessage(aSender, aMsg); });
}

TFormAbout::~TFormAbout()
{
    Log(QStringLiteral("AboutForm destroyed"), 0, LogClassOf<TFormLogObject>());
    // The subscription ends before the rest of the form is torn down, so no settings message
    // reaches a half-destroyed window.
    FKytEvents.reset();
    // The slot is cleared only while it still names this form; a pointer to another instance is
    // left alone.
    if (TShellServices *shell = TShellServices::Current(); shell && shell->AboutForm == this)
        shell->AboutForm = nullptr;
}

TLabel *TFormAbout::MakeLabel(bool aLink)
{
    auto *label = new TLabel(this);
    label->SetParent(pMain);
    if (aLink) {
        label->Font().SetStyle(TFontStyles{fsUnderline});
        label->SetCursor(crHandPoint);
    }
    return label;
}

void TFormAbout::InitForm(const QString &aApplUrl, const QString &aApplCaption, const QString &aApplNameWithVer,
                          const QString &aApplResImage)
{
    (void)aApplCaption;
    (void)aApplNameWithVer;
    SetCaption(kAboutCaption);
    if (aApplResImage != FLastResImageName) {
        // The name is remembered before loading, so a name that failed is not tried again by the
        // next InitForm with the same name. FPictureLoads counts only the loads that succeeded.
        FLastResImageName = aApplResImage;
        try {
            const QImage picture = LoadAboutPicture(aApplResImage);
            if (!picture.isNull()) {
                ImageAbout->Picture = picture;
                ++FPictureLoads;
            }
        } catch (...) {
            // A missing picture keeps the one shown before.
        }
    }
    // Scaled once per window and before the sizes below: those go through AboutScaled and are
    // already in the form's density.
    if (!FFormScaled) {
        FFormScaled = true;
        ApplyFormDPI(this);
    }
    ImageAbout->SetHeight(AboutScaled(this, ImageAbout->Picture.height()));
    lAppNameWithVer->SetCaption(kAboutProductLine);
    lCopyright->SetCaption(kAboutCopyright);
    lWebSite->SetCaption(AboutVersionText(GetFileVersionText(QCoreApplication::applicationFilePath())));
    lWebSiteUrl->SetCaption(aApplUrl);
    TIniFile ini(GetIniFileName());
    FLastServerLabel->SetCaption(GetActiveClientInfo());
    FLastServerLabel->SetVisible(ini.ReadBool(QStringLiteral("Main"), QStringLiteral("lastserverinfo"), false));
    RefreshUpdateLink();
    // The caption of lTech stays hidden, and LayoutRows gives it no row; only the link beside it
    // is shown.
    lTech->SetVisible(false);
    lTechLink->SetCaption(kAboutLogReportText);
    // RefreshUpdateLink may have laid the rows out already, but lTechLink got its caption after
    // that, so the sizes are taken once more.
    LayoutRows();
}

void TFormAbout::RefreshUpdateLink()
{
    TShellLinks &links = ShellLinks();
    LinkUpdate->SetCaption(links.GetAppHasUpdate() ? kAboutUpdateInstallText + links.AppUpdVerCaption()
                                                   : kAboutUpdateCheckText);
    // The two captions differ in length, so the link's row and the window width have to be worked
    // out again. Until the version row has a width there is nothing to lay out, and InitForm does
    // it later.
    if (pMain && lWebSite->Width() > 0)
        LayoutRows();
}

// Stacks the rows from the top, tracks the widest one and sizes the window around them. With five
// rows 13 high at 96 dpi the tops are 0, 20, 40, 60 and 80, and top ends at 100.
void TFormAbout::LayoutRows()
{
    const Integer gap = AboutScaled(this, kAboutRowGap);
    const Integer linkGap = AboutScaled(this, kAboutLinkGap);
    const Integer left = lAppNameWithVer->Left();
    Integer top = 0;
    Integer width = ImageAbout->Picture.isNull() ? 0 : AboutScaled(this, ImageAbout->Picture.width());
    auto stack = [&](TLabel *aLabel) {
        aLabel->SetLeft(left);
        aLabel->SetTop(top);
        top += aLabel->Height() + gap;
        width = std::max(width, left + aLabel->Width());
    };
    stack(lAppNameWithVer);
    stack(lWebSiteUrl);
    // The link shares the version's row, so it is placed before stack(lWebSite) moves top on to
    // the next one.
    LinkUpdate->SetTop(top);
    LinkUpdate->SetLeft(left + lWebSite->Width() + linkGap);
    width = std::max(width, LinkUpdate->Left() + LinkUpdate->Width());
    stack(lWebSite);
    stack(lTechLink);
    stack(lCopyright);
    if (FLastServerLabel->Visible()) {
        stack(FLastServerLabel);
        width = std::max(width, FLastServerLabel->Width() + 2 * left);
    }
    // Swaps the row gap after the last row for the link gap: in the example 100 + 6 - 7 = 99,
    // which is 6 below the last row's bottom at 93.
    top += linkGap - gap;
    bClose->SetTop(top);
    top += bClose->Height() + linkGap;
    width = std::max(width, bClose->Width());
    SetClientSize(width + 2 * BorderWidth(), ImageAbout->Height() + top + 2 * BorderWidth());
    // Centred only after SetClientSize, because pMain fills the form and its client width depends
    // on that size.
    bClose->SetLeft((pMain->ClientWidth() - bClose->Width()) / 2);
}

// InitForm should have run before the first call, since the centring uses the size that LayoutRows
// gave the window.
void TFormAbout::GoOnTop()
{
    // A dialog centred on the screen: it comes up in the middle of the work area at its laid
    // out size (shown again, it stays where the user left it).
    if (!Visible()) {
        Integer left = 0, top = 0;
        CenterInWorkArea(Width(), Height(), left, top);
        SetBounds(left, top, Width(), Height());
    }
    ShowFormOnTop(this);
}

void TFormAbout::LinkUpdateClick(TComponent *aSender)
{
    (void)aSender;
    TShellLinks &links = ShellLinks();
    // A known update is started at once; without one the click only asks for a check. A true
    // result from CheckAppVersionNow needs no waiting state here.
    if (links.GetAppHasUpdate()) {
        links.RunAppUpdate(this);
        return;
    }
    if (!links.CheckAppVersionNow(LinkUpdate, this, true)) {
        // The check runs in the background: the updater tells the window when it is done.
        FUpdateCheckWaiting = true;
        LinkUpdate->SetEnabled(false);
        ShowProgressViewOnForm(this, true, 0);
    }
}

void TFormAbout::lWebSiteUrlClick(TComponent *aSender)
{
    (void)aSender;
    ShellExOpenUrl(lWebSiteUrl->Caption(), tsdsShow);
}

void TFormAbout::lTechLinkClick(TComponent *aSender)
{
    (void)aSender;
    QString comment;
    // A cancelled comment sends nothing: the user stepped back from the report.
    if (!InputQueryMemo(this, kAboutCommentCaption, kAboutCommentPrompt, kAboutCommentPrompt, comment,
                        kAboutCommentMaxLength, false))
        return;
    // The comment is not passed to SendLogReport; it is written to the log first so that it is
    // there when the report is made.
    Log(QStringLiteral("SENDLOGCOMMENT>>>\r\n%1\r\n<<<").arg(comment));
    SendLogReport(this);
}

void TFormAbout::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == kAboutVersionChecked) {
        FUpdateCheckWaiting = false;
        // The overlay goes before the dialog opens. The link is refreshed and enabled after the
        // dialog call, so its text shows the updater's state at that point.
        ShowProgressViewOnForm(this, false, 0);
        ShellLinks().ShowAppUpdateDialog(LinkUpdate, this);
        RefreshUpdateLink();
        LinkUpdate->SetEnabled(true);
        return;
    }
    TForm::WndProc(aMessage);
}

void TFormAbout::KeyDown(Word &aKey, TShiftState aShift)
{
    if (aKey == VK_ESCAPE) {
        // Zeroing the key marks it as handled, so the focused control does not act on it as well.
        aKey = 0;
        Close();
        return;
    }
    TForm::KeyDown(aKey, aShift);
}

void TFormAbout::OnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    (void)aSender;
    if (aMsg.Msg != RM_KYTSETTINGS_CHANGED)
        return;
    TKYTForm *form = KYTForm();
    // Without the form or its client the changed setting cannot be checked, and the message is
    // ignored.
    TBaseCatalogClient *client = form ? form->CatalogClient() : nullptr;
    if (client && GetIsSettingsElementChanged(client, QStringLiteral("CONTROL_VERSION_MDARVO")))
        RefreshUpdateLink();
}

TFormAbout *GetFormAbout()
{
    return OneWindowOrNew(&TShellServices::AboutForm, [] {
        // Asked for before the form is made, because the constructor registers the window only
        // when the shell services exist.
        TShellServices::Required();
        return new TFormAbout(Application().MainForm);
    });
}

TFormAbout *FindFormAbout()
{
    return OneWindowOf(&TShellServices::AboutForm);
}
