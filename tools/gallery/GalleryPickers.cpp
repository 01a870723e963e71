/*
 * Shows the reminder and flag pickers in two ways: as forms with a grid of buttons in different
 * states, and as images of a small form with its drop-down open. The button forms are returned for
 * the caller to show, while the image functions show, paint and destroy their own. Code that
 * depends on the time runs under TGalleryClock, which swaps in a fixed clock for as long as it
 * lives, so it has to be created before the pickers.
 */
#include "tools/gallery/GalleryPickers.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "ZUD/UIServices/AttentionPicker.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// The gallery's pictures do not depend on the day they are made.
TDateTime GalleryReminderClock()
{
    // A TDateTime counts days, with the time as a fraction, so date and time can simply be added.
    return EncodeDate(2026, 5, 12) + EncodeTime(10, 7, 42, 0);
}

// Restores the system's clock when the fixture is done.
struct TGalleryClock
{
    TGalleryClock()
    {
        SetReminderClock(&GalleryReminderClock);
        SetRemindDefTime(EncodeTime(10, 0, 0, 0));
    }
    // Runs on every way out of the scope, exceptions included, so the fixed clock does not leak
    // into later fixtures.
    ~TGalleryClock()
    {
        SetReminderClock(nullptr);
        SetRemindDefTime(0);
    }
};

void PaintPickerWidget(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

// The form and the open drop-down drawn together on a desktop colour.
QImage RenderFormAndDropDown(int aPPI, TCustomForm *aForm, TCustomForm *aDrop)
{
    // Without an open drop-down there is nothing to show, and the result is a null image instead
    // of a picture of the form alone.
    if (!aDrop)
        return QImage();
    const TScaled s(aPPI);
    QRect area = aForm->Widget()->geometry() | aDrop->Widget()->geometry();
    // The margin follows the density: 8 pixels at 96 become 12 at 144.
    area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter p(&img);
    PaintPickerWidget(p, aForm->Widget(), area.topLeft());
    PaintPickerWidget(p, aDrop->Widget(), area.topLeft());
    p.end();
    return img;
}

// A panel of the button face or white holding one column of picker buttons.
TPanel *ButtonColumn(TCustomForm *aForm, Integer aLeft, TColor aColor)
{
    auto *panel = new TPanel(aForm);
    panel->SetParent(aForm);
    panel->SetBevelOuter(bvNone);
    panel->ShowCaption = false;
    panel->SetColor(aColor);
    panel->SetBounds(aLeft, 0, 200, 130);
    return panel;
}

TWTSpeedButton *ColumnButton(TPanel *aPanel, Integer aRow)
{
    auto *b = new TWTSpeedButton(aPanel);
    b->SetParent(aPanel);
    // Rows are 30 apart: row 3 starts at 98 and ends at 122, inside the panel's height of 130. A
    // fifth row would not fit.
    b->SetBounds(10, 8 + aRow * 30, 120, 24);
    b->SetShowCaption(true);
    return b;
}

// Builds a form with one button, gives the picker its value, opens the drop-down and paints both
// windows. The form must be shown before the drop-down opens, because the painting skips hidden
// widgets and takes positions from the screen.
QImage RenderReminderPanel(int aPPI, TChooseDateType aType)
{
    InitControlsImageResources();
    // Declared first so that the fixed time still holds when the picker is destroyed.
    TGalleryClock clock;
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 200, 50);
    form->SetColor(clBtnFace);
    form->SetCaption(QStringLiteral("Напоминание"));
    auto *button = new TWTSpeedButton();
    button->SetParent(form.get());
    button->SetBounds(10, 10, 120, 24);
    auto picker = std::make_unique<TReminderCmp>();
    if (aType == cdtInterval) {
        picker->SetChooseDateType(cdtInterval);
        // Two days and five hours, given in seconds: 172800 + 18000 = 190800.
        picker->SetDateRemind(2 * 86400 + 5 * 3600);
    } else {
        // A time an hour ago: the panel proposes it and warns that it has passed.
        picker->SetRemind(QStringLiteral("Позвонить в банк"),
                          DateTimeToRemindValue(picker.get(), GalleryReminderClock() - 1.0 / 24));
    }
    picker->SetButton(button);
    // Scaling comes after the button is placed and before the form is shown, so the drop-down
    // opens against final sizes.
    ApplyFormDPI(form.get());
    form->Show();
    picker->doDropDown();
    QImage img = RenderFormAndDropDown(aPPI, form.get(), picker->DropDownForm());
    // The picker goes before the form because it is attached to a button that the form holds.
    picker.reset();
    form.reset();
    return img;
}

} // namespace

TCustomForm *BuildReminderButtons()
{
    InitControlsImageResources();
    // The captions are made here, by the fixed clock.
    TGalleryClock clock;
    auto *form = new TForm();
    form->SetBounds(0, 0, 400, 130);
    form->SetCaption(QStringLiteral("Кнопки напоминания"));
    for (const bool white : {false, true}) {
        TPanel *column = ButtonColumn(form, white ? 200 : 0, white ? clWhite : clBtnFace);
        const TDateTime now = GalleryReminderClock();
        // Four states, one for each row: no reminder, an hour ahead (11:07:42), an hour past
        // (9:07:42), and three days ahead with a text. An hour is 1.0 / 24 because offsets are in
        // days.
        const struct
        {
            double Offset; // days from now; 0: no reminder
            const char *Text;
        } states[] = {{0, ""}, {1.0 / 24, ""}, {-1.0 / 24, ""}, {3.0, "Позвонить"}};
        for (Integer i = 0; i < 4; ++i) {
            TWTSpeedButton *b = ColumnButton(column, i);
            // Created with the form as its owner, since the picker has to live on after this
            // function returns. The panel functions hold theirs in a unique_ptr instead.
            auto *picker = new TReminderCmp(form);
            picker->SetIsOnWhiteBg(white);
            picker->SetButton(b);
            // Zero marks the row without a reminder, so SetRemind is skipped and the picker keeps
            // its initial state.
            if (states[i].Offset != 0)
                picker->SetRemind(QString::fromUtf8(states[i].Text),
                                  DateTimeToRemindValue(picker, now + states[i].Offset));
        }
    }
    return form;
}

QImage RenderReminderPanelFixture(int aPPI)
{
    return RenderReminderPanel(aPPI, cdtReminder);
}

QImage RenderReminderIntervalPanelFixture(int aPPI)
{
    return RenderReminderPanel(aPPI, cdtInterval);
}

TCustomForm *BuildFlagButtons()
{
    InitControlsImageResources();
    auto *form = new TForm();
    form->SetBounds(0, 0, 400, 130);
    form->SetCaption(QStringLiteral("Кнопки пометки"));
    for (const bool white : {false, true}) {
        TPanel *column = ButtonColumn(form, white ? 200 : 0, white ? clWhite : clBtnFace);
        // Values 0 to 3, two with a note and two without, so the buttons show both a bare flag and
        // one with text.
        const struct
        {
            Byte Value;
            const char *Note;
        } states[] = {{0, ""}, {1, "Не забыть!"}, {2, "Важно: договор на подпись"}, {3, ""}};
        for (Integer i = 0; i < 4; ++i) {
            TWTSpeedButton *b = ColumnButton(column, i);
            auto *picker = new TAttentionOnCmp(form);
            picker->SetIsOnWhiteBg(white);
            picker->SetButton(b);
            picker->SetAttention(states[i].Value, QString::fromUtf8(states[i].Note), false);
        }
    }
    return form;
}

// Follows the same steps as RenderReminderPanel, but without the fixed clock, as no time is set
// here.
QImage RenderFlagPanelFixture(int aPPI)
{
    InitControlsImageResources();
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 200, 50);
    form->SetColor(clBtnFace);
    form->SetCaption(QStringLiteral("Пометка"));
    auto *button = new TWTSpeedButton();
    button->SetParent(form.get());
    button->SetBounds(10, 10, 120, 24);
    auto picker = std::make_unique<TAttentionOnCmp>();
    picker->SetButton(button);
    picker->SetAttention(2, QStringLiteral("Проверить счёт до пятницы"), false);
    ApplyFormDPI(form.get());
    form->Show();
    picker->doDropDown();
    QImage img = RenderFormAndDropDown(aPPI, form.get(), picker->DropDownForm());
    // Released in this order, picker before form, only after the image has been taken from both
    // windows.
    picker.reset();
    form.reset();
    return img;
}

} // namespace kytgallery
