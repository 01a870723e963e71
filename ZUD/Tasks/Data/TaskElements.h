#pragma once
// The catalogue routines of the task forms: the keyword links of a task, the lookup of a
// typed name among picked elements, and the reduction of a pick to one organisation.
#include "ZUD/Catalog/CatalogElement.h"

#include <QString>

// Each item of a "," or ";" list of keywords as "[url=keywordtasks:<key>]<item>[/url]"
// (its key: StringToKeyword), joined by ", "; items without a key are left out.
QString KeywordsToTaskLinks(const QString &aKeywords);

// The index in aList of the element named aText (lower case, view name or stored name):
// a user of the organisation aOrgID (his home organisation) at once, another element at
// once, a user belonging to aOrgID through a parent organisation only when nothing better
// comes. Without aExactOnly, when nothing is equal, the same by the view name's beginning.
// -1 when none.
int FindElementByName(const TElementPtrList &aList, const QString &aText, bool aExactOnly, Integer aOrgID);

// After a catalogue pick (aOrgID above 0): users outside the live organisation aOrgID (and
// not in aKeepList) and other organisations leave the list; then departments that are not
// of that organisation and have none of their users left in the list.
void RestrictElementsToOrg(TElementPtrList &aList, Integer aOrgID, const TElementPtrList *aKeepList);
