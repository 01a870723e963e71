/*
 * Decides whether an IPv4 address of this computer lies in a given network, and lists the
 * interfaces as text. A replaceable source fills a list of entries whose addresses are dotted
 * text; the subnet test parses them back into numbers and compares them as a range. The source is
 * one process-wide object used without a lock, so set it before other threads start to query.
 */
#include "SDK/LocalSubnets.h"

#include "SDK/Log.h"
#include "platform/SysUtils.h"

#include <QStringList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

const Cardinal kAllOnes = 0xFFFFFFFFu;

// Returned by reference so that SetInterfaceSource can assign to the same object that the queries
// call.
TInterfaceSource &Source()
{
    static TInterfaceSource source = QuerySystemInterfaces; // static: test hook
    return source;
}

QString AddressText(const sockaddr *aAddr)
{
    if (!aAddr || aAddr->sa_family != AF_INET)
        return QStringLiteral("0.0.0.0");
    char buf[INET_ADDRSTRLEN] = {};
    const auto *in = reinterpret_cast<const sockaddr_in *>(aAddr);
    inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// One dotted part: decimal digits only, 0..255 (leading zeros allowed).
bool ReadOctet(const QString &aPart, Cardinal &aValue)
{
    // At most three digits keeps the sum below 1000, so it can't overflow before the 255 check;
    // "007" reads as 7.
    if (aPart.isEmpty() || aPart.size() > 3)
        return false;
    Cardinal v = 0;
    for (QChar ch : aPart) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
        v = v * 10 + static_cast<Cardinal>(ch.unicode() - '0');
    }
    if (v > 255)
        return false;
    aValue = v;
    return true;
}

// The four numbers before the first empty part; false unless there are exactly four.
bool SplitIPv4(const QString &aText, Cardinal aParts[4])
{
    const QStringList parts = aText.split(QLatin1Char('.'));
    int n = 0;
    for (const QString &part : parts) {
        // An empty part ends the scan: "10.8.0.1." passes with four numbers, "10..0.1" stops at
        // one and fails.
        if (part.isEmpty())
            break;
        // Checked before the write below, as a fifth number would land outside aParts.
        if (n == 4)
            return false;
        if (!ReadOctet(part, aParts[n]))
            return false;
        ++n;
    }
    return n == 4;
}

} // namespace

void SetInterfaceSource(TInterfaceSource aSource)
{
    // An empty function restores the system query; calling an empty std::function would throw.
    Source() = aSource ? std::move(aSource) : TInterfaceSource(QuerySystemInterfaces);
}

TInterfaceQueryResult QuerySystemInterfaces(std::vector<TInterfaceEntry> &aEntries)
{
    aEntries.clear();
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return iqFailed;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // getifaddrs gives one item per address, so an interface with two IPv4 addresses yields
        // two entries; ifa_addr may be null.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        TInterfaceEntry e;
        // Flags are translated bit by bit because the header's values differ from the system's:
        // loopback is 8 on Linux but 4 here.
        if (i->ifa_flags & IFF_UP)
            e.Flags |= IFF_UP_FLAG;
        if (i->ifa_flags & IFF_BROADCAST)
            e.Flags |= IFF_BROADCAST_FLAG;
        if (i->ifa_flags & IFF_LOOPBACK)
            e.Flags |= IFF_LOOPBACK_FLAG;
        if (i->ifa_flags & IFF_POINTOPOINT)
            e.Flags |= IFF_POINTTOPOINT_FLAG;
        if (i->ifa_flags & IFF_MULTICAST)
            e.Flags |= IFF_MULTICAST_FLAG;
        e.Address = AddressText(i->ifa_addr);
        e.Netmask = AddressText(i->ifa_netmask);
        // The broadcast address shares its storage with the point-to-point peer address, so it is
        // read only when the broadcast flag is set.
        e.Broadcast = AddressText((i->ifa_flags & IFF_BROADCAST) ? i->ifa_broadaddr : nullptr);
        aEntries.push_back(e);
    }
    freeifaddrs(list);
    return iqOk;
}

bool IsValidIPv4(const QString &aText)
{
    Cardinal parts[4];
    return SplitIPv4(aText, parts);
}

bool ParseIPv4(const QString &aText, Cardinal &aValue)
{
    Cardinal p[4];
    if (!SplitIPv4(aText, p)) {
        aValue = 0;
        return false;
    }
    aValue = (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    return true;
}

bool IsAddressInSubnet(Cardinal aNet, Cardinal aMask, Cardinal aAddress)
{
    const Cardinal low = aNet & aMask;
    const Cardinal high = (aMask ^ kAllOnes) | low;
    return low <= aAddress && aAddress <= high;
}

namespace {

// The list as the query gives it; more entries than the buffer holds fail the query.
TInterfaceQueryResult QueryInterfaces(std::vector<TInterfaceEntry> &aEntries)
{
    TInterfaceQueryResult r = Source()(aEntries);
    // 13 entries pass, 14 turn a good result into iqFailed.
    if (r == iqOk && static_cast<int>(aEntries.size()) > kMaxInterfaceEntries)
        r = iqFailed;
    return r;
}

} // namespace

bool IsLocalAddressInSubnet(Cardinal aNet, Cardinal aMask, bool &aHasInterfaces)
{
    aHasInterfaces = false;
    try {
        std::vector<TInterfaceEntry> entries;
        if (QueryInterfaces(entries) != iqOk)
            return false;
        // Counts interfaces that are down too, so it can be true although none is tested below.
        aHasInterfaces = !entries.empty();
        for (const TInterfaceEntry &e : entries) {
            if (!(e.Flags & IFF_UP_FLAG))
                continue;
            Cardinal address = 0;
            if (ParseIPv4(e.Address, address) && IsAddressInSubnet(aNet, aMask, address))
                return true;
        }
    } catch (...) {
        LogException(QStringLiteral("IsLocalAddressInSubnet"), std::current_exception());
    }
    return false;
}

bool IsInLocalSubnet(const QString &aNetAndMask, bool &aHasInterfaces)
{
    aHasInterfaces = false;
    const qsizetype slash = aNetAndMask.indexOf(QLatin1Char('/'));
    const QString net = slash < 0 ? aNetAndMask : aNetAndMask.left(slash);
    const QString mask = slash < 0 ? QString() : aNetAndMask.mid(slash + 1);
    Cardinal n = 0, m = 0;
    if (!ParseIPv4(net, n) || !ParseIPv4(mask, m))
        return false;
    return IsLocalAddressInSubnet(n, m, aHasInterfaces);
}

void GetAvailableAdaptersInfo(QString &aText)
{
    try {
        std::vector<TInterfaceEntry> entries;
        // Failures are reported in aText itself, as there is no return value; an empty list gives
        // an empty text.
        switch (QueryInterfaces(entries)) {
        case iqNoSocket: aText = QStringLiteral("GetAvailableAdaptersInfo: can't open socket"); return;
        case iqNoProcedure: aText = QStringLiteral("GetAvailableAdaptersInfo: no procedure to get adapters info"); return;
        case iqFailed: aText = QStringLiteral("GetAvailableAdaptersInfo: couldn't get interfaces"); return;
        case iqOk: break;
        }
        QStringList lines;
        for (size_t i = 0; i < entries.size(); ++i) {
            const TInterfaceEntry &e = entries[i];
            QString info;
            if (e.Flags & IFF_UP_FLAG)
                info += QStringLiteral("<up>");
            if (e.Flags & IFF_BROADCAST_FLAG)
                info += QStringLiteral("<broadcast>");
            if (e.Flags & IFF_LOOPBACK_FLAG)
                info += QStringLiteral("<loopback>");
            if (e.Flags & IFF_POINTTOPOINT_FLAG)
                info += QStringLiteral("<pointtopoint>");
            if (e.Flags & IFF_MULTICAST_FLAG)
                info += QStringLiteral("<multicast>");
            // The three texts go in with one arg call, so a "%" sequence inside one of them is not
            // taken for a placeholder.
            lines << QStringLiteral("adapter_%1: ip=%2 mask=%3 info=%4").arg(i).arg(e.Address, e.Netmask, info);
        }
        aText = lines.join(QLatin1Char('\n'));
    } catch (const std::exception &e) {
        aText = QStringLiteral("GetAvailableAdaptersInfo: exception =\"%1\"").arg(QString::fromUtf8(e.what()));
    }
}
