#pragma once
// Whether this machine has a network connection to the outside at all: an interface other
// than loopback that is up and running and has an address. It says nothing about whether a
// given server is reachable; the server connection uses it to wait for the network to come
// back before it tries again.
#include <functional>

enum TInternetState { isUnknown, isConnected, isNotConnected };

TInternetState InternetGetConnectedState();
// Replaces the answer (tests); an empty function restores the system's.
void SetInternetStateOverride(std::function<TInternetState()> aAnswer);
