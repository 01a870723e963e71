// A received element content (its UTF-8 text) through the information card of each kind of
// element: a person, an organisation, a department with staff, a company, a group and an
// element of another catalogue. Each input gets a catalogue client of its own, so the
// placeholders the references make do not pile up. Besides not crashing, it checks that the
// card starts with the identity line, that element lines carry an element and a group and
// nothing else, that a person has only organisations and communities, that a group holds an
// element once, that the sorted sections keep their order, and that a link the content
// wrote opens no scheme but the card's own.
#include "ZUD/Catalog/UnitDarvoElementInfoParser.h"

#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "platform/PlatformServices.h"
#include "tests/support/ScopedServices.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

// Whether a link opens a web page, a mail or one of the messengers the card links to.
bool IsCardLink(const QString &aUrl)
{
    for (const char *scheme : {"http://", "https://", "mailto:", "whatsapp://send?phone=", "viber://add?number=", "tg://resolve?domain=", "skype://"})
        if (aUrl.startsWith(QLatin1String(scheme)) || aUrl.trimmed().startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    for (const QChar c : aUrl.trimmed()) {
        if (c == QLatin1Char(':'))
            return false;
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            break;
    }
    return true;
}

int GroupRank(const QString &aGroup)
{
    static const char *const kOrder[] = {"Сотрудники", "Организации", "Сообщества", "Отделы", "Филиалы", "Склады", "Группы",
                                         "Внутренние приложения", "Мобильные приложения"};
    for (int i = 0; i < int(sizeof kOrder / sizeof kOrder[0]); ++i)
        if (aGroup == QString::fromUtf8(kOrder[i]))
            return i;
    return -1;
}

void CheckCard(TBaseElement *aElement, const QString &aContent, bool aPerson)
{
    const auto card = ParseElementInfo(aElement, aContent);
    Check(card != nullptr && !card->empty());
    const TOneDarvoInfoItem &id = *card->front();
    Check(id.infoKind() == obikID && id.ResourceName() == QLatin1String("SVG_INFO_DARVO") && id.Element() == nullptr);
    QSet<QPair<QString, TBaseElement *>> seen;
    int lastRank = -1;
    bool inGroups = false;
    for (size_t i = 1; i < card->size(); ++i) {
        const TOneDarvoInfoItem &item = *(*card)[i];
        Check(!item.IsAvatar() && item.infoKind() != obikID);
        if (item.infoKind() != obikIsGroup) {
            // Lines of the content come before every element line.
            Check(!inGroups);
            Check(!item.ResourceName().isEmpty() && item.Element() == nullptr && item.GroupCaption().isEmpty());
            Check(!(item.Caption() + item.SubCaption()).trimmed().isEmpty());
            Check(IsCardLink(item.Url()));
            continue;
        }
        inGroups = true;
        Check(item.Element() != nullptr && item.CatId() == item.Element()->CatID() && item.ElId() == item.Element()->ElID());
        Check(item.Caption().isEmpty() && item.SubCaption().isEmpty() && item.Url().isEmpty() && item.ResourceName().isEmpty());
        const int rank = GroupRank(item.GroupCaption());
        Check(rank >= 0);
        if (aPerson) {
            Check(rank == 1 || rank == 2);
        } else {
            Check(rank >= lastRank);
            lastRank = rank;
        }
        Check(!seen.contains({item.GroupCaption(), item.Element()}));
        seen.insert({item.GroupCaption(), item.Element()});
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static kyttest::TScopedServices<TPlatformServices, TLogServices, TBusServices, TSDKServices, TSessionServices, TCatalogServices> services;
    RegisterDirectoryClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    auto client = std::make_unique<TBaseCatalogClient>();
    client->EnsureExsistCatalog(2);
    auto community = [&](Integer aID, TDarvoElementType aType) {
        auto *c = dynamic_cast<TDarvoCommunityElement *>(client->EnsureElementByIDAndCatID(aID, 4));
        Check(c != nullptr);
        c->SetDarvoType(aType);
        return c;
    };
    TBaseElement *department = community(1, betDepartment);
    TBaseElement *staff = client->EnsureElementByIDAndCatID(1, 2);
    Check(staff != nullptr);
    staff->AddParent(department, true);

    CheckCard(staff, text, true);
    CheckCard(client->EnsureElementByIDAndCatID(1, 1), text, false);
    CheckCard(department, text, false);
    CheckCard(community(2, betCompany), text, false);
    CheckCard(community(3, betGroup), text, false);
    CheckCard(client->EnsureElementByIDAndCatID(1, 3), text, false);
    Check(ParseElementInfo(nullptr, text) == nullptr);
    return 0;
}
