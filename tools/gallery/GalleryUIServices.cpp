/*
 * Pictures the shared interface pieces in use: element action menus, the edit field's menu, the
 * smiley and emoji pickers, pictures in a rich edit, BB-code text, message previews and group
 * boxes. The Render functions prepare the shared resources, build a small form, scale it, show it
 * and only then open or fill what is to be seen. Menus and pickers are windows of their own, so
 * they are painted together with the form onto one image that covers them all. Shared sets that
 * are released here outlive the form that draws from them, which is why forms are reset or closed
 * in an inner block first. BuildBaseFormGroups alone returns a live form.
 */
#include "tools/gallery/GalleryUIServices.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/UIServices/BaseForm.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/NamedActions.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "ZUD/UIServices/WTGroupBox.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/StdCtrls.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// The box is made without an owner and hangs only on the parent given here.
TWTGroupBox *GalleryGroupBox(TWinControl *aParent, const TRect &aBounds, const QString &aCaption)
{
    auto *box = new TWTGroupBox();
    box->SetParent(aParent);
    box->SetBoundsRect(aBounds);
    box->SetCaption(aCaption);
    return box;
}

// The position counts from the box. The check ends at 12 + 150 = 162, inside the 175-pixel boxes
// it is used in.
void GalleryGroupCheck(TWinControl *aParent, Integer aTop, const QString &aCaption, bool aChecked)
{
    auto *check = new TCheckBox();
    check->SetParent(aParent);
    check->SetBounds(12, aTop, 150, 20);
    check->SetCaption(aCaption);
    check->SetChecked(aChecked);
}

// A controller of the gallery: answers the element commands it knows with a caption, an
// image and a shortcut; the call is known but not possible now; the rest nobody offers.
struct TGalleryActionController
{
    // One known action and what it is shown with. A null Image means no picture, and an empty
    // ShortCut means no shortcut.
    struct TAnswer
    {
        const char *Action;
        const char *Caption;
        const char *Image;
        const char *ShortCut;
        bool Enabled;
    };
    // Looks the action up by name in a fixed table and fills it in. An action missing from the
    // table leaves aHandled as it came, which is how actSendEmail and actUserToBlackList stay
    // without an offer in the fixture below.
    void Detect(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *, bool aRunNow, bool &aHandled)
    {
        static const TAnswer answers[] = {
            {"actAddUserToContactList", "Добавить в контакты", "SVG_MAIN_BTN_CONTACT", "Ins", true},
            {"actSendMessage", "Написать сообщение", "SVG_SEND", "F4", true},
            {"actViewHistoryFrom", "История переписки c \"Иванов Пётр\"", "SVG_TAB_MESSAGES_DARK", "Shift+F4", true},
            {"actAddNewMarkByElement", "Добавить метку", "SVG_PIN", "", true},
            {"actShowMarksByElement", "Все метки", nullptr, "", true},
            {"actCallToElement", "Позвонить", nullptr, "", false},
            {"actCopyEmail", "Копировать адрес почты", "SVG_ACTION_COPY", "", true},
            {"actRunInformationByElement", "Справочник", "SVG_INFO_EMAIL", "Ctrl+F1", true},
        };
        for (const TAnswer &a : answers) {
            if (aAction->Name != QLatin1String(a.Action))
                continue;
            aHandled = true;
            // A request to run is reported as handled but does nothing, so the gallery's actions
            // have no effect.
            if (aRunNow)
                return;
            auto *action = static_cast<TCustomAction *>(aAction);
            action->SetCaption(QString::fromUtf8(a.Caption));
            Integer image = -1;
            if (a.Image) {
                // A picture that cannot be found leaves the index at -1, so the item appears
                // without one and the fixture still gets drawn.
                try {
                    image = GetVGPImageIndex(QString::fromLatin1(a.Image));
                } catch (...) {
                }
            }
            action->SetImageIndex(image);
            action->SetShortCut(TextToShortCut(QString::fromLatin1(a.ShortCut)));
            action->SetEnabled(a.Enabled);
            action->SetVisible(true);
            // An item asked without being bound (the call) is filled in directly.
            if (auto *item = dynamic_cast<TMenuItem *>(aTarget); item && item->Action() != aAction) {
                item->SetCaption(action->Caption());
                item->SetImageIndex(image);
                item->SetEnabled(a.Enabled);
            }
            return;
        }
    }
};

void PaintGalleryWidget(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    // A null or hidden widget is left out. The target is the widget's position less the picture's
    // origin: a widget at (100, 100) with an origin of (92, 92) is painted at (8, 8).
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

} // namespace

QImage RenderBaseFormActionsFixture(int aPPI)
{
    InitControlsImageResources();
    TGalleryActionController controller;
    // The list is acquired under the controller's address and has to be released under the same
    // one. The controller is a local declared before it, so the detect handler has a live object
    // behind it until that release.
    TExActionList *list = AcquireNamedActions(&controller,
                                              {"actAddUserToContactList", "actSendMessage", "actViewHistoryFrom",
                                               "actAddNewMarkByElement", "actShowMarksByElement", "actCallToElement", "actCopyEmail",
                                               "actSendEmail", "actRunInformationByElement", "actUserToBlackList"},
                                              TDetectActionEvent(&controller, &TGalleryActionController::Detect));

    auto form = std::make_unique<TBaseForm>(nullptr);
    form->SetBounds(100, 100, 300, 150);
    form->SetCaption(QStringLiteral("Контакт"));
    TWTGroupBox *box = GalleryGroupBox(form.get(), Bounds(10, 10, 280, 130), QStringLiteral("Иванов Пётр"));
    auto *label = new TLabel();
    label->SetParent(box);
    label->SetBounds(12, 26, 250, 20);
    label->SetCaption(QStringLiteral("Отдел продаж, менеджер"));
    auto *send = new TSpeedButton();
    send->SetParent(box);
    send->SetBounds(12, 56, 160, 26);
    // The two buttons show both answers of the controller: sending a message is enabled, the call
    // below is known but disabled.
    list->LinkSpeedButton(QStringLiteral("actSendMessage"), send);
    auto *call = new TSpeedButton();
    call->SetParent(box);
    call->SetBounds(12, 88, 160, 26);
    list->LinkSpeedButton(QStringLiteral("actCallToElement"), call);
    ApplyFormDPI(form.get());
    form->Show();

    TExPopupMenu menu;
    menu.SetImages(GetVGPImageContainer()->getImageList(16));
    FillElementActionsMenu(menu.Items(), false, 0);
    // Run after the menu is filled, because only then is it known which separators no longer
    // divide anything.
    HideRedundantSeparators(menu.Items());

    const TScaled s(aPPI);
    // The form is already scaled, so the offsets are scaled too: at one and a half times the
    // density 250 becomes 375 and the menu opens over the same spot of the form.
    const TPoint at = form->ClientToScreen(Point(s.px(250), s.px(30)));
    menu.PopupComponent = form.get();
    menu.Popup(at.X, at.Y);
    QImage img;
    if (TPopupMenuWindow *w = menu.Window()) {
        // The third item is highlighted. Its row is looked up because an item's index in the menu
        // need not be its row in the window.
        w->Select(w->RowOf(menu.Items()->Items(2)));
        QRect area = form->Widget()->geometry() | w->Widget()->geometry();
        area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
        img = QImage(area.size(), QImage::Format_ARGB32);
        img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
        QPainter p(&img);
        PaintGalleryWidget(p, form->Widget(), area.topLeft());
        PaintGalleryWidget(p, w->Widget(), area.topLeft());
        p.end();
        // Closed while the form, its popup component, still exists. If the menu had no window,
        // this whole step is skipped and the result is a null image.
        menu.CloseMenu();
    }
    // The form goes before the action list is released, as its two speed buttons are linked to
    // that list's actions.
    form.reset();
    ReleaseExActionList(&controller);
    return img;
}

QImage RenderEditMenuFixture(int aPPI)
{
    AcquireKYTManager();
    // Each line is one entry: a caption, "=", a shortcut that may be empty as in the second line,
    // ";" and the text to insert. The break inside the first text is written as a backslash and an
    // n, because a real line break would end the entry.
    FillDefEditPopupMenu(GetDefEditPopupMenu(),
                         QStringLiteral("Подпись=Ctrl+Shift+S;С уважением,\\n__CURSOR__\r\n"
                                        "Жирный=;[b]__SELECTION__[/b]\r\n"
                                        "Цитата из буфера=Ctrl+Shift+Q;[quote]__CLIPBOARD__[/quote]\r\n"),
                         true);
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 300, 70);
    form->SetColor(clWindow);
    form->SetCaption(QStringLiteral("Сообщение"));
    auto *edit = new TFSEdit();
    edit->SetParent(form.get());
    edit->SetBounds(12, 20, 270, 24);
    edit->SetCaption(QStringLiteral("Встреча в среду в 15:00"));
    // Ties this edit to the manager; the matching release below has to come before the form
    // destroys the edit.
    AcquireKYTManager(edit);
    ApplyFormDPI(form.get());
    form->Show();
    edit->SetFocus();
    // Positions count from zero, so 10 and a length of 5 select the word "среду". This follows
    // SetFocus, so taking the focus cannot replace the selection.
    edit->SetSelStart(10);
    edit->SetSelLength(5);

    TPopupMenu *menu = GetDefEditPopupMenu();
    const TScaled s(aPPI);
    const TPoint at = edit->ClientToScreen(Point(s.px(120), s.px(14)));
    menu->PopupComponent = edit;
    menu->Popup(at.X, at.Y);
    QImage img;
    TPopupMenuWindow *w = menu->Window();
    // Stays null when the menu has no item of that name; the picture is then not drawn and a null
    // image is returned.
    TMenuItem *pasteEx = nullptr;
    for (Integer i = 0; i < menu->Items()->Count(); ++i)
        if (menu->Items()->Items(i)->Name == QLatin1String("miPasteEx"))
            pasteEx = menu->Items()->Items(i);
    if (w && pasteEx) {
        w->Select(w->RowOf(pasteEx));
        w->OpenSubMenu(true);
        // May be null if the submenu did not open. The area then covers just the form and the
        // menu, and the third paint is skipped.
        TPopupMenuWindow *sub = w->SubMenuWindow();
        QRect area = form->Widget()->geometry() | w->Widget()->geometry();
        if (sub)
            area |= sub->Widget()->geometry();
        area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
        img = QImage(area.size(), QImage::Format_ARGB32);
        img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
        QPainter p(&img);
        PaintGalleryWidget(p, form->Widget(), area.topLeft());
        PaintGalleryWidget(p, w->Widget(), area.topLeft());
        if (sub)
            PaintGalleryWidget(p, sub->Widget(), area.topLeft());
        p.end();
    }
    // The menu is closed first, then the edit is released from the manager, and only then is the
    // form destroyed with the edit in it.
    menu->CloseMenu();
    ReleaseKYTManager(edit);
    form.reset();
    return img;
}

namespace {

// A picker opened under a speed button on a small form, the two windows drawn together.
QImage RenderPickerFixture(int aPPI, bool aEmoji, Integer aPage)
{
    InitControlsImageResources();
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 200, 60);
    form->SetColor(clBtnFace);
    form->SetCaption(aEmoji ? QStringLiteral("Эмодзи") : QStringLiteral("Смайлы"));
    auto *button = new TWTSpeedButton();
    button->SetParent(form.get());
    button->SetBounds(10, 10, 40, 24);
    auto *edit = new TWTRichEdit();
    edit->SetParent(form.get());
    edit->SetBounds(60, 10, 130, 40);
    // Declared after the form, so it is destroyed first on an early exit as well; it holds
    // pointers to the form's button and edit.
    std::unique_ptr<TPicturePickerButton> picker;
    if (aEmoji)
        picker = std::make_unique<TEmojiButton>();
    else
        picker = std::make_unique<TSmileButton>();
    picker->SetButton(button);
    picker->SetPasteControl(edit);
    ApplyFormDPI(form.get());
    form->Show();
    // Opened once the form is scaled and shown, so the button already has its final place and size
    // on the screen.
    picker->DoDropDown(nullptr);
    // The page matters to the emoji picker only; with the smiley picker the cast gives null and
    // aPage is ignored.
    if (auto *emoji = dynamic_cast<TEmojiButton *>(picker.get()); emoji && emoji->Panel())
        emoji->Panel()->ShowPage(aPage, true);
    QImage img;
    // Without a drop-down form nothing is drawn and the result is a null image.
    if (TCustomForm *drop = picker->DropDownForm()) {
        const TScaled s(aPPI);
        QRect area = form->Widget()->geometry() | drop->Widget()->geometry();
        area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
        img = QImage(area.size(), QImage::Format_ARGB32);
        img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
        QPainter p(&img);
        PaintGalleryWidget(p, form->Widget(), area.topLeft());
        PaintGalleryWidget(p, drop->Widget(), area.topLeft());
        p.end();
    }
    // The picker goes before the form, whose button and edit it was given.
    picker.reset();
    form.reset();
    return img;
}

} // namespace

QImage RenderSmileyPanelFixture(int aPPI)
{
    return RenderPickerFixture(aPPI, false, 0);
}

QImage RenderEmojiPanelFirstPageFixture(int aPPI)
{
    return RenderPickerFixture(aPPI, true, 0);
}

QImage RenderEmojiPanelLastPageFixture(int aPPI)
{
    // The first page is 0, so 26 is the twenty-seventh. If the number of pages changes, this has
    // to change with it to keep showing the last one.
    return RenderPickerFixture(aPPI, true, 26);
}

QImage RenderRichEditPicturesFixture(int aPPI)
{
    InitControlsImageResources();
    // Both sets are acquired outside the inner block and released after it, so the edit holding
    // their pictures is destroyed before they are given back.
    TSmiles *smiles = AcquireSmiles();
    TEmojis *emojis = AcquireEmojis();
    QImage img;
    {
        auto form = std::make_unique<TForm>();
        form->SetBounds(100, 100, 320, 130);
        form->SetCaption(QStringLiteral("Сообщение"));
        form->SetColor(clBtnFace);
        auto *edit = new TWTRichEdit();
        edit->SetParent(form.get());
        edit->SetBounds(10, 10, 300, 110);
        edit->WordWrap = true;
        ApplyFormDPI(form.get());
        form->Show();
        // The pictures are made at the edit's density, so they go in once it is scaled.
        edit->SetSelText(QStringLiteral("Привет "));
        InsertSmile(edit, 0, smiles, false);
        edit->SetSelText(QStringLiteral(" как дела? "));
        InsertEmoji(edit, 3, emojis, false);
        InsertEmoji(edit, 145, emojis, false);
        // A row without pictures keeps the text's height between the taller ones.
        edit->SetSelText(QStringLiteral("\nСтрока без картинок\nВстреча в среду "));
        InsertSmile(edit, 20, smiles, false);
        InsertSmile(edit, 19, smiles, false);
        edit->SetSelText(QStringLiteral(" до встречи "));
        InsertEmoji(edit, 400, emojis, false);
        // Counting each picture and the line break as one position, the selection runs from 12 to
        // 23: the space after "как", the word "дела?" with its space, both emojis, the break and
        // the first two letters of the second row. It shows how pictures and a row's end look when
        // selected.
        edit->SetSelStart(12);
        edit->SetSelLength(12);
        img = QImage(form->Widget()->size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        form->Widget()->render(&img);
    }
    ReleaseEmojis();
    ReleaseSmiles();
    return img;
}

namespace {

// A white form with one rich view over its client area, in the default style table.
std::unique_ptr<TForm> GalleryRichViewForm(Integer aWidth, Integer aHeight, TRFControl *&aView)
{
    // The view is handed back through aView but is owned by the form, so the pointer is good only
    // as long as the returned form lives.
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, aWidth, aHeight);
    form->SetColor(clWhite);
    aView = new TRFControl(form.get());
    // The style table is set here, before any caller adds items, because the items refer to styles
    // by number.
    aView->SetStyles(GetDefRFStyles());
    aView->SetAlign(alClient);
    aView->SetParent(form.get());
    aView->SetColor(clWhite);
    return form;
}

// The image starts out white, so any part the widget does not paint matches the form and does not
// come out as random pixels.
QImage GalleryGrabForm(TForm *aForm)
{
    QImage img(aForm->Widget()->size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    aForm->Widget()->render(&img);
    return img;
}

} // namespace

QImage RenderBBCodeMessageFixture(int aPPI)
{
    (void)aPPI;
    InitControlsImageResources();
    AcquireKYTManager();
    // The sets are acquired before the text is parsed, since it contains smileys and emojis, and
    // are released in reverse order once the form is gone.
    AcquireSmiles();
    AcquireEmojis();
    QImage img;
    {
        TRFControl *view = nullptr;
        auto form = GalleryRichViewForm(420, 300, view);
        ApplyFormDPI(form.get());
        form->Show();
        // The items are added between BeginUpdate and EndUpdate, so the view takes them in as one
        // change; the picture is taken only after EndUpdate.
        view->BeginUpdate();
        // The sample mixes formatting, a link, smileys typed as characters, emojis given by code,
        // a code block with its own line breaks and the tag "note", which is expected to stay as
        // plain text. The doubled backslash puts the emoji codes into the text as written, for the
        // parser to resolve.
        AddBBCodeTextToRFItems(
            view->Items(),
            QStringLiteral("Привет :-) Отчёт [b]готов[/b], цифры [color=#C00000]красным[/color] и "
                           "[size=14]крупно[/size]. Подробности [url=https://example.org/report]на сайте[/url] "
                           "[\\u1F601/] [\\u1F60A/]\r\n"
                           "[code=php]<?php\r\n$total = sum($rows); // итог\r\necho \"Итого: $total\";\r\n?>[/code]\r\n"
                           "Метка [note]осталась как есть[/note] ;-) до встречи [\\u1F600/]"),
            DefRFStyleIds().DefTextBlack, true, bbtoAll, true, -1, true);
        view->EndUpdate();
        img = GalleryGrabForm(form.get());
    }
    ReleaseEmojis();
    ReleaseSmiles();
    ReleaseKYTManager();
    return img;
}

QImage RenderMessagePreviewsFixture(int aPPI)
{
    (void)aPPI;
    InitControlsImageResources();
    AcquireKYTManager();
    QImage img;
    {
        TRFControl *view = nullptr;
        auto form = GalleryRichViewForm(420, 170, view);
        ApplyFormDPI(form.get());
        form->Show();
        // The cases are a formatted first line with more text under it, an attachment in the first
        // line, an attachment only in the third line, and a single line too long for the form.
        const QString texts[] = {
            QStringLiteral("[b]Счёт[/b] оплачен, [url=https://example.org]ссылка[/url]\r\nвторая строка не видна"),
            QStringLiteral("[attachments]report.pdf[/attachments]\r\nтолько вложение"),
            QStringLiteral("Три строки\r\nвторая\r\n[attachments]a.png[/attachments]"),
            QStringLiteral("Очень длинное сообщение о поставке, в котором перечислены все позиции заказа, сроки, "
                           "адреса складов, телефоны ответственных и пожелания по упаковке каждой коробки отдельно, "
                           "чтобы ничего не потерялось в пути"),
        };
        view->BeginUpdate();
        for (const QString &t : texts) {
            // A copy, because GetMessagePreviewLine rewrites the string it is given and the
            // samples are constant.
            QString line = t;
            bool attachments = false;
            GetMessagePreviewLine(line, attachments);
            // The flag and the text are shown independently: a message that has an attachment but
            // leaves an empty line would read "(вложение) (пусто)".
            view->Items()->AddText((attachments ? QStringLiteral("(вложение) ") : QString()) +
                                       (line.isEmpty() ? QStringLiteral("(пусто)") : line),
                                   0, -1, true);
        }
        view->EndUpdate();
        img = GalleryGrabForm(form.get());
    }
    ReleaseKYTManager();
    return img;
}

TCustomForm *BuildBaseFormGroups()
{
    auto *form = new TBaseForm(nullptr);
    form->SetBounds(0, 0, 380, 250);
    form->SetCaption(QStringLiteral("Настройки"));

    // Bounds takes left, top, width and height. The boxes form two columns, from 10 to 185 and
    // from 195 to 370, and two rows, from 10 to 110 and from 120 to 240, inside a form of 380 by
    // 250.
    TWTGroupBox *sound = GalleryGroupBox(form, Bounds(10, 10, 175, 100), QStringLiteral("Звук"));
    GalleryGroupCheck(sound, 24, QStringLiteral("Звук сообщений"), true);
    GalleryGroupCheck(sound, 50, QStringLiteral("Звук звонка"), false);

    TWTGroupBox *off = GalleryGroupBox(form, Bounds(195, 10, 175, 100), QStringLiteral("Прокси (недоступно)"));
    // Only the box is disabled; the check in it is not touched, so the picture shows how a child
    // looks inside a disabled group.
    off->SetEnabled(false);
    GalleryGroupCheck(off, 24, QStringLiteral("Через прокси"), false);

    // An empty caption and no checks, for the look of the frame without a title; nothing more is
    // done to it, so the returned pointer is not kept.
    GalleryGroupBox(form, Bounds(10, 120, 175, 120), QString());

    TWTGroupBox *plain = GalleryGroupBox(form, Bounds(195, 120, 175, 120), QStringLiteral("Без темы"));
    // The theme is turned off for this box alone, so the plain frame can be compared with the
    // themed ones beside it.
    plain->SetAllowTheme(false);
    GalleryGroupCheck(plain, 24, QStringLiteral("Автозапуск"), true);
    return form;
}

} // namespace kytgallery
