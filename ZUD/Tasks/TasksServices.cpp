#include "ZUD/Tasks/TasksServices.h"

#include "ZUD/Tasks/FormTaskTyping.h"

TTasksServices::TTasksServices() = default;

TTasksServices::~TTasksServices()
{
    // The conversation windows still open go with the set.
    const std::vector<TFormTaskTyping *> forms = TaskTypingForms;
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        delete *it;
}
