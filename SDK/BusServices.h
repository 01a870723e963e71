#pragma once
// The application message bus of one run: made by the first subscriber (AcquireKYTHandler),
// freed at the last release, and with this set whatever its count (its subscribers are then
// detached). KYTHandler, PostKYTMessage and the others read the installed set; with none,
// there is no bus (a post or a send goes nowhere) and subscribing raises. The program's
// application object holds one that ends after every subscriber; a test program gets one for
// its whole run.
#include "platform/Services.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <memory>

class TKYTHandler;

class TBusServices : public TServiceSet<TBusServices>
{
public:
    static constexpr const char *kName = "bus services";
    TBusServices();
    ~TBusServices();

    // The bus; used in the main thread only.
    std::unique_ptr<TKYTHandler> Bus;
    // The bus's window, what other threads read: a handle that outlived its window is simply
    // refused by PostMessage and SendMessage, so a post racing with the bus being freed is
    // harmless.
    std::atomic<HWND> Window{0};

    // Frees the bus whatever its count (its subscribers are detached); one delivering now
    // goes when the delivery has unwound.
    void FreeBus() noexcept;
};
