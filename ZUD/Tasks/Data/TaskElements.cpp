/*
 * Turns a task's keywords into BBCode links, finds the element a typed name stands for, and cuts a
 * list of picked elements down to one organisation. The last two share one test of membership,
 * HasParentOrg, which accepts only a company that is not deleted. FindElementByName runs FindPass
 * for equal names and then, if allowed, for beginnings. Nothing is kept between calls; only the
 * reduction changes the caller's list.
 */
#include "ZUD/Tasks/Data/TaskElements.h"

#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/CodePage1251.h"

#include <QStringList>

#include <functional>

QString KeywordsToTaskLinks(const QString &aKeywords)
{
    QStringList links;
    QString rest = aKeywords;
    // ExtractListItem has to shorten rest on each turn, since an empty rest is the only way out of
    // the loop.
    while (!rest.isEmpty()) {
        const QString item = ExtractListItem(rest);
        const QString key = CP1251ToWide(StringToKeyword(WideToCP1251(item)));
        if (!key.isEmpty())
            links << QStringLiteral("[url=keywordtasks:%1]%2[/url]").arg(key, item);
    }
    return links.join(QStringLiteral(", "));
}

namespace {

bool IsLiveOrg(const TBaseElement *aElement, Integer aOrgID)
{
    return aElement && TOrgElement::_getIsCompany(aElement) && !aElement->IsDeleted() && aElement->ElID() == aOrgID;
}

bool HasParentOrg(const TBaseElement *aElement, Integer aOrgID)
{
    if (const TParentList *parents = aElement->Parents())
        for (const TBaseElement *p : *parents)
            if (IsLiveOrg(p, aOrgID))
                return true;
    return false;
}

// One pass of the lookup: the index to answer at once (>= 0), else -1 with the remembered
// user's index in aRemembered.
int FindPass(const TElementPtrList &aList, Integer aOrgID, const std::function<bool(const TBaseElement *)> &aMatches,
             int &aRemembered)
{
    aRemembered = -1;
    for (int i = 0; i < aList.size(); ++i) {
        const TBaseElement *e = aList.at(i);
        if (!e || !aMatches(e))
            continue;
        const auto *user = dynamic_cast<const TUserElement *>(e);
        if (!user)
            return i;
        if (user->GR_ID() == aOrgID)
            return i;
        // Only the first such user is remembered and the search goes on, because a home user or a
        // non-user further down still wins. With a parent match at 1 and a home user at 4 the pass
        // answers 4.
        if (aRemembered < 0 && HasParentOrg(user, aOrgID))
            aRemembered = i;
    }
    return -1;
}

} // namespace

int FindElementByName(const TElementPtrList &aList, const QString &aText, bool aExactOnly, Integer aOrgID)
{
    const QString text = aText.toLower();
    int remembered = -1;
    const int exact = FindPass(aList, aOrgID,
                               [&](const TBaseElement *e) {
                                   return e->ViewName().toLower() == text || e->ElName().toLower() == text;
                               },
                               remembered);
    if (exact >= 0)
        return exact;
    if (aExactOnly)
        return remembered;
    const int begins = FindPass(aList, aOrgID,
                                [&](const TBaseElement *e) { return e->ViewName().toLower().startsWith(text); },
                                remembered);
    return begins >= 0 ? begins : remembered;
}

void RestrictElementsToOrg(TElementPtrList &aList, Integer aOrgID, const TElementPtrList *aKeepList)
{
    if (aOrgID < 1)
        return;
    // Backwards, so that removing an entry does not shift those still to be visited. Null entries
    // stay in the list.
    for (int i = int(aList.size()) - 1; i >= 0; --i) {
        const TBaseElement *e = aList.at(i);
        if (!e)
            continue;
        if (dynamic_cast<const TUserElement *>(e)) {
            if (!HasParentOrg(e, aOrgID) && !(aKeepList && aKeepList->contains(const_cast<TBaseElement *>(e))))
                aList.removeAt(i);
        } else if (TOrgElement::_getIsCompany(e) && e->ElID() != aOrgID) {
            aList.removeAt(i);
        }
    }
    const auto hasUserIn = [&aList](const TBaseElement *aDepartment) {
        for (const TBaseElement *e : aList)
            if (e && dynamic_cast<const TUserElement *>(e) && e->Parents() && e->Parents()->contains(const_cast<TBaseElement *>(aDepartment)))
                return true;
        return false;
    };
    // Runs second because hasUserIn asks which users are left: a department of another
    // organisation stays only while a kept user has it as a direct parent.
    for (int i = int(aList.size()) - 1; i >= 0; --i) {
        const auto *section = dynamic_cast<const TSectionElement *>(aList.at(i));
        if (!section || !TSectionElement::_getIsDepartment(section))
            continue;
        if (!IsLiveOrg(section->Org(), aOrgID) && !hasUserIn(section))
            aList.removeAt(i);
    }
}
