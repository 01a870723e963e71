#pragma once
// The embedded browser on Qt WebEngine, as a module of its own (libkyt-web-engine.so beside
// the program) that the program loads when it shows its first page: the engine's libraries
// and the drawing context it shares with the windows (made by the loader) then cost
// nothing at start-up. Only this module includes the engine's headers; it shares nothing
// with the program but the interfaces of platform/ui/WebBrowser.h, which have no code of
// their own.
#include "platform/ui/WebBrowser.h"

#define KYT_WEB_ENGINE_EXPORT __attribute__((visibility("default")))

// The module's one entry point, looked up by name.
extern "C" KYT_WEB_ENGINE_EXPORT TWebBrowser *KytMakeWebBrowser(QWidget *aParent, TWebBrowserHost *aHost);
