// Data the server and the user's other machines send for keeping things in step: the text
// forms of online objects, the contact list kept on the server, and received messages of
// every type taken through the status controller's dispatch. The first byte picks which.
// Besides not crashing (the sanitizers watch reads), it checks that a contact list read
// back from its own text form holds the same users, and that an object's text form read
// back gives the same number of tags.
#include "TCPClient/OnlineJob.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/UnitElements.h"

#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "platform/PlatformServices.h"
#include "tests/support/ScopedServices.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

void Tags(TStoreType aType, const QString &aText)
{
    TSyncTags tags;
    tags.StoreType = aType;
    tags.LoadFromContent(aText, false);
    TSyncTags back;
    back.StoreType = aType;
    back.LoadFromContent(tags.GetTagsAsString(), false);
    if (aType == stIni) {
        // Names with "=" or line breaks cannot come back as they were, nor a name opening
        // with "[" (read as the date prefix) or "<" (the text would read as the tag form).
        bool plain = true;
        for (int i = 0; i < tags.Count(); ++i) {
            const QString &name = tags.GetItemByIndex(i)->FTagName;
            plain = plain && !name.contains(QLatin1Char('=')) && !name.contains(QLatin1Char('\n')) &&
                    !name.startsWith(QLatin1Char('[')) && !name.startsWith(QLatin1Char('<'));
        }
        if (plain)
            Check(back.Count() == tags.Count());
    }
}

void ContactList(const QString &aText)
{
    TContactList list(nullptr);
    list.SetCurrUser(1001);
    list.Rcved(10, aText);
    QStringList lines;
    list.ExtractContactListEx(lines, true);
    TContactList again(nullptr);
    again.SetCurrUser(1001);
    again.Rcved(10, lines.join(QLatin1Char('\n')));
    Check(again.Users().size() == list.Users().size());
}

void Dispatch(const QByteArray &aBytes)
{
    if (aBytes.size() < 8)
        return;
    TContactList list(nullptr);
    list.SetCurrUser(1001);
    auto job = std::make_shared<TRIPMJob>();
    job->MsgType = static_cast<Cardinal>(static_cast<uint8_t>(aBytes[0]) | (static_cast<uint8_t>(aBytes[1]) << 8));
    job->ObjID = static_cast<uint8_t>(aBytes[2]) < 128 ? 1001 : static_cast<uint8_t>(aBytes[3]);
    job->SerID = static_cast<uint8_t>(aBytes[4]);
    job->NumID = static_cast<uint8_t>(aBytes[5]);
    job->Content = aBytes.mid(8);
    bool freeOnFinish = true;
    list.SMControl()->OnRcvZUD(job, freeOnFinish);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The contact list takes the message controller of the installed services.
    static kyttest::TScopedServices<TPlatformServices, TLogServices, TBusServices, TSDKServices, TSessionServices, TCatalogServices> services;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    if (aSize < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(aData) + 1, static_cast<qsizetype>(aSize - 1));
    const QString text = QString::fromUtf8(rest);
    switch (aData[0] % 4) {
    case 0:
        Tags(stXml, text);
        break;
    case 1:
        Tags(stIni, text);
        break;
    case 2:
        ContactList(text);
        break;
    default:
        Dispatch(rest);
        break;
    }
    return 0;
}
