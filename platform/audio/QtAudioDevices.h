#pragma once
// The desktop's sound devices through Qt Multimedia. Only the program links this library and
// fills the audio set with it; everything else works over TAudioDevices.
#include "platform/AudioDevices.h"

#include <memory>

std::unique_ptr<TAudioDevices> MakeQtAudioDevices();
