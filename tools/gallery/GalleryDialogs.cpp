/*
 * Builds message and input dialogs filled with fixed sample texts and hands each form back without
 * showing it here. The forms come from the SDK's dialog builders, and one of them is changed after
 * it is built. The functions share no state, so they can be called in any order.
 */
#include "tools/gallery/GalleryDialogs.h"

#include "SDK/Controls/MessageDialogs.h"

namespace kytgallery {

TCustomForm *BuildMessageInformation()
{
    return CreateMessageDlgForm(nullptr, QStringLiteral("Настройки сохранены. Они вступят в силу при следующем входе."),
                                mtInformation, mbOKOnly, false, true);
}

TCustomForm *BuildMessageQuestionCheckBox()
{
    TMessageForm *form = CreateMessageFormWithCheckBox(nullptr, QStringLiteral("Закрыть программу?"),
                                                       QStringLiteral("Больше не спрашивать"), mtConfirmation,
                                                       mbOKCancel, true);
    // The button is picked by its result, so the form must already hold the mrOk button that
    // mbOKCancel asks for.
    ReplaceButtonCaption(form, mrOk, QStringLiteral("Закрыть программу"));
    return form;
}

TCustomForm *BuildMessageWarningLong()
{
    TMessageForm *form = CreateMessageDlgForm(
        nullptr,
        QStringLiteral("Соединение с сервером потеряно. Сообщения будут отправлены, когда соединение "
                       "восстановится, а пока их можно читать и писать как обычно. Повторить попытку сейчас?"),
        mtWarning, MsgDlgBtn(mbRetry) | MsgDlgBtn(mbCancel), false, false);
    return form;
}

TCustomForm *BuildMessageCountdown()
{
    return CreateMessageFormAutoClose(nullptr, QStringLiteral("Компьютер будет выключен через\n"), mtWarning,
                                      mbOKCancel, 13000, mrOk);
}

TCustomForm *BuildInputQuery()
{
    return CreateInputQueryForm(nullptr, QStringLiteral("Новая группа"), QStringLiteral("Название группы контактов:"),
                                QStringLiteral("Отдел продаж"));
}

TCustomForm *BuildInputQueryMemo()
{
    // The 500 in the hint text and the 500 passed as an argument are separate literals; change
    // them together. The sample comment has a line break so that the memo starts with two lines.
    return CreateInputQueryMemoForm(nullptr, QStringLiteral("Комментарий"),
                                    QStringLiteral("Комментарий к заявке (его увидят все участники):"),
                                    QStringLiteral("Не больше 500 знаков"),
                                    QStringLiteral("Поставка задерживается\nна два дня."), 500, false);
}

} // namespace kytgallery
