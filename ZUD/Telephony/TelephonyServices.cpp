/*
 * Builds and destroys the set where its unique_ptr members' types are complete.
 */
#include "ZUD/Telephony/TelephonyServices.h"

#include "ZUD/Telephony/FormRedirectDlg.h"
#include "ZUD/Telephony/PhoneWidgets.h"

TTelephonyServices::TTelephonyServices() = default;

TTelephonyServices::~TTelephonyServices() = default;
