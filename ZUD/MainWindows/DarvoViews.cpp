#include "ZUD/MainWindows/DarvoViews.h"

#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/ui/UnitCacheControl.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"

bool IsTextEditControl(const TControl *aControl)
{
    return dynamic_cast<const TCustomEdit *>(aControl) || dynamic_cast<const TCustomMemo *>(aControl);
}

void TypeIntoEditor(TWinControl *aEditor, const QString &aText)
{
    if (auto *edit = dynamic_cast<TCustomEdit *>(aEditor))
        edit->SetSelText(aText);
    else if (auto *memo = dynamic_cast<TCustomMemo *>(aEditor))
        memo->SetSelText(aText);
}

void PasteIntoEditor(TWinControl *aEditor)
{
    // Through the edit's own paste, which the composer's rich edit also turns pictures and
    // links into what it holds.
    if (aEditor)
        aEditor->Perform(WM_PASTE);
}
