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
    TContactListViews &views = ContactListViews();
    views.PlayIncomingMsgSound = [this](Cardinal) {
        if (!FPostponed.isActive())
            FPostponed.start();
    };
}

TProgramMsgSound::~TProgramMsgSound()
{
    if (TCatalogServices::Current()) {
        TContactListViews &views = ContactListViews();
        views.PlayIncomingMsgSound = nullptr;
    }
}
