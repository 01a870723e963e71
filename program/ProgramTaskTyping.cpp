/*
 * Hooks the task services' request to view a comment, so that it opens the comment form, lets the
 * caller fill its text view and raises the form.
 */
#include "program/ProgramTaskTyping.h"

#include "SDK/RichView/RFControl.h"
#include "ZUD/Marks/FormComment.h"
#include "ZUD/Tasks/TasksServices.h"

THookRegistration InstallTaskTypingLinks(TTasksServices &aTasks)
{
    return InstallHook(aTasks.ShowCommentView, [](const QString &aCaption, const std::function<void(TRFControl &)> &aFill) {
        TFormComment *form = ShowCommentForm(aCaption, QString(), false);
        if (!form)
            return;
        // The fill function may be empty; calling an empty std::function would throw.
        if (aFill)
            aFill(*form->RichView());
        form->GoOnTop();
    });
}
