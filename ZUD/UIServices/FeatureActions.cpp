/*
 * Forwards each feature request to the provider in the current TFeatureActionsSet, looked up
 * afresh on every call, so nothing here holds on to a provider that may be replaced. A missing set
 * and a set with a null provider end alike, with a log line naming the request.
 */
#include "ZUD/UIServices/FeatureActions.h"

#include "SDK/Log.h"

namespace {

TFeatureActionLinks *InstalledFeatureActions(const char *aRequest)
{
    const TFeatureActionsSet *set = TFeatureActionsSet::Current();
    TFeatureActionLinks *links = set ? set->Links() : nullptr;
    if (!links)
        Log(QStringLiteral("Feature actions: no provider for %1").arg(QLatin1String(aRequest)));
    return links;
}

} // namespace

void AskRunActionWithElement(TBaseElement *aElement, Integer aAction)
{
    if (TFeatureActionLinks *links = InstalledFeatureActions("RunActionWithElement"))
        links->RunActionWithElement(aElement, aAction);
}

void AskShowGlobalFormWithAction(Integer aAction)
{
    if (TFeatureActionLinks *links = InstalledFeatureActions("ShowGlobalFormWithAction"))
        links->ShowGlobalFormWithAction(aAction);
}

bool AskRunUrl(const QString &aUrl)
{
    TFeatureActionLinks *links = InstalledFeatureActions("RunUrl");
    // With no provider the && stops before the call, so the caller gets the same false as for an
    // address nobody took.
    return links && links->RunUrl(aUrl);
}

void AskGoAllAttantionOn(bool aAtStart)
{
    if (TFeatureActionLinks *links = InstalledFeatureActions("GoAllAttantionOn"))
        links->GoAllAttantionOn(aAtStart);
}
