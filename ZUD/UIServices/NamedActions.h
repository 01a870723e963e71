#pragma once
// The set-up every provider of named actions shares: one call takes the shared action list
// for the provider, registers its names and has its handler asked about actions.
#include "ZUD/UIServices/ExActionList.h"

#include <initializer_list>
#include <span>

// The shared list for a provider of named actions: acquired for aOwner, with aNames
// registered (not updated yet) and aOnDetect asked about actions from now on;
// ReleaseExActionList(aOwner) gives all of it back.
TExActionList *AcquireNamedActions(const void *aOwner, std::span<const char *const> aNames, const TDetectActionEvent &aOnDetect);
TExActionList *AcquireNamedActions(const void *aOwner, std::initializer_list<const char *> aNames,
                                   const TDetectActionEvent &aOnDetect);
