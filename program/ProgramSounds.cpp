#include "program/ProgramSounds.h"

#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitElements.h"

namespace {

// A message stored now waits this long: the messages of the same burst come meanwhile.
constexpr int kMsgSoundPostponeMs = 200;

} // namespace

TProgramMsgSound::TProgramMsgSound(TContactList *aList)
{
    FPostponed.setSingleShot(true);
    FPostponed.setInterval(kMsgSoundPostponeMs);
    QObject::connect(&FPostponed, &QTimer::timeout, [aList] { aList->PlayIncomingMsgSound(); });
    FSoundHook = InstallHook(ContactListViews().PlayIncomingMsgSound, [this](Cardinal) {
        if (!FPostponed.isActive())
            FPostponed.start();
    });
}

TProgramMsgSound::~TProgramMsgSound() = default;
