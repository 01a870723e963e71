/*
 * Fills the find dialog and the log window with sample content and returns them without showing
 * them. Both are set up through their own controls.
 */
#include "tools/gallery/GalleryFindLog.h"

#include "SDK/Controls/FSEdit.h"
#include "SDK/Windows/KytFindDialog.h"
#include "SDK/Windows/LogForm.h"

namespace kytgallery {

TCustomForm *BuildFindDialog()
{
    auto *dialog = new TKytFindDialog();
    dialog->eSearch->SetText(QStringLiteral("договор поставки"));
    dialog->chMatchCase->SetChecked(true);
    return dialog;
}

TCustomForm *BuildLogWindow()
{
    auto *form = new TLogForm();
    form->SetActionsPanelVisible(true);
    form->SearchEdit()->SetText(QStringLiteral("connect"));
    TLogMemo *memo = form->LogMemo();
    // The text is added between BeginUpdate and EndUpdate, and the memo is formatted after that,
    // once all five lines are in.
    memo->BeginUpdate();
    memo->Items()->AddText(QStringLiteral("13.12.2026 09:41:02.118 Программа запущена\r\n"
                                          "13.12.2026 09:41:02.342 connect to kyt.example.org:7780\r\n"
                                          "13.12.2026 09:41:03.007 Сессия открыта, пользователь 1001\r\n"
                                          "13.12.2026 09:41:07.560 Каталог загружен: 1 024 элемента\r\n"
                                          "13.12.2026 09:52:40.001 connect lost, reconnect in 10 s\r\n"),
                           0, -1, false);
    memo->EndUpdate();
    memo->Format(false);
    // Set apart from the search box, which gets the same word above. It occurs three times in the
    // sample, once inside "reconnect".
    memo->SetHighLiteWord(QStringLiteral("connect"));
    return form;
}

} // namespace kytgallery
