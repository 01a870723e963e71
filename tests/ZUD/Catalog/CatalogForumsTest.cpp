/*
 * Follows forum elements through their unread counters, permission, tags and group. Counter
 * changes are posted as messages, so a test must pump the queue before it counts them.
 */
#include "tests/ZUD/Catalog/DirectoryFixture.h"

#include "ZUD/Catalog/UnitCatalogForums.h"

namespace {

using kyttest::DirectoryFixture;

TEST_F(DirectoryFixture, ForumCountersPostOneNoticePerChange)
{
    auto *f = dynamic_cast<TForumElement *>(Stored(9, 1, QStringLiteral("board"), QStringLiteral("<msg_type>1290</msg_type>")));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->MsgType(), 1290);
    f->SetCountOfImpNew(5);
    // The important count may not exceed the total, so the 5 drops to 2. Setting it to 2
    // afterwards changes nothing and posts nothing, which leaves two notices for three calls.
    f->SetCountOfNew(2);
    EXPECT_EQ(f->CountOfNew(), 2);
    EXPECT_EQ(f->CountOfImpNew(), 2);
    f->SetCountOfImpNew(2);
    kyttest::Pump(20);
    EXPECT_EQ(Count(RM_IMAGE_CHANGED), 2);
    EXPECT_TRUE(dynamic_cast<TCatalogForums *>(FClient->GetCatalogByID(9))->HasUnreadNotices());
}

TEST_F(DirectoryFixture, ForumPermissionAndTags)
{
    auto *f = dynamic_cast<TForumElement *>(
        Stored(9, 1, QStringLiteral("board"), QStringLiteral("<hide_in_terminal>  </hide_in_terminal><important> </important><descr>О нас</descr>")));
    ASSERT_NE(f, nullptr);
    // Blanks alone do not hide a forum, yet they are enough to make it important.
    EXPECT_FALSE(f->HideInTerminal());
    EXPECT_TRUE(f->CanBeeImportant());
    EXPECT_EQ(f->Destription(), QStringLiteral("О нас"));
    EXPECT_EQ(f->GetExViewNameByType(3), QStringLiteral("Форум"));
    EXPECT_EQ(f->GetExViewNameByType(1), QStringLiteral("board"));
    // Without permission the forum counts as deleted but stays visible by its states.
    f->SetIsPermited(false);
    EXPECT_TRUE(f->IsDeleted());
    EXPECT_TRUE(f->IsVisibleByStates());
}

TEST_F(DirectoryFixture, ForumGroupIsItsFirstParent)
{
    TBaseElement *g7 = Stored(9, 7, QStringLiteral("g7"), QString());
    TBaseElement *g8 = Stored(9, 8, QStringLiteral("g8"), QString());
    auto *f = dynamic_cast<TForumElement *>(Stored(9, 1, QStringLiteral("board"), QStringLiteral("<gr_id>7</gr_id>")));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FirstParent(), g7);
    // A new group replaces the old one, and 0 removes the link from both ends.
    f->SetGrID(8);
    ASSERT_EQ(f->ParentsCount(), 1);
    EXPECT_EQ(f->FirstParent(), g8);
    f->SetGrID(0);
    EXPECT_EQ(f->ParentsCount(), 0);
    EXPECT_EQ(g8->CountChilds(), 0);
}

} // namespace
