#include "tests/ZUD/Catalog/DirectoryFixture.h"

#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/CatalogRcv.h"

#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"

namespace {

using kyttest::DirectoryFixture;

class UsersFixture : public DirectoryFixture
{
protected:
    TCatalogUsers *Users() { return dynamic_cast<TCatalogUsers *>(FClient->EnsureExsistCatalog(2)); }
    TUserElement *User(Integer aID, const QString &aName, const QString &aContent, int aState = 0)
    {
        return dynamic_cast<TUserElement *>(Stored(2, aID, aName, aContent, aState));
    }
};

TEST_F(UsersFixture, NamePartsComeFromTheirTagsOrFromTheSplitName)
{
    const struct {
        const char *Content;
        const char *Family, *First, *Patronymic;
    } cases[] = {
        {"<name>Иванов Иван Иванович</name>", "Иванов", "Иван", "Иванович"},
        {"<name>Иванов</name>", "Иванов", "", ""},
        {"<name>Иванов  Иван Иванович Младший</name>", "Иванов", "Иван", "Иванович Младший"},
        {"<lastname>Петров</lastname><name>Иванов Иван</name>", "Петров", "", ""},
    };
    for (const auto &c : cases) {
        TUserElement *u = User(5, QStringLiteral("u"), QString::fromUtf8(c.Content));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->FamilyName(), QString::fromUtf8(c.Family)) << c.Content;
        EXPECT_EQ(u->FirstName(), QString::fromUtf8(c.First)) << c.Content;
        EXPECT_EQ(u->Patronymic(), QString::fromUtf8(c.Patronymic)) << c.Content;
    }
}

// The mail, the position, the patronymic and the nick follow the content: each new content
// replaces what the one before named.
TEST_F(UsersFixture, MailPositionAndNickReadFromTheLastContent)
{
    const struct {
        const char16_t *Content;
        const char16_t *Mail, *Position, *Patronymic, *Nick;
    } cases[] = {
        {u"<lastname>Ёжиков</lastname><patronymic>Петрович</patronymic><alias>ёж</alias><user_email>e@x.ru</user_email>"
         u"<user_position>Инженер</user_position>",
         u"e@x.ru", u"Инженер", u"Петрович", u"ёж"},
        {u"<name>Иванов Иван Иванович</name><user_email>😀@x.ru</user_email>", u"😀@x.ru", u"", u"Иванович", u"u"},
        {u"<post>x</post>", u"", u"", u"", u"u"},
    };
    for (const auto &c : cases) {
        const QString content = QString::fromUtf16(c.Content);
        TUserElement *u = User(5, QStringLiteral("u"), content);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->EMail(), QString::fromUtf16(c.Mail)) << content.toStdString();
        EXPECT_EQ(u->TraderPosition(), QString::fromUtf16(c.Position)) << content.toStdString();
        EXPECT_EQ(u->Patronymic(), QString::fromUtf16(c.Patronymic)) << content.toStdString();
        EXPECT_EQ(u->TraderNick(), QString::fromUtf16(c.Nick)) << content.toStdString();
    }
}

// A user keeps no copy of his avatar's address: it is read back from the content he keeps,
// whatever comes before it (multi-byte letters, a surrogate pair, which takes the copy).
// Each case parses over the previous one, so texts and avatars of the one before must go.
TEST_F(UsersFixture, AvatarAndTextsReadBackFromTheLastContent)
{
    const struct {
        const char16_t *Content;
        const char16_t *Avatar, *Family;
    } cases[] = {
        {u"<avatar80>/img/1.jpg</avatar80>", u"/img/1.jpg", u""},
        {u"<lastname>Ёжиков</lastname><avatar48>/a</avatar48><avatar_original>/я/2.png</avatar_original>", u"/я/2.png", u"Ёжиков"},
        {u"<name>\U0001F600 Ан</name><avatar_mini>a</avatar_mini><avatar_full>/\U0001F600/3</avatar_full>", u"/\U0001F600/3", u"\U0001F600"},
        {u"<post>x</post>", u"", u""},
        {u"<avatar140></avatar140><avatar200>Ω</avatar200>", u"Ω", u""},
    };
    for (const auto &c : cases) {
        const QString content = QString::fromUtf16(c.Content);
        TUserElement *u = User(5, QStringLiteral("u"), content);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->AvatarUrl(), QString::fromUtf16(c.Avatar)) << content.toStdString();
        EXPECT_EQ(u->FamilyName(), QString::fromUtf16(c.Family)) << content.toStdString();
        EXPECT_EQ(u->Content(), content);
    }
}

// Users keep their contents with the tags the catalogue's table knows as marks: every
// content reads back as it was given, and one user's new content leaves the others' alone.
TEST_F(UsersFixture, ContentsKeptWithSharedTagsReadBackAsGiven)
{
    QString manyTags, longTag = QStringLiteral("<") + QString(70, QLatin1Char('x')) + QStringLiteral(">v");
    for (int i = 0; i < 300; ++i)
        manyTags += QStringLiteral("<t%1>%1</t%1>").arg(i);
    const QString cases[] = {
        QStringLiteral("<edit ><lastname>Ким</lastname><f right=\"10\"><cellular>+7 916</cellular></f></edit>"),
        QStringLiteral("<edit><lastname>Ли</lastname></edit>"),
        QStringLiteral("a<b<c>>d</c> < > <"),
        QStringLiteral("<avatar80>/x<b>y</b>z</avatar80><b>"),
        QString::fromUtf16(u"<name>\U0001F600 Ан</name>") + QChar(0x00FE) + QChar(0x00FF),
        longTag,
        manyTags,
        QString(),
    };
    TUserElement *other = User(9, QStringLiteral("o"), cases[0]);
    ASSERT_NE(other, nullptr);
    for (const QString &content : cases) {
        TUserElement *u = User(5, QStringLiteral("u"), content);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->Content(), content);
        EXPECT_EQ(other->Content(), cases[0]);
    }
    EXPECT_EQ(User(5, QStringLiteral("u"), cases[3])->AvatarUrl(), QStringLiteral("/x<b>y</b>z"));
    EXPECT_EQ(Users()->ContentTags().Count(), TContentTagTable::kMaxTags);
}

// A user keeps his names and position as the catalogue's shared texts and reads his mail
// and nick from the content he keeps: the content leaves the shared texts' values to them
// (two bytes each), holds the mail and nick once, and still reads back as given, also where
// a value is not what the text holds (a split name, a second tag of the same name, an avatar).
TEST_F(UsersFixture, TheKeptContentHoldsTheUsersTextsOnce)
{
    const QString texts = QString::fromUtf16(u"<lastname>Константинопольская</lastname><firstname>Александра</firstname>"
                                             u"<patronymic>Владимировна</patronymic><alias>alexandra.k</alias>"
                                             u"<user_email>alexandra.konstantinopolskaya@firm.ru</user_email>"
                                             u"<user_position>Менеджер по продажам</user_position>");
    TUserElement *u = User(5, QStringLiteral("u"), texts);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Content(), texts);
    EXPECT_LE(u->KeptContentSize(), 12u * 2 + 4 * 2 + QByteArray("alexandra.k").size() +
                                        QByteArray("alexandra.konstantinopolskaya@firm.ru").size());
    EXPECT_EQ(u->TraderNick(), QStringLiteral("alexandra.k"));
    EXPECT_EQ(u->EMail(), QStringLiteral("alexandra.konstantinopolskaya@firm.ru"));
    EXPECT_EQ(u->FamilyName(), QString::fromUtf16(u"Константинопольская"));
    const QString cases[] = {
        QStringLiteral("<name>Иванов Иван</name><lastname></lastname>"),
        QString::fromUtf16(u"<lastname>Ким</lastname><lastname>Ли</lastname><alias>Ким</alias>"),
        QString::fromUtf16(u"<alias>ab<b>c</b></alias><user_email>m\U0001F600@x</user_email><alias>x</alias>"),
        QString::fromUtf16(u"<avatar80>/a/Ким</avatar80><lastname>Кимова</lastname><avatar140>/b</avatar140>"),
        QString::fromUtf16(u"<lastname>Кимова</lastname><avatar80>/a/Кимова</avatar80><firstname>Ая</firstname>"),
        QString::fromUtf16(u"<user_position>Юрист</user_position><user_position>Юрист</user_position>"),
        QString::fromUtf16(u"<lastname>Ким\U0001F600</lastname><firstname>Ая</firstname><user_position>a<b</user_position>"),
    };
    for (const QString &content : cases) {
        TUserElement *other = User(6, QStringLiteral("o"), content);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->Content(), content);
        EXPECT_EQ(u->Content(), texts);
    }
    EXPECT_EQ(User(6, QStringLiteral("o"), cases[3])->AvatarUrl(), QString::fromUtf16(u"/a/Ким"));
    EXPECT_EQ(User(6, QStringLiteral("o"), cases[4])->AvatarUrl(), QString::fromUtf16(u"/a/Кимова"));
    EXPECT_EQ(User(6, QStringLiteral("o"), cases[4])->FirstName(), QString::fromUtf16(u"Ая"));
    // A name with a letter past U+FFFF is kept once too: the content holds no second copy of it.
    TUserElement *wide = User(6, QStringLiteral("o"), cases[6]);
    EXPECT_EQ(wide->FamilyName(), QString::fromUtf16(u"Ким\U0001F600"));
    // Six tags and the three values the person keeps as texts, two bytes each.
    EXPECT_EQ(wide->KeptContentSize(), 6u * 2 + 3 * 2);
}

// The nick and the mail read back as the content names them wherever the kept content
// holds them, and also where it cannot (a tag inside the value, a lone surrogate, a place
// past 64 KiB); each content replaces what the one before named.
TEST_F(UsersFixture, NickAndMailReadBackAsTheContentNamesThem)
{
    const QString far = QStringLiteral("<post>") + QString(70000, QLatin1Char('x')) + QStringLiteral("</post>");
    const struct {
        QString Content, Nick, Mail;
        bool ContentAsGiven;
    } cases[] = {
        {QString::fromUtf16(u"<alias>ёжик</alias><user_email>ёж@x.ru</user_email>"), QString::fromUtf16(u"ёжик"),
         QString::fromUtf16(u"ёж@x.ru"), true},
        {QStringLiteral("<alias>ab<b>c</b></alias><user_email><i>m</i>@x</user_email>"), QStringLiteral("ab<b>c</b>"),
         QStringLiteral("<i>m</i>@x"), true},
        {QStringLiteral("<alias>a") + QChar(0xD800) + QStringLiteral("b</alias>"), QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
         QString(), false},
        {far + QStringLiteral("<alias>далеко</alias><user_email>far@x.ru</user_email>"), QString::fromUtf16(u"далеко"),
         QStringLiteral("far@x.ru"), true},
        {QStringLiteral("<alias>u</alias><user_email>u</user_email><lastname>u</lastname>"), QStringLiteral("u"), QStringLiteral("u"), true},
        {QStringLiteral("<lastname>Ли</lastname>"), QStringLiteral("n"), QString(), true},
    };
    for (const auto &c : cases) {
        TUserElement *u = User(5, QStringLiteral("n"), c.Content);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->TraderNick(), c.Nick) << c.Content.left(40).toStdString();
        EXPECT_EQ(u->EMail(), c.Mail) << c.Content.left(40).toStdString();
        EXPECT_EQ(u->Content() == c.Content, c.ContentAsGiven) << c.Content.left(40).toStdString();
        TUserElement::TTextBuffer buffer;
        EXPECT_EQ(u->TraderNickIn(buffer).toString(), c.Nick) << c.Content.left(40).toStdString();
        EXPECT_EQ(u->EMailIn(buffer).toString(), c.Mail) << c.Content.left(40).toStdString();
    }
    // A dismissed user past 40000 shows the deleted mark after his nick, however it is made.
    for (const QString &content : {QString::fromUtf16(u"<alias>ёжик</alias>"), QString()}) {
        TUserElement *gone = User(40001, QStringLiteral("n"), content, 1);
        ASSERT_NE(gone, nullptr);
        TUserElement::TTextBuffer buffer;
        EXPECT_EQ(gone->TraderNickIn(buffer).toString(), gone->TraderNick());
        EXPECT_TRUE(gone->TraderNick().startsWith(content.isEmpty() ? QStringLiteral("n ") : QString::fromUtf16(u"ёжик ")));
    }
}

// The users catalogue holds one person per entry, hundreds of thousands of them: a person
// keeps no room of his own for what few people carry (a rename, a copy of a text the kept
// content cannot give back).
TEST(UserRoom, APersonHoldsNoRoomForWhatFewUse)
{
    EXPECT_LE(sizeof(TUserElement), 184u);
}

TEST(ContentTagTable, AKnownTagTakesTwoBytesAndNoTableNone)
{
    TContentTagTable table;
    QVarLengthArray<char, 1024> bytes;
    qsizetype keptAt = -1;
    const QString text = QStringLiteral("<a>Ж</a><a>");
    TContentTagTable::Encode(&table, text, 3, 4, bytes, keptAt);
    EXPECT_EQ(bytes.size(), 2 + 2 + 2 + 2);
    EXPECT_EQ(keptAt, 2);
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(TContentTagTable::Decode(&table, QByteArrayView(bytes.data(), bytes.size())), text);
    TContentTagTable::Encode(nullptr, text, -1, -1, bytes, keptAt);
    EXPECT_EQ(QByteArray(bytes.data(), bytes.size()), text.toUtf8());
    EXPECT_EQ(keptAt, -1);
}

// The table guesses each tag from the one before it (contents repeat their tags in order):
// a guess that does not match in full, runs past the text or falls in the kept stretch is
// not taken, and every text reads back as given.
TEST(ContentTagTable, AGuessedNextTagIsTakenOnlyWhereItStandsInFull)
{
    TContentTagTable table;
    QVarLengthArray<char, 1024> bytes;
    qsizetype keptAt = -1;
    const QString learnt = QStringLiteral("<a>1</a><b>2</b>");
    for (int i = 0; i < 2; ++i)
        TContentTagTable::Encode(&table, learnt, -1, -1, bytes, keptAt);
    ASSERT_EQ(bytes.size(), 4 * 2 + 2);
    struct TCase
    {
        QString Text;
        qsizetype KeepFrom, KeepTo;
        qsizetype Size;   // of the bytes
        qsizetype KeptAt; // where the kept stretch begins in them
    } cases[] = {
        {QStringLiteral("<a>1</a><bb>2</bb>"), -1, -1, 4 * 2 + 2, -1}, // "<bb>" is no "<b>" (and is learnt)
        {QStringLiteral("<a>1</a><b"), -1, -1, 2 + 1 + 2 + 2, -1},  // the guess runs past the end
        {QStringLiteral("<a>1</a><b>2</b>"), 8, 12, 2 + 1 + 2 + 3 + 1 + 2, 5}, // "<b>" is kept as written
        {QStringLiteral("<a>1</a><b>2</b>"), 9, 10, 2 + 1 + 2 + 3 + 1 + 2, 6}, // "<b>" reaches into the stretch
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // "<b>" is the guess after "</a>" for every case.
        TContentTagTable::Encode(&table, learnt, -1, -1, bytes, keptAt);
        TContentTagTable::Encode(&table, c.Text, c.KeepFrom, c.KeepTo, bytes, keptAt);
        EXPECT_EQ(bytes.size(), c.Size);
        EXPECT_EQ(keptAt, c.KeptAt);
        EXPECT_EQ(TContentTagTable::Decode(&table, QByteArrayView(bytes.data(), bytes.size())), c.Text);
    }
}

TEST_F(UsersFixture, AnAvatarGivenToAPlaceholderWinsUntilTheNextParse)
{
    auto *u = dynamic_cast<TUserElement *>(Users()->EnsureElementByID(77, QString(), esIsUnknown));
    ASSERT_NE(u, nullptr);
    u->setUnknownName(QStringLiteral("Пётр"), QStringLiteral("/known.png"));
    EXPECT_EQ(u->AvatarUrl(), QStringLiteral("/known.png"));
    u->Change(QStringLiteral("Пётр"), QStringLiteral("<avatar80>/own.png</avatar80>"));
    EXPECT_EQ(u->AvatarUrl(), QStringLiteral("/own.png"));
}

// What the signed-in user sets on one contact stays with that contact.
TEST_F(UsersFixture, LocalMarksOfOneUserLeaveTheOthersAlone)
{
    TUserElement *a = User(5, QStringLiteral("a"), QString());
    TUserElement *b = User(6, QStringLiteral("b"), QString());
    ASSERT_TRUE(a && b);
    a->SetRenameStr(QStringLiteral("Друг"));
    a->SetRemindDate(100);
    a->SetAttantionOn(1);
    EXPECT_EQ(a->RenameStr(), QStringLiteral("Друг"));
    EXPECT_TRUE(a->RemindWait());
    EXPECT_EQ(a->AttantionOn(), 1);
    EXPECT_EQ(b->RenameStr(), QString());
    EXPECT_EQ(b->RemindDate(), 0u);
    EXPECT_FALSE(b->RemindWait());
    EXPECT_EQ(b->AttantionOn(), 0);
    a->SetRemindDate(0);
    EXPECT_FALSE(a->RemindWait());
    EXPECT_EQ(a->GetDisplayName(false), QStringLiteral("Друг"));
}

TEST_F(UsersFixture, GenderAndDefaultPhoneFollowTheirTags)
{
    const struct {
        const char *Content;
        TGenderKind Gender;
        TPhoneType Phone;
    } cases[] = {
        {"<sex>m</sex>", gkMale, ptSonvero},
        {"<sex>female</sex>", gkFemale, ptSonvero},
        {"<sex>M</sex>", gkUnknown, ptSonvero},
        {"<defaultphone>cellular</defaultphone>", gkUnknown, ptSonvero},
        {"<defaultphone>cellular</defaultphone><cellular>+7 900</cellular>", gkUnknown, ptMobile},
        {"<defaultphone>home_phone</defaultphone><home_phone>1</home_phone>", gkUnknown, ptHome},
        {"<defaultphone>fax2</defaultphone><fax2>1</fax2>", gkUnknown, ptOther},
    };
    for (const auto &c : cases) {
        TUserElement *u = User(5, QStringLiteral("u"), QString::fromUtf8(c.Content));
        EXPECT_EQ(u->Gender(), c.Gender) << c.Content;
        EXPECT_EQ(u->DefPhoneType(), c.Phone) << c.Content;
    }
}

TEST_F(UsersFixture, DisplayNamesFollowTheModeAndTheLocalRename)
{
    const QString content = QStringLiteral("<alias>vasya</alias><lastname>Пупкин</lastname><firstname>Василий</firstname><patronymic>Петрович</patronymic>");
    TUserElement *gone = User(50000, QStringLiteral("Vasya50"), content, 1);
    TUserElement *old = User(30000, QStringLiteral("Vasya30"), content, 1);
    TUserElement *alive = User(20, QStringLiteral("Vasya"), content);
    Users()->SetDisplayUserNameType(dunsNickFInitials);
    EXPECT_EQ(gone->GetDisplayName(false), QStringLiteral("vasya (удален), Пупкин В. П."));
    EXPECT_EQ(old->GetDisplayName(false), QStringLiteral("Vasya30, Пупкин В. П."));

    const struct {
        TDisplayUserNameSet Mode;
        const char *Want;
    } modes[] = {
        {dunsNick, "vasya"},          {dunsFI, "Пупкин Василий"},  {dunsIF, "Василий Пупкин"},
        {dunsFIO, "Пупкин Василий Петрович"}, {dunsFInitials, "Пупкин В. П."}, {dunsFInitialsNick, "Пупкин В. П., vasya"},
    };
    for (const auto &m : modes) {
        Users()->SetDisplayUserNameType(m.Mode);
        EXPECT_EQ(alive->GetDisplayName(false), QString::fromUtf8(m.Want)) << m.Mode;
    }
    alive->SetRenameStr(QStringLiteral("Шеф"));
    EXPECT_EQ(alive->GetDisplayName(false), QStringLiteral("Шеф"));
    EXPECT_EQ(alive->GetDisplayName(true), QStringLiteral("Пупкин В. П., vasya"));
    Users()->CancelRenamed();
    EXPECT_EQ(alive->GetDisplayName(false), QStringLiteral("Пупкин В. П., vasya"));
}

TEST_F(UsersFixture, AUserWithoutCompanyHangsUnderTheNoOrganisationPlaceholderUntilHeGetsOne)
{
    TUserElement *u = User(21, QStringLiteral("u"), QStringLiteral("<lastname>A</lastname>"));
    EXPECT_FALSE(u->IsOrgDetected());
    EXPECT_EQ(u->TraderOrgName(), QStringLiteral("Отсутствует"));
    ASSERT_NE(u->Parents(), nullptr);
    EXPECT_TRUE(u->Parents()->contains(Users()->UnknownOrg()));

    Stored(1, 300, QStringLiteral("Ромашка"), QString());
    User(21, QStringLiteral("u"), QStringLiteral("<lastname>A</lastname><other_companies>300, x, 0</other_companies>"));
    EXPECT_TRUE(u->IsOrgDetected());
    EXPECT_EQ(u->TraderOrgID(), 300);
    EXPECT_FALSE(u->Parents()->contains(Users()->UnknownOrg()));

    // Ids written with a sign, spaces or leading zeros name the same companies.
    for (const QString &list : {QStringLiteral("+300"), QStringLiteral(" 300 ,x"), QStringLiteral("0300"), QStringLiteral("x,300")}) {
        User(21, QStringLiteral("u"), QStringLiteral("<other_companies>%1</other_companies>").arg(list));
        EXPECT_EQ(u->TraderOrgID(), 300) << list.toStdString();
    }
    // A number past an int names no company: no placeholder is made for it.
    const int orgs = FClient->GetCatalogByID(1)->CountElements();
    User(21, QStringLiteral("u"), QStringLiteral("<other_companies>4294967301</other_companies>"));
    EXPECT_EQ(FClient->GetCatalogByID(1)->CountElements(), orgs);
    // Company 177 is not the build's organisation 77.
    User(21, QStringLiteral("u"), QStringLiteral("<other_companies>300,177</other_companies>"));
    EXPECT_EQ(u->GR_ID(), 0);
    // The build's own organisation (4:77) named among the companies becomes his group.
    User(21, QStringLiteral("u"), QStringLiteral("<other_companies>300,77</other_companies>"));
    EXPECT_EQ(u->GR_ID(), 77);
    EXPECT_EQ(u->FirstParent(), FClient->GetElementByID(77, 4));
}

TEST_F(UsersFixture, DepartmentsAreRelinkedOnEveryParse)
{
    // Sections of catalogue 10; references without a catalogue part name communities (4).
    Stored(10, 1, QStringLiteral("Отдел 1"), QStringLiteral("<department>1</department>"));
    Stored(10, 2, QStringLiteral("Отдел 2"), QStringLiteral("<department>1</department>"));
    TUserElement *u = User(22, QStringLiteral("u"), QStringLiteral("<main_section_4_77>10:1</main_section_4_77><section_list_4_77>10:2</section_list_4_77>"));
    EXPECT_EQ(u->SectionElement(), FClient->GetElementByID(1, 10));
    EXPECT_TRUE(u->Parents()->contains(FClient->GetElementByID(2, 10)));

    User(22, QStringLiteral("u"), QStringLiteral("<main_section_4_77>10:2</main_section_4_77>"));
    EXPECT_EQ(u->SectionElement(), FClient->GetElementByID(2, 10));
    EXPECT_FALSE(u->Parents()->contains(FClient->GetElementByID(1, 10)));

    User(22, QStringLiteral("u"), QStringLiteral("<section_list_4_77>9</section_list_4_77>"));
    EXPECT_EQ(u->SectionElement(), FClient->GetElementByID(9, 4));
    EXPECT_FALSE(u->Parents()->contains(FClient->GetElementByID(2, 10)));

    // A reference to the user himself links nothing.
    User(22, QStringLiteral("u"), QStringLiteral("<main_section_4_77>2:22</main_section_4_77><section_list_4_77>2:22</section_list_4_77>"));
    EXPECT_FALSE(u->Parents()->contains(u));
    EXPECT_EQ(u->CountChilds(), 0);
}

// The build's organisation, linked as the user's group while still unknown, may be taken
// for a department by the web tree before its own content arrives: the departments' relink
// keeps it, and once it reads as a company it is his organisation.
TEST_F(UsersFixture, TheOwnGroupSurvivesTheDepartmentsRelinkAndBecomesTheOrganisation)
{
    Stored(10, 1, QStringLiteral("Отдел 1"), QStringLiteral("<department>1</department>"));
    TUserElement *u = User(23, QStringLiteral("u"), QString());
    u->SetGR_ID(77);
    auto *group = dynamic_cast<TDarvoCommunityElement *>(FClient->GetElementByID(77, 4));
    ASSERT_NE(group, nullptr);
    group->SetDarvoType(betDepartment);
    User(23, QStringLiteral("u"), QStringLiteral("<main_section_4_77>10:1</main_section_4_77>"));
    ASSERT_TRUE(u->Parents()->contains(group));
    EXPECT_FALSE(u->IsOrgDetected());
    group->SetDarvoType(betCompany);
    EXPECT_EQ(u->OrgElement(), group);
    EXPECT_TRUE(u->IsOrgDetected());
}

TEST_F(UsersFixture, ChiefPositionsAndStyles)
{
    SetCurrentUserGUID(MakeElementGUID(77, 4));
    kyttest::TScopeExit restore([] { SetCurrentUserGUID(TGUID()); });
    Stored(7, 1, QStringLiteral("tasks"), QStringLiteral("<KYT_SETTINGS_TYPE>TASKS_SYSTEM_77</KYT_SETTINGS_TYPE><vipusers>2:31</vipusers>"));
    Stored(10, 1, QStringLiteral("Отдел"), QStringLiteral("<department>1</department><chief_id>2:31,2:32</chief_id><deputy_chief_id>2:33</deputy_chief_id>"));
    TUserElement *vip = User(31, QStringLiteral("vip"), QStringLiteral("<main_section_4_77>10:1</main_section_4_77><other_companies>77</other_companies>"));
    TUserElement *chief = User(32, QStringLiteral("chief"), QString());
    TUserElement *deputy = User(33, QStringLiteral("deputy"), QStringLiteral("<main_section_4_77>10:1</main_section_4_77><other_companies>77</other_companies>"));
    TUserElement *nobody = User(34, QStringLiteral("nobody"), QStringLiteral("<other_companies>77</other_companies>"));
    EXPECT_EQ(vip->GetChiefPosition(), 3); // also listed as chief: VIP first
    EXPECT_EQ(chief->GetChiefPosition(), 0);
    EXPECT_EQ(deputy->GetChiefPosition(), 1);
    EXPECT_EQ(nobody->GetChiefPosition(), 0);
    EXPECT_EQ(deputy->GetIsChiefOf(31), 1);
    EXPECT_EQ(deputy->GetIsChiefOf(34), 0);

    FClient->SetCurrentUserID(34);
    EXPECT_EQ(Users()->CurrUserGrID(), 77);
    ASSERT_NE(vip->GetStyleObj(), nullptr);
    EXPECT_TRUE(vip->GetStyleObj()->CatStyle.HasFontStyle(sfsUnderline));
    const TStyleRecord myOrg = nobody->GetStyleObj()->CatStyle;
    EXPECT_TRUE(myOrg.FontColorPresent);

    // A black-listed user is struck out; the shared default is not touched, so the next
    // user of the same style is drawn as he is.
    deputy->SetIsInBlackList(true);
    EXPECT_TRUE(deputy->GetStyleObj()->CatStyle.HasFontStyle(sfsStrikeOut));
    EXPECT_FALSE(nobody->GetStyleObj()->CatStyle.HasFontStyle(sfsStrikeOut));
    EXPECT_FALSE(Users()->DefStyleMyOrg().CatStyle.HasFontStyle(sfsStrikeOut));
    EXPECT_TRUE(deputy->GetStyleObj()->CatStyle.HasFontStyle(sfsStrikeOut));

    TUserElement *outsider = User(35, QStringLiteral("out"), QString());
    EXPECT_EQ(outsider->GetStyleObj()->CatStyle.FontColor, TColor(0x00C85346));
    TCatalogServices::Required().Hooks.IsUnknownContact = [](const TBaseElement *) { return true; };
    kyttest::TScopeExit unhook([] { TCatalogServices::Required().Hooks.IsUnknownContact = nullptr; });
    EXPECT_EQ(outsider->GetStyleObj()->CatStyle.FontColor, TColor(0x001D9300));
}

TEST_F(UsersFixture, TheSignedInUserAndTheDemoId)
{
    for (Integer id : {0, -5, 10000}) {
        FClient->SetCurrentUserID(id);
        EXPECT_TRUE(Users()->CurrUserIsDemo()) << id;
    }
    FClient->SetCurrentUserID(40);
    EXPECT_FALSE(Users()->CurrUserIsDemo());
    ASSERT_NE(Users()->CurrUserElement(), nullptr);
    EXPECT_EQ(Users()->CurrUserElement()->ElID(), 40);
    EXPECT_EQ(Users()->GetTraderByID(0), nullptr);
    EXPECT_TRUE(Users()->GetTraderByID(41)->IsUnknown());
    EXPECT_EQ(UsersCatalog(), Users());
}

TEST_F(UsersFixture, StatusMarksAreAnnouncedOnceForABatch)
{
    TUserElement *a = User(51, QStringLiteral("a"), QString());
    TUserElement *b = User(52, QStringLiteral("b"), QString());
    FSeen.clear();
    a->SetAttantionOn(1);
    a->SetAttantionOn(1);
    ASSERT_EQ(Count(RM_IMAGE_CHANGED), 1);
    EXPECT_EQ(FSeen.back().WParam, 2u);
    EXPECT_EQ(FSeen.back().LParam, 51);
    Users()->BeginStatusUpdate();
    a->SetIsInBlackList(true);
    b->SetIsInBlackList(true);
    EXPECT_EQ(Count(RM_IMAGE_CHANGED), 1);
    Users()->EndStatusUpdate();
    ASSERT_EQ(Count(RM_IMAGE_CHANGED), 2);
    EXPECT_EQ(FSeen.back().WParam, 2u);
    EXPECT_EQ(FSeen.back().LParam, 0);
}

TEST_F(UsersFixture, HintsNameTheDepartmentAndThePosition)
{
    Stored(10, 1, QStringLiteral("Бухгалтерия"), QStringLiteral("<phone>12-34</phone><rem>3 этаж</rem>"));
    TUserElement *u = User(60, QStringLiteral("u"),
                           QStringLiteral("<lastname>Ли</lastname><firstname>Мин</firstname><user_position>кассир</user_position>"
                                          "<main_section_4_77>10:1</main_section_4_77>"));
    EXPECT_EQ(u->GetLongHint(false), QStringLiteral("Ли Мин , Бухгалтерия, кассир"));
    // The department was linked before the "no organisation" placeholder.
    EXPECT_EQ(u->FirstParent(), FClient->GetElementByID(1, 10));
    EXPECT_EQ(u->GetLongHint(true), QStringLiteral("Бухгалтерия 12-34 3 этаж"));
}

TEST_F(UsersFixture, AnActiveAccountIsTiedToItsUserAndTheBuildsOrganisation)
{
    TRegContainer accounts(FClient.get(), QString());
    bool changingSeen = false;
    accounts.RegisterUserChangeEvent(this, [&](TTrader *) { changingSeen = FClient->UserChanging(); }, false);
    accounts.SetActiveTrader(TTrader::Create_(70, QStringLiteral("u70"), QStringLiteral("auto"), QByteArray()).release(), false);
    EXPECT_TRUE(changingSeen);
    EXPECT_FALSE(FClient->UserChanging());
    auto *me = dynamic_cast<TUserElement *>(accounts.ActiveTrader()->Element());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->ElID(), 70);
    EXPECT_EQ(me->GR_ID(), 77);
    EXPECT_EQ(Users()->getCurrUserOneGroupElementOrOrg(), FClient->GetElementByID(77, 4));
    EXPECT_FALSE(Users()->getCurrUserOneGroupElementIsOrganization());

    // The demo id is never tied.
    accounts.SetActiveTrader(TTrader::Create_(10000, QStringLiteral("demo"), QStringLiteral("auto"), QByteArray()).release(), false);
    EXPECT_EQ(accounts.ActiveTrader()->Element(), nullptr);
}

} // namespace

TEST_F(UsersFixture, TheSignedInUsersOrganisationsMakeOneListID)
{
    EXPECT_EQ(GetCurrUserOrgsListID(), QString());
    FClient->SetCurrentUserID(40);
    TUserElement *me = User(40, QStringLiteral("me"), QStringLiteral("<other_companies>9, 3</other_companies>"));
    me->AddParent(Stored(10, 5, QStringLiteral("Отдел"), QString()), false);
    EXPECT_EQ(GetCurrUserOrgsListID(), QStringLiteral("1:3,1:9"));
}
