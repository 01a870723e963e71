#pragma once
// The task forms' catalogue pickers: the signed-in user's quick entry on the people pickers,
// the reduction of what a picker offers to the task's organisation (its current people
// kept), the typed spectator name looked up in that organisation, and the task categories
// as the text the task message carries ("cat:id" joined by ",") and as names.
#include "ZUD/Catalog/CatalogElement.h"

#include <QString>

#include <functional>
#include <vector>

class TBaseCatView;
class TCatEdit;
class TCatGroup;
class TSpeedButtonElement;

// The caption and image of the quick entry for the signed-in user.
inline const char *const kChooseSelfHint = "Выбрать себя";
inline const char *const kChooseSelfImage = "SVG_TASK_PERSON_WBRD";

// A flat button at the picker's right that selects the user (aUserID, users catalogue);
// null when the user is not known.
TSpeedButtonElement *AddChooseSelfButton(TCatEdit *aPicker, Integer aUserID, Integer aGroupIndex);

// The elements the picker offers pass through RestrictElementsToOrg with aOrgID() (nothing
// happens while it is 0 or below); the users aKeep() names stay even outside it. A group
// picker also looks a typed name up with FindElementByName in that organisation.
void RestrictPickerToOrg(TBaseCatView *aPicker, std::function<Integer()> aOrgID,
                         std::function<std::vector<Integer>()> aKeep);

// The element of a catalogue by its id (the users catalogue's client); null when unknown.
TBaseElement *TaskCatalogElement(Integer aCatID, Integer aElementID);
// "6:12,6:15" of the group's checked elements, in its order.
QString CheckedElementsText(TCatGroup *aGroup);
// The view names of the elements of such a text, joined by ", "; unknown ones are left out.
QString ElementsTextToNames(const QString &aText);

class TComboBox;
// The priority list of the task forms: its three priorities, each row drawn with the
// priority's image before its name, rows at least 18 pixels high.
void SetupTaskPriorityCombo(TComboBox *aBox);

class TReminderCmp;
// A date picker of a task's work-out date or (aIsEnd) end date: its empty caption
// ("Завершить выполнение задачи до..." and the like), its inserted caption ("Завершить до"),
// its interval when nothing is chosen (a day for the end, an hour for the work-out) and
// whether it picks a duration (aIsInterval, for templates) or a date.
void SetupTaskReminderCmp(TReminderCmp *aPicker, bool aIsEnd, bool aIsInterval);
