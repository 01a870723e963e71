#pragma once
// The embedded browser on Qt WebEngine. Only this library includes the engine's headers;
// everything else sees TWebBrowser (platform/ui/WebBrowser.h) and gets this maker from the
// program.
//
// Run as root, the engine refuses to start with its sandbox on; whoever runs the program as
// root (the scripts, the tests) sets QTWEBENGINE_DISABLE_SANDBOX=1 in its environment. The
// program never turns the sandbox off by itself.
#include "platform/ui/WebBrowser.h"

// The pages' user agent.
extern const char *const kWebUserAgent;

TWebBrowser *MakeQtWebBrowser(QWidget *aParent, TWebBrowserHost *aHost);
