#pragma once
// What a later start of the program hands to the running one, and how the running one
// reads it: the name of the single-instance link, the message and its answers.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The name of the link a start of the program on a data folder opens or creates: one
// instance per user (the link sits in his own runtime folder) and data folder.
QString InstanceLinkName(const QString &aDataFolder);

// WM_COPYDATA with this wParam carries a later start's command line; the running instance
// answers with the same number.
constexpr WPARAM kHandOffCopyData = 1139;
// The installer asks the running program to close for a reinstall: answered 10 when the
// program then ends, 20 when a form refused to close.
constexpr UINT WM_NOTIFY_CLOSE_APP_FOR_REINSTALL = WM_USER + 150;
constexpr LRESULT kReinstallClosing = 10;
constexpr LRESULT kReinstallRefused = 20;
// Sends the online status again when online (posted to the main form by itself).
constexpr UINT WM_RESEND_ONLINE_STATUS = WM_USER + 11;

// Every parameter followed by one blank (so a non-empty text ends with a blank); no
// parameters give an empty text. Blanks inside or at the end of a parameter are kept.
QString MakeHandOffText(const QStringList &aParams);
// The text in UTF-16 with its terminating zero: (length + 1) x 2 bytes.
QByteArray HandOffData(const QString &aText);
// The text a WM_COPYDATA carries: up to its terminating zero, never beyond cbData bytes
// (an odd last byte is dropped).
QString HandOffTextFromCopyData(const TCopyDataStruct &aData);
// A command line of one of the browser runtime's own sub-processes (case-sensitive).
bool IsBrowserSubprocessCmdLine(const QString &aText);
