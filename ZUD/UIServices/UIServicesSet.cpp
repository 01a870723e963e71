#include "ZUD/UIServices/UIServicesSet.h"

#include "ZUD/UIServices/ExActionList.h"

TUIServicesSet::TUIServicesSet() = default;
TUIServicesSet::~TUIServicesSet() = default;
