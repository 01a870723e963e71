// The full-screen note desk's notification-area icon.
#include "program/ProgramNoteDesk.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Shell/WTrayIcon.h"
#include "platform/ui/Graphics.h"

#include <QString>

#include <functional>
#include <memory>

namespace {

// The hook that holds the icon: the icon lives exactly as long as the hook.
class TDeskTrayIconHook
{
public:
    void operator()(bool aVisible) const
    {
        if (!aVisible && !FIcon)
            return;
        if (!FIcon)
            FIcon = MakeIcon();
        FIcon->SetVisible(aVisible);
    }
    TWTrayIcon *Icon() const { return FIcon.get(); }

private:
    static std::shared_ptr<TWTrayIcon> MakeIcon()
    {
        auto icon = std::make_shared<TWTrayIcon>();
        icon->SetHint(QStringLiteral("Стол заметок на передний план"));
        try {
            TIcon picture;
            LoadIconFromResource(picture, QStringLiteral("ZZZ_NOTE_CA2"));
            icon->SetIcon(picture.Image());
        } catch (...) {
            LogException(QStringLiteral("NoteDeskTrayIcon icon"), std::current_exception());
        }
        TWTrayIcon *self = icon.get();
        // A click brings the full-screen desk up; with no such desk the icon only goes.
        icon->OnClick = TNotifyEvent([self](TComponent *) {
            try {
                TFormNotepad *desk = NotepadWindow();
                if (desk && desk->FullScreen())
                    ShowNoteDesktop(ControlNotepad(), true);
                else
                    self->SetVisible(false);
            } catch (...) {
                LogException(QStringLiteral("NoteDeskTrayIcon click"), std::current_exception());
            }
        });
        return icon;
    }

    // Shared by the copies std::function makes of the hook.
    mutable std::shared_ptr<TWTrayIcon> FIcon;
};

} // namespace

THookRegistration InstallNoteDeskTrayIcon()
{
    return InstallHook(TMarksDataServices::Required().ShowNoteDeskTrayIcon, TDeskTrayIconHook());
}

TWTrayIcon *NoteDeskTrayIcon()
{
    TMarksDataServices *set = TMarksDataServices::Current();
    if (!set || !set->ShowNoteDeskTrayIcon)
        return nullptr;
    const TDeskTrayIconHook *hook = set->ShowNoteDeskTrayIcon.target<TDeskTrayIconHook>();
    return hook ? hook->Icon() : nullptr;
}
