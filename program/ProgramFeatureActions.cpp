#include "program/ProgramFeatureActions.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Marks/Data/ControlMarks.h"

#include <type_traits>

namespace {

// The global page that the marks answer rather than the main windows.
constexpr Integer kLastViewedMarkAction = 27;

} // namespace

// The element is one of the catalogue's, which keeps its elements for the session, as the
// bus's queued message kept it before.
void TProgramFeatureActions::RunActionWithElement(TBaseElement *aElement, Integer aAction)
{
    RunOnMain(FLifetime, [aElement, aAction] {
        TDarvoManager *manager = DarvoManager();
        if (!manager) {
            Log(QStringLiteral("RunActionWithElement %1: no main windows").arg(aAction));
            return;
        }
        TMessage msg;
        msg.Msg = RM_RUN_ACTION_WITH_ELEMENT;
        msg.WParam = reinterpret_cast<WPARAM>(aElement);
        msg.LParam = static_cast<LPARAM>(aAction);
        manager->RunActionWithElement(msg);
    });
}

void TProgramFeatureActions::ShowGlobalFormWithAction(Integer aAction)
{
    RunOnMain(FLifetime, [aAction] {
        if (aAction == kLastViewedMarkAction) {
            if (TControlMarks *marks = ControlMarks())
                marks->OpenLastViewedMark();
            else
                Log(QStringLiteral("ShowGlobalFormWithAction %1: no marks").arg(aAction));
            return;
        }
        TDarvoManager *manager = DarvoManager();
        if (!manager) {
            Log(QStringLiteral("ShowGlobalFormWithAction %1: no main windows").arg(aAction));
            return;
        }
        TMessage msg;
        msg.Msg = RM_SHOW_GLOBAL_FORM_WITH_ACTION;
        msg.WParam = static_cast<WPARAM>(aAction);
        manager->ShowGlobalFormWithAction(msg);
    });
}

bool TProgramFeatureActions::RunUrl(const QString &aUrl)
{
    if (aUrl.isEmpty())
        return false;
    return SendKYTMessage(RM_RUN_URL, reinterpret_cast<WPARAM>(aUrl.utf16()), 0) != 0;
}

void TProgramFeatureActions::GoAllAttantionOn(bool aAtStart)
{
    PostKYTMessage(RM_GO_ALL_ATTANTION_ON, aAtStart ? 1 : 0, 0);
}

// Every request of the features has its answer here.
static_assert(!std::is_abstract_v<TProgramFeatureActions>);
