#include "tools/gallery/GalleryUIServices.h"

#include "ZUD/UIServices/BaseForm.h"
#include "ZUD/UIServices/WTGroupBox.h"
#include "platform/ui/StdCtrls.h"

namespace kytgallery {

namespace {

TWTGroupBox *GalleryGroupBox(TWinControl *aParent, const TRect &aBounds, const QString &aCaption)
{
    auto *box = new TWTGroupBox();
    box->SetParent(aParent);
    box->SetBoundsRect(aBounds);
    box->SetCaption(aCaption);
    return box;
}

void GalleryGroupCheck(TWinControl *aParent, Integer aTop, const QString &aCaption, bool aChecked)
{
    auto *check = new TCheckBox();
    check->SetParent(aParent);
    check->SetBounds(12, aTop, 150, 20);
    check->SetCaption(aCaption);
    check->SetChecked(aChecked);
}

} // namespace

TCustomForm *BuildBaseFormGroups()
{
    auto *form = new TBaseForm(nullptr);
    form->SetBounds(0, 0, 380, 250);
    form->SetCaption(QStringLiteral("Настройки"));

    TWTGroupBox *sound = GalleryGroupBox(form, Bounds(10, 10, 175, 100), QStringLiteral("Звук"));
    GalleryGroupCheck(sound, 24, QStringLiteral("Звук сообщений"), true);
    GalleryGroupCheck(sound, 50, QStringLiteral("Звук звонка"), false);

    TWTGroupBox *off = GalleryGroupBox(form, Bounds(195, 10, 175, 100), QStringLiteral("Прокси (недоступно)"));
    off->SetEnabled(false);
    GalleryGroupCheck(off, 24, QStringLiteral("Через прокси"), false);

    GalleryGroupBox(form, Bounds(10, 120, 175, 120), QString());

    TWTGroupBox *plain = GalleryGroupBox(form, Bounds(195, 120, 175, 120), QStringLiteral("Без темы"));
    plain->SetAllowTheme(false);
    GalleryGroupCheck(plain, 24, QStringLiteral("Автозапуск"), true);
    return form;
}

} // namespace kytgallery
