/*
 * Redraws the event-log window's view from a list of notifications and plugs that routine into the
 * notification list's hook.
 */
#include "ZUD/Boards/UCBListView.h"

#include "SDK/Windows/LogForm.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/TagAttribs.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"

void ShowUCBListInLogForm(const std::vector<TUCBListEntry> &aEntries)
{
    TLogMemo *view = ShowLogForm()->LogMemo();
    view->BeginUpdate();
    try {
        view->Clear();
        for (const TUCBListEntry &entry : aEntries) {
            view->Items()->AddLine(clGray, true);
            // An entry with a non-zero result keeps its separator line but shows no content.
            if (entry.Result != 0)
                continue;
            // The reader empties the bag it was given when it is done.
            TTagAttribs values;
            values.Assign(entry.Values);
            LoadHtmlToItems(view->Items(), entry.Content, &values);
        }
    } catch (...) {
        // The update is closed before rethrowing, or the view would stay locked.
        view->EndUpdate();
        throw;
    }
    view->EndUpdate();
}

void InstallUCBListView()
{
    UCBViews().ShowList = ShowUCBListInLogForm;
}
