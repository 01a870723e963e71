#pragma once
// The set-up every provider of named actions shares: one call takes the shared action list
// for the provider, registers its names and has its handler asked about actions; a source of
// dragged element sets takes it the same way with its own handler.
#include "ZUD/UIServices/ExActionList.h"

#include <initializer_list>
#include <span>

// The shared list for a provider of named actions: acquired for aOwner, with aNames
// registered (not updated yet) and aOnDetect asked about actions from now on;
// ReleaseExActionList(aOwner) gives all of it back.
TExActionList *AcquireNamedActions(const void *aOwner, std::span<const char *const> aNames, const TDetectActionEvent &aOnDetect);
TExActionList *AcquireNamedActions(const void *aOwner, std::initializer_list<const char *> aNames,
                                   const TDetectActionEvent &aOnDetect);

// The shared list for a source of dragged element sets (it names no actions): acquired for
// aOwner, with aOnDetect asked what set a drag from a control carries; ReleaseExActionList
// (aOwner) gives it back.
TExActionList *AcquireDragObjectSource(const void *aOwner, const TDetectDragObjEvent &aOnDetect);
