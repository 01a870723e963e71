#pragma once
// The computer's IPv4 interfaces and whether one of them that is up lies in a given
// network ("10.8.0.0/255.255.0.0"), to choose between reaching shared folders directly and
// through the VPN; and a listing of the interfaces for the log. Addresses and masks are
// 32-bit numbers in host byte order. Nothing here raises.
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <vector>

// Interface flag bits.
constexpr Cardinal IFF_UP_FLAG = 1;
constexpr Cardinal IFF_BROADCAST_FLAG = 2;
constexpr Cardinal IFF_LOOPBACK_FLAG = 4;
constexpr Cardinal IFF_POINTTOPOINT_FLAG = 8;
constexpr Cardinal IFF_MULTICAST_FLAG = 16;

// At most this many interfaces fit the list query's buffer; more make the query fail.
constexpr int kMaxInterfaceEntries = 13;

struct TInterfaceEntry
{
    Cardinal Flags = 0;
    QString Address;
    QString Broadcast;
    QString Netmask;
};

enum TInterfaceQueryResult { iqOk, iqNoSocket, iqNoProcedure, iqFailed };

// Where the interface list comes from: the system's by default; tests give their own.
using TInterfaceSource = std::function<TInterfaceQueryResult(std::vector<TInterfaceEntry> &aEntries)>;
void SetInterfaceSource(TInterfaceSource aSource);
// The system's IPv4 interfaces.
TInterfaceQueryResult QuerySystemInterfaces(std::vector<TInterfaceEntry> &aEntries);

bool IsValidIPv4(const QString &aText);
bool ParseIPv4(const QString &aText, Cardinal &aValue);
bool IsAddressInSubnet(Cardinal aNet, Cardinal aMask, Cardinal aAddress);
bool IsLocalAddressInSubnet(Cardinal aNet, Cardinal aMask, bool &aHasInterfaces);
bool IsInLocalSubnet(const QString &aNetAndMask, bool &aHasInterfaces);
void GetAvailableAdaptersInfo(QString &aText);
