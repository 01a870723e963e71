/*
 * Checks the parsing of dotted IPv4 addresses, the subnet comparison built on it, and the decision
 * whether a subnet is local to this machine. The interface tests feed an invented list through
 * SetInterfaceSource, so their results do not depend on the network of the machine that runs them.
 * That source is shared by the whole process and has to be cleared after each test. The last test
 * alone asks the real system.
 */
#include "SDK/LocalSubnets.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalSubnetsTest, IPv4Texts)
{
    struct TCase
    {
        const char *Text;
        bool Valid;
        Cardinal Value;
    };
    const TCase cases[] = {
        {"192.168.1.10", true, 0xC0A8010A},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"010.001.000.9", true, 0x0A010009}, // leading zeros are decimal
        {"1.2.3.4.", true, 0x01020304},      // one trailing dot after four parts
        {"1.2.3.4..9", true, 0x01020304},    // the scan stops at the empty part
        {"192.168.1", false, 0},
        {"1.2.3.4.5", false, 0},
        {"256.1.1.1", false, 0},
        {"1.2.3.1000", false, 0},
        {"a.b.c.d", false, 0},
        {"1.2.3.4x", false, 0},
        {"1..2.3.4", false, 0},
        {"-1.2.3.4", false, 0},
        {" 1.2.3.4", false, 0},
        {"24", false, 0},
        {"", false, 0},
    };
    for (const TCase &c : cases) {
        const QString text = QString::fromLatin1(c.Text);
        EXPECT_EQ(IsValidIPv4(text), c.Valid) << c.Text;
        // A non-zero start value proves that a failed parse writes 0 instead of leaving the
        // variable alone.
        Cardinal v = 123;
        EXPECT_EQ(ParseIPv4(text, v), c.Valid) << c.Text;
        EXPECT_EQ(v, c.Value) << c.Text;
    }
}

TEST(LocalSubnetsTest, AddressInSubnet)
{
    Cardinal net, mask;
    ASSERT_TRUE(ParseIPv4(QStringLiteral("10.8.0.0"), net));
    ASSERT_TRUE(ParseIPv4(QStringLiteral("255.255.0.0"), mask));
    struct TCase
    {
        const char *Address;
        bool In;
    };
    const TCase cases[] = {{"10.8.0.0", true}, {"10.8.255.255", true}, {"10.8.3.7", true}, {"10.9.0.0", false}, {"10.7.255.255", false}};
    for (const TCase &c : cases) {
        Cardinal a;
        ASSERT_TRUE(ParseIPv4(QString::fromLatin1(c.Address), a));
        EXPECT_EQ(IsAddressInSubnet(net, mask, a), c.In) << c.Address;
    }
    // The network part of the net counts, not its host bits.
    ASSERT_TRUE(ParseIPv4(QStringLiteral("10.8.77.1"), net));
    EXPECT_TRUE(IsAddressInSubnet(net, mask, 0x0A080001));
    // A zero mask reduces both sides to 0, so every address matches.
    EXPECT_TRUE(IsAddressInSubnet(0, 0, 0xDEADBEEF));
}

class InterfacesTest : public ::testing::Test
{
protected:
    // The source outlives the test object, so without this the next test would still see the
    // invented interfaces.
    void TearDown() override { SetInterfaceSource(nullptr); }
    void Use(std::vector<TInterfaceEntry> aEntries, TInterfaceQueryResult aResult = iqOk)
    {
        // The entries and the result are captured by value because the source is called after Use
        // has returned. Entries are delivered even with a failure result, so a caller that ignored
        // the result would be caught.
        SetInterfaceSource([aEntries, aResult](std::vector<TInterfaceEntry> &aOut) {
            aOut = aEntries;
            return aResult;
        });
    }
};

TInterfaceEntry Entry(const char *aAddress, Cardinal aFlags, const char *aMask = "255.255.255.0")
{
    TInterfaceEntry e;
    e.Address = QString::fromLatin1(aAddress);
    e.Netmask = QString::fromLatin1(aMask);
    e.Flags = aFlags;
    return e;
}

TEST_F(InterfacesTest, UpInterfacesDecide)
{
    Use({Entry("127.0.0.1", IFF_UP_FLAG | IFF_LOOPBACK_FLAG, "255.0.0.0"), Entry("192.168.1.37", IFF_UP_FLAG | IFF_BROADCAST_FLAG)});
    bool has = false;
    EXPECT_TRUE(IsInLocalSubnet(QStringLiteral("192.168.1.0/255.255.255.0"), has));
    // The output tells whether any interfaces were listed, not whether the subnet matched. It
    // therefore stays true for the foreign subnet below and even when the only interface is down.
    EXPECT_TRUE(has);
    EXPECT_FALSE(IsInLocalSubnet(QStringLiteral("192.168.1.0/24"), has)); // the mask is not dotted
    EXPECT_FALSE(IsInLocalSubnet(QStringLiteral("10.8.0.0/255.255.0.0"), has));
    EXPECT_TRUE(has);
    EXPECT_FALSE(IsInLocalSubnet(QStringLiteral("garbage"), has));

    Use({Entry("192.168.1.37", IFF_BROADCAST_FLAG)}); // down
    EXPECT_FALSE(IsInLocalSubnet(QStringLiteral("192.168.1.0/255.255.255.0"), has));
    EXPECT_TRUE(has);

    Use({});
    EXPECT_FALSE(IsInLocalSubnet(QStringLiteral("192.168.1.0/255.255.255.0"), has));
    // An empty list resets the output, which was still true from the call before.
    EXPECT_FALSE(has);
}

TEST_F(InterfacesTest, ListingAndFailures)
{
    // The listing numbers the interfaces from 0 in the order given and includes the one that is
    // down, which simply lacks <up>. Lines are joined by a line feed, with none after the last.
    Use({Entry("127.0.0.1", IFF_UP_FLAG | IFF_LOOPBACK_FLAG, "255.0.0.0"),
         Entry("192.168.1.37", IFF_UP_FLAG | IFF_BROADCAST_FLAG | IFF_MULTICAST_FLAG), Entry("10.8.0.6", IFF_POINTTOPOINT_FLAG)});
    QString text;
    GetAvailableAdaptersInfo(text);
    EXPECT_EQ(text, QStringLiteral("adapter_0: ip=127.0.0.1 mask=255.0.0.0 info=<up><loopback>\n"
                                   "adapter_1: ip=192.168.1.37 mask=255.255.255.0 info=<up><broadcast><multicast>\n"
                                   "adapter_2: ip=10.8.0.6 mask=255.255.255.0 info=<pointtopoint>"));

    struct TCase
    {
        TInterfaceQueryResult Result;
        const char *Text;
    };
    const TCase failures[] = {{iqNoSocket, "GetAvailableAdaptersInfo: can't open socket"},
                              {iqNoProcedure, "GetAvailableAdaptersInfo: no procedure to get adapters info"},
                              {iqFailed, "GetAvailableAdaptersInfo: couldn't get interfaces"}};
    for (const TCase &c : failures) {
        // The entry is up and would match the subnet, so only the result code can produce the
        // refusal. Starting with true likewise shows that a failure clears the output.
        Use({Entry("192.168.1.37", IFF_UP_FLAG)}, c.Result);
        GetAvailableAdaptersInfo(text);
        EXPECT_EQ(text, QString::fromLatin1(c.Text));
        bool has = true;
        EXPECT_FALSE(IsInLocalSubnet(QStringLiteral("192.168.1.0/255.255.255.0"), has));
        EXPECT_FALSE(has);
    }

    // Fourteen interfaces do not fit the query.
    std::vector<TInterfaceEntry> many(14, Entry("192.168.1.37", IFF_UP_FLAG));
    Use(many);
    bool has = true;
    EXPECT_FALSE(IsInLocalSubnet(QStringLiteral("192.168.1.0/255.255.255.0"), has));
    EXPECT_FALSE(has);
    GetAvailableAdaptersInfo(text);
    EXPECT_EQ(text, QStringLiteral("GetAvailableAdaptersInfo: couldn't get interfaces"));
    // Thirteen entries still fit, which pins the limit exactly between 13 and 14.
    many.pop_back();
    Use(many);
    EXPECT_TRUE(IsInLocalSubnet(QStringLiteral("192.168.1.0/255.255.255.0"), has));
}

TEST_F(InterfacesTest, SystemListHasLoopback)
{
    std::vector<TInterfaceEntry> entries;
    ASSERT_EQ(QuerySystemInterfaces(entries), iqOk);
    bool loopback = false;
    for (const TInterfaceEntry &e : entries)
        loopback = loopback || ((e.Flags & IFF_LOOPBACK_FLAG) && e.Address == QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(loopback);
}

} // namespace
