#include "program/ProgramSounds.h"

#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitElements.h"
#include "platform/AudioDevices.h"

namespace {

// A message stored now waits this long: the messages of the same burst come meanwhile.
constexpr int kMsgSoundPostponeMs = 200;

} // namespace

TProgramMsgSound::TProgramMsgSound(TContactList *aList)
{
    FPostponed.setSingleShot(true);
    FPostponed.setInterval(kMsgSoundPostponeMs);
    QObject::connect(&FPostponed, &QTimer::timeout, [aList] { aList->PlayIncomingMsgSound(); });
    TContactListViews &views = ContactListViews();
    views.PlayIncomingMsgSound = [this](Cardinal) {
        if (!FPostponed.isActive())
            FPostponed.start();
    };
    views.PlaySoundFile = [](const QString &aFile) {
        // Without the desktop's sound (no audio set, or none made) nothing sounds.
        if (TAudioDevices *devices = AudioDevices())
            devices->PlayFile(aFile, kDefaultWaveDevice);
    };
}

TProgramMsgSound::~TProgramMsgSound()
{
    if (TCatalogServices::Current()) {
        TContactListViews &views = ContactListViews();
        views.PlayIncomingMsgSound = nullptr;
        views.PlaySoundFile = nullptr;
    }
}
