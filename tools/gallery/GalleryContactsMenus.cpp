// Gallery fixtures of the contacts window's menus and of the group style dialog.
#include "tools/gallery/GalleryContactsMenus.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/UIServices/ChooseColor.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/FormReminderNotice.h"
#include "ZUD/Shell/FormSetStyleForGroup.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "platform/ui/Forms.h"
#include "platform/ui/PopupMenuWindow.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// Pictures the contacts window with one of its menus open, and builds the group style dialog and
// the reminder window. A TCmWindow owns the services, the list and the form for one picture; its
// Picture method pops a menu up for real, then paints the visible windows onto one image in screen
// coordinates. CmPaintAt does that painting, moving a widget by its screen position less the
// image's origin and skipping a null or hidden one. The palette fixture uses the same painting for
// a dialog and its drop-down.
void CmPaintAt(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

// The contacts window over a list of its own: two groups, people, a newcomer.
struct TCmWindow
{
    // The services come before the list and the form, so they are built first and are destroyed
    // after the destructor's body has released both.
    TSDKServices Sdk;
    TSessionServices Session;
    TCatalogServices Catalog;
    std::unique_ptr<TBaseContactList> List = std::make_unique<TBaseContactList>();
    std::unique_ptr<TFormContact> Form;
    // Kept so that the tree menu fixture can reach the group's node, which it reads after InitForm
    // has run.
    TBaseGroup *Sales = nullptr;
    explicit TCmWindow(int aPPI)
    {
        AcquireResourceImages(16);
        List->SetLoaded(true);
        Sales = List->AddGroup(QStringLiteral("Отдел продаж"), 5000);
        List->sortGroups();
        List->AddUser(3001, QStringLiteral("Иванова Мария"), Sales, QString())->SetUserStatus(usOnline);
        List->AddUser(3002, QStringLiteral("Петров Сергей"), Sales, QString())->SetUserStatus(usAway);
        List->EnsureUserExsist(3009, true)->SetElName(QStringLiteral("Гость с сайта"));
        Form = std::make_unique<TFormContact>();
        Form->Font().SetName(QStringLiteral("Open Sans"));
        // Sizes are given for 96 DPI and scaled: at 144 DPI the font height -12 becomes -18 and
        // the width 260 becomes 390.
        Form->Font().SetHeight(MulDiv(-12, aPPI, 96));
        Form->InitForm(List.get());
        Form->SetBounds(100, 100, MulDiv(260, aPPI, 96), MulDiv(360, aPPI, 96));
        Form->SetVisibility(true);
    }
    ~TCmWindow()
    {
        // The form lets go of the list while both still exist. The form is then destroyed before
        // the list, and the images acquired in the constructor are released last.
        Form->InitForm(nullptr);
        Form.reset();
        List.reset();
        ReleaseResourceImages(16);
    }
    // The menu popped over the window at (x, y) of its client, a submenu opened, pictured on
    // a desktop.
    QImage Picture(TPopupMenu &aMenu, TComponent *aFrom, const QString &aOpen, int aPPI)
    {
        const TScaled s(aPPI);
        // Set before Popup, so that code run by the popup already sees which component the menu
        // came from; null stands for none.
        aMenu.PopupComponent = aFrom;
        const TPoint at = Form->ClientToScreen(Point(s.px(40), s.px(60)));
        aMenu.Popup(at.X, at.Y);
        TPopupMenuWindow *w = aMenu.Window();
        if (!w)
            return QImage();
        TPopupMenuWindow *sub = nullptr;
        // The name is looked for among the top-level items only. Without a match sub stays null
        // and the menu is pictured alone.
        if (!aOpen.isEmpty()) {
            for (Integer i = 0; i < aMenu.Items()->Count(); ++i)
                if (aMenu.Items()->Items(i)->Name == aOpen) {
                    w->Select(w->RowOf(aMenu.Items()->Items(i)));
                    w->OpenSubMenu(false);
                    sub = w->SubMenuWindow();
                }
        }
        // The image covers the union of the windows plus a scaled margin. At 96 DPI a form at
        // (100, 100) of 260x360 and a menu at (140, 160) of 200x400 unite to 260x460; with 8 on
        // each side the image is 276x476 with its origin at (92, 92), so the form is drawn at (8,
        // 8) and the menu at (48, 68).
        QRect area = Form->Widget()->geometry() | w->Widget()->geometry();
        if (sub)
            area |= sub->Widget()->geometry();
        area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
        QImage img(area.size(), QImage::Format_ARGB32);
        img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
        QPainter p(&img);
        // Painted from back to front: the form, the menu, then the submenu, so later windows cover
        // earlier ones.
        CmPaintAt(p, Form->Widget(), area.topLeft());
        CmPaintAt(p, w->Widget(), area.topLeft());
        if (sub)
            CmPaintAt(p, sub->Widget(), area.topLeft());
        p.end();
        // Closed only after the painting, which reads from the menu's live windows.
        aMenu.CloseMenu();
        return img;
    }
};

} // namespace

QImage RenderFormContactMainMenuFixture(int aPPI)
{
    TCmWindow window(aPPI);
    // From the tray: the presence submenu is offered, opened here.
    return window.Picture(*window.Form->PopupMenuDarvo, nullptr, QStringLiteral("miDarvoOnlineStatuses"), aPPI);
}

QImage RenderFormContactOpenMenuFixture(int aPPI)
{
    TCmWindow window(aPPI);
    window.Form->PopupMenuOpen->PopupComponent = nullptr;
    return window.Picture(*window.Form->PopupMenuOpen, nullptr, QString(), aPPI);
}

QImage RenderFormContactTreeMenuFixture(int aPPI)
{
    TCmWindow window(aPPI);
    PVirtualNode group = static_cast<PVirtualNode>(window.Sales->VNode);
    window.Form->Tree()->SetSelected(group, true);
    window.Form->Tree()->SetFocusedNode(group);
    return window.Picture(*window.Form->PopupMenuInfoUser, window.Form->Tree(), QString(), aPPI);
}

QImage RenderFormContactStatusMenuFixture(int aPPI)
{
    TCmWindow window(aPPI);
    // Declared after window, so the button is destroyed while the form that owns it still exists.
    TWTSpeedButton button(window.Form.get());
    return window.Picture(*window.Form->PopupMenuStatus, &button, QString(), aPPI);
}

QImage RenderFormContactBottomMenuFixture(int aPPI)
{
    TCmWindow window(aPPI);
    TWTSpeedButton button(window.Form.get());
    return window.Picture(*window.Form->PopupMenuMain, &button, QStringLiteral("MIStatus"), aPPI);
}

namespace {

// The dialog of a group with a style: dark red on light yellow, bold and italic.
TFormSetStyleForGroup *MakeGroupStyleDialog()
{
    // The dialog is returned as a raw pointer and the caller takes it over; the palette fixture
    // puts it in a unique_ptr.
    auto *dialog = new TFormSetStyleForGroup();
    dialog->FGroupID = 5000;
    dialog->bpResult->SetCaption(QStringLiteral("Отдел продаж"));
    dialog->SetFontStyles(fsBold | fsItalic);
    // Colours hold red in the lowest byte: 0x000080 is red 128 alone, and 0x99FFFF is red 255,
    // green 255, blue 153.
    dialog->FChooseColor->SetColorTool(0x000080);
    dialog->FChooseBgColor->SetColorTool(0x99FFFF);
    dialog->FChooseBgCntColor->SetColorTool(clNone);
    // Init and OnChanged are called by hand, after the caption, styles and colours are in place.
    dialog->Init(nullptr);
    dialog->OnChanged(nullptr);
    return dialog;
}

} // namespace

TCustomForm *BuildGroupStyleDialog()
{
    return MakeGroupStyleDialog();
}

TCustomForm *BuildReminderNotice()
{
    auto *notice = new TFormReminderNotice();
    notice->SetReminder(QStringLiteral("Истекло время напоминания в заметке"),
                        QStringLiteral("Позвонить Петровой по договору с ООО «Альфа» до конца дня"));
    return notice;
}

QImage RenderGroupStylePaletteFixture(int aPPI)
{
    std::unique_ptr<TFormSetStyleForGroup> dialog(MakeGroupStyleDialog());
    ApplyFormDPI(dialog.get());
    // Moves the dialog but keeps the size it has after the DPI scaling.
    dialog->SetBounds(100, 100, dialog->Width(), dialog->Height());
    dialog->Show();
    TChooseColor *picker = dialog->FChooseColor;
    picker->ColorSelPresent = true;
    // The current colour is made the selected one before the palette drops down.
    picker->ColorSel = picker->ColorTool();
    picker->showDropDown();
    TFormDropDown *drop = picker->DropForm();
    const TScaled s(aPPI);
    QRect area = dialog->Widget()->geometry();
    if (drop)
        area |= drop->Widget()->geometry();
    area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter p(&img);
    CmPaintAt(p, dialog->Widget(), area.topLeft());
    if (drop)
        CmPaintAt(p, drop->Widget(), area.topLeft());
    p.end();
    // The palette is closed as cancelled, once it has been painted; with no drop form the picture
    // shows the dialog alone.
    if (drop)
        drop->CloseUp(mrCancel);
    return img;
}

} // namespace kytgallery
