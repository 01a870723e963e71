#include "program/ProgramWebDav.h"

#include "ZUD/MainWindows/MonsterWebView.h"

TProgramWebDavView::TProgramWebDavView(TWinControl *aParent) : TRFWebDavControl(aParent)
{
    SetVisible(false);
    SetParent(aParent);
    SetAlign(alClient);
    initExternalDropDown();
}

void TProgramWebDavView::setExParams(const QString &aParams)
{
    const QString url = DarvoExParamValue(aParams, QStringLiteral("url"));
    if (url.isEmpty())
        return;
    // The same link again (the user asked for the folder once more) opens it again.
    SetStartUrl(QString());
    SetStartUrl(url);
}
