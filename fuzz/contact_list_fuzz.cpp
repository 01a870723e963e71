// The contact list text as the server sends it (and as the list file holds it), through the
// merge of the contact list. Besides not crashing, it checks that the unknown-contacts group
// is there and last, that every listed user has a group, and that the text the list writes
// reads back to the same list.
#include "ZUD/Catalog/BaseContactList.h"

#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "SDK/SDKServices.h"
#include "SDK/TextEncoding.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "platform/PlatformServices.h"
#include "tests/support/ScopedServices.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

void CheckShape(const TBaseContactList &aList)
{
    Check(aList.GroupsCount() >= 1);
    Check(aList.GetGroupByIndex(aList.GroupsCount() - 1)->ID() == CONTACT_GROUP_OTHERS);
    for (const auto &u : aList.Users())
        Check(u->Parent() != nullptr && u->Parent()->IsUserInGroup(u.get()));
    for (const auto &u : aList.DeletedUsers())
        Check(u->Parent() == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static kyttest::TScopedServices<TPlatformServices, TLogServices, TBusServices, TSDKServices, TSessionServices, TCatalogServices> services;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = Utf8OrAnsiToString(QByteArrayView(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize)));
    TBaseContactList list;
    list.LocalNow = [] { return Int64(1257022800) + 5000; };
    list.Now = [] { return Cardinal(1700000000); };
    list.SetLoaded(true);
    list.Rcved(1700000001, text);
    CheckShape(list);

    QStringList written;
    list.ExtractContactListEx(written, true);
    TBaseContactList again;
    again.LocalNow = list.LocalNow;
    again.Now = list.Now;
    again.SetLoaded(true);
    QString header = QStringLiteral("DATE=1;VER=2;");
    again.Rcved(1700000001, (QStringList{header} + written.mid(1)).join(QStringLiteral("\r\n")));
    CheckShape(again);
    QStringList rewritten;
    again.ExtractContactListEx(rewritten, true);
    Check(rewritten.mid(1) == written.mid(1));
    return 0;
}
