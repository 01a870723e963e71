#pragma once
// The embedded browser on Qt WebEngine. The engine lives in a module of its own
// (platform/web/engine, libkyt-web-engine.so beside the program), loaded on the first call
// of the maker; everything else sees TWebBrowser (platform/ui/WebBrowser.h) and gets this
// maker from the program.
//
// Run as root, the engine refuses to start with its sandbox on; whoever runs the program as
// root (the scripts, the tests) sets QTWEBENGINE_DISABLE_SANDBOX=1 in its environment. The
// program never turns the sandbox off by itself.
#include "platform/ui/WebBrowser.h"

#include <QString>

// nullptr when the engine's module cannot be loaded. The module is loaded by the first
// call, which also gives the reason when it could not be (aLoadError, empty on success).
TWebBrowser *MakeQtWebBrowser(QWidget *aParent, TWebBrowserHost *aHost, QString *aLoadError = nullptr);

// Where the module is looked for: beside the program first, then where the build put it.
QStringList WebEngineModulePlaces();
