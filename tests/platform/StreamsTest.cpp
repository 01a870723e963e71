#include "platform/Streams.h"

#include <gtest/gtest.h>

TEST(Streams, MemoryStreamReadWriteSeekAndGrowth)
{
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Position(), 6);
    s.SetPosition(2);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 4); // only what is there
    EXPECT_EQ(QByteArray(buf, 4), QByteArray("cdef"));
    EXPECT_EQ(s.Read(buf, 1), 0);
    EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);

    // Writing after a seek past the end leaves zeros in the gap.
    s.Seek(2, TSeekOrigin::soEnd);
    s.WriteBuffer("Z", 1);
    EXPECT_EQ(s.Bytes(), QByteArray("abcdef\0\0Z", 9));

    s.SetSize(3);
    EXPECT_EQ(s.Bytes(), QByteArray("abc"));
    EXPECT_EQ(s.Position(), 3);

    TMemoryStream copy;
    EXPECT_EQ(copy.CopyFrom(s, 0), 3); // 0 copies the whole source from its start
    EXPECT_EQ(copy.Bytes(), QByteArray("abc"));
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
}
