/*
 * Exercises how catalogue elements are read, named and linked: first the free functions that take
 * values out of tagged text, reference lists and codes, then elements living in the catalogues of
 * a client. The text tests pass strings straight in and compare the answer. The element tests
 * build a small catalogue through the fixture, which is new for each test, so the same ids can be
 * used again without clashing. Parent links are checked from both ends, because a step taken on a
 * child must also show in the child list of its parent.
 */
#include "ZUD/Catalog/UnitCatalogClient.h"

#include "SDK/AppPaths.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One row of the lookup table. The texts are UTF-8 and go through fromUtf8, which the Cyrillic row
// needs.
struct TagCase
{
    const char *Tag;
    const char *Content;
    const char *Expected; // with default "DEF"
};

TEST(ElementContent, TagValueBetweenTags)
{
    // Rows that look alike differ in what a shortcut would get wrong. In "<a>x</a<b></a>" the
    // piece "</a<" does not end in ">", so the search goes on to the last "</a>" and the value is
    // "x</a<b>". The name "axcye" shares its length and its first, middle and last letters with
    // "abcde", so a comparison that samples only those places would return "1" instead of "2".
    const TagCase cases[] = {
        {"a", "<a>1</a>", "1"},
        {"a", "x<a>hello world</a>y<a>2</a>", "hello world"},    // the first occurrence
        {"a", "<a></a>", "DEF"},                                 // empty value
        {"a", "<b>1</b>", "DEF"},                                // missing
        {"a", "<a>open only", "DEF"},                            // not closed
        {"a", "</a><a>v</a>", "v"},                              // a closing tag before the opening one
        {"a", "<a><b>in</b></a>", "<b>in</b>"},                  // nested keys stay inside the value
        {"A", "<a>low</a><A>up</A>", "up"},                      // keys are case-sensitive
        {"name", "<name>Иван <Петров></name>", "Иван <Петров>"}, // the first closing tag after it
        {"", "<>x</>", "DEF"},
        {"a", "", "DEF"},
        {"a", "<b<a>x</a>", "x"},                 // a "<" inside a would-be tag starts another
        {"a", "<<a>>x</a>", ">x"},
        {"a", "<a>x</a </a>", "x</a "},
        {"a", "<a>x", "DEF"},
        {"b", "<a>1</a><b>2</b><b>3</b>", "2"},
        {"a>", "<a>>v</a>></a>", "v"},              // keys that are no tag names are found as text
        {"x<y", "<x<y>v</x<y>", "v"},
        {"a", "<a>v</a", "DEF"},
        {"ab", "<ab>v</a", "DEF"},
        {"a", "<a>x<b</a>", "x<b"},            // the closing tag right after a broken one
        {"a", "<a>x</a<b></a>", "x</a<b>"},    // a broken closing tag is no closing tag
        {"a", "<a>1>2</ab></a>", "1>2</ab>"},  // a longer name is no closing tag
        {"a", "<a>v<a>w</a>", "v<a>w"},        // the first opening, the first closing after it
        {"abcde", "<axcye>1</axcye><abcde>2</abcde>", "2"},   // same size, first, middle and last unit
        {"abcde", "<abcde>2</axcye></abcde>", "2</axcye>"},   // the same for the closing tag
    };
    // Both readers answer alike: the one-key search and the reader of many keys.
    for (const TagCase &c : cases) {
        const QString tag = QString::fromUtf8(c.Tag), content = QString::fromUtf8(c.Content);
        // No content holds the text DEF, so getting it back can only mean that the default was
        // taken.
        EXPECT_EQ(GetContentTagValue(tag, content, QStringLiteral("DEF")), QString::fromUtf8(c.Expected)) << c.Tag << " in " << c.Content;
        // One reader is built per content and asked twice, by plain text and by a prepared key;
        // both ways must agree with the one-key search.
        const TContentTags tags(content);
        EXPECT_EQ(tags.Value(tag, QStringLiteral("DEF")), QString::fromUtf8(c.Expected)) << c.Tag << " in " << c.Content;
        EXPECT_EQ(tags.Value(TContentTags::TKey(tag), QStringLiteral("DEF")), QString::fromUtf8(c.Expected)) << c.Tag << " in " << c.Content;
        // Presence is compared between the two readers and not with Expected, since DEF stands
        // both for an empty tag and for a missing one.
        EXPECT_EQ(tags.Has(tag), HasContentTag(tag, content)) << c.Tag << " in " << c.Content;
    }
}

TEST(ElementContent, NumbersAndPresence)
{
    EXPECT_EQ(GetContentTagInt(QStringLiteral("n"), QStringLiteral("<n>42</n>"), 7), 42);
    EXPECT_EQ(GetContentTagInt(QStringLiteral("n"), QStringLiteral("<n>-3</n>"), 7), -3);
    // The whole value must be a number: "4x" is not cut to 4 but gives the default.
    EXPECT_EQ(GetContentTagInt(QStringLiteral("n"), QStringLiteral("<n>4x</n>"), 7), 7);
    // 99999999999 is above 2147483647, so the Integer reader falls back to the default instead of
    // wrapping; the 64-bit reader accepts the same text.
    EXPECT_EQ(GetContentTagInt(QStringLiteral("n"), QStringLiteral("<n>99999999999</n>"), 7), 7);
    EXPECT_EQ(GetContentTagInt64(QStringLiteral("n"), QStringLiteral("<n>99999999999</n>"), 7), 99999999999LL);
    EXPECT_EQ(GetContentTagIntOrZero(QStringLiteral("n"), QStringLiteral("<m>1</m>")), 0);
    // An empty tag counts as present although a value lookup on it returns the default, so the two
    // questions are not interchangeable.
    EXPECT_TRUE(HasContentTag(QStringLiteral("n"), QStringLiteral("<n></n>")));
    EXPECT_FALSE(HasContentTag(QStringLiteral("n"), QStringLiteral("<nn>1</nn>")));
}

TEST(ElementContent, TextHelpers)
{
    EXPECT_EQ(ExtractBetween(QStringLiteral("["), QStringLiteral("]"), QStringLiteral("a[b]c"), QStringLiteral("D")), QStringLiteral("b"));
    // Nothing between the marks is treated like a missing end mark: both give the default.
    EXPECT_EQ(ExtractBetween(QStringLiteral("["), QStringLiteral("]"), QStringLiteral("a[]c"), QStringLiteral("D")), QStringLiteral("D"));
    EXPECT_EQ(ExtractBetween(QStringLiteral("["), QStringLiteral("]"), QStringLiteral("a[bc"), QStringLiteral("D")), QStringLiteral("D"));
    QString text = QStringLiteral("a::b::c");
    // The token and its separator are cut off the front of the caller's text, so repeated calls
    // walk through a list.
    EXPECT_EQ(ExtractToken(QStringLiteral("::"), text), QStringLiteral("a"));
    EXPECT_EQ(text, QStringLiteral("b::c"));
    text = QStringLiteral("x");
    // Without a separator the whole rest is the last token and the text ends up empty, which is
    // how a walk knows it is done.
    EXPECT_EQ(ExtractToken(QStringLiteral(","), text), QStringLiteral("x"));
    EXPECT_TRUE(text.isEmpty());
    // List items may be split by ";" or "," in the same text, and the blanks around each are
    // trimmed.
    text = QStringLiteral(" a ; b,c");
    EXPECT_EQ(ExtractListItem(text), QStringLiteral("a"));
    EXPECT_EQ(ExtractListItem(text), QStringLiteral("b"));
    EXPECT_EQ(ExtractListItem(text), QStringLiteral("c"));
    QString joined;
    // The separator goes in only when there is text already, so the first call leaves "a" and not
    // ", a".
    AppendWithSeparator(joined, QStringLiteral("a"), QStringLiteral(", "));
    AppendWithSeparator(joined, QStringLiteral("b"), QStringLiteral(", "));
    EXPECT_EQ(joined, QStringLiteral("a, b"));
    EXPECT_EQ(JoinTexts(QString(), QStringLiteral("b"), QStringLiteral("-")), QStringLiteral("b"));
}

TEST(ElementContent, ReadIntTokenWalksAReferenceList)
{
    const QString text = QStringLiteral("2:15,7");
    // Positions count from 1. Reading "2" stops at the ":" in place 2 and leaves pos at 3, just
    // after it; reading "15" stops at the "," in place 5 and leaves 6.
    int pos = 1;
    Integer v = 0;
    EXPECT_EQ(ReadIntToken(text, pos, v, -1), QLatin1Char(':'));
    EXPECT_EQ(v, 2);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(ReadIntToken(text, pos, v, -1), QLatin1Char(','));
    EXPECT_EQ(v, 15);
    EXPECT_EQ(pos, 6);
    // The end of the text is reported as QChar(0) with pos past the size, so a loop can stop on
    // either.
    EXPECT_EQ(ReadIntToken(text, pos, v, -1), QChar(0));
    EXPECT_EQ(v, 7);
    EXPECT_GT(pos, text.size());

    // A start of 0 and a leading letter do no harm: "x" is passed over, the first minus is the
    // sign of -5, and the second minus ends the number.
    pos = 0;
    EXPECT_EQ(ReadIntToken(QStringLiteral("x-5-6"), pos, v, -1), QLatin1Char('-'));
    EXPECT_EQ(v, -5);
    pos = 1;
    ReadIntToken(QStringLiteral("99999999999,"), pos, v, -1);
    EXPECT_EQ(v, -1); // too large for an id
}

TEST(ElementContent, CatalogIDsOfAReferenceText)
{
    // The 99 is there to show that the list is replaced, not added to.
    TIntIDs ids{99};
    // Only whole references to catalogue 2 count. 1:7 belongs to another catalogue, "2:abc", "2:"
    // and ":5" each lack a number, and "2:3:4" gives neither 3 nor 4. The "x" in front of 2:17
    // does not spoil it.
    ExtractCatalogIDs(2, ids, QStringLiteral("2:15, 1:7;2:16 x2:17 2:abc 2: :5 2:3:4"));
    EXPECT_EQ(ids, (TIntIDs{15, 16, 17}));
    EXPECT_TRUE(IsIntIDIn(16, ids));
    // With the last argument true an id already listed is refused and the answer is false; with
    // false the same id is accepted.
    EXPECT_FALSE(AddIntID(16, ids, true));
    EXPECT_TRUE(AddIntID(16, ids, false));
}

TEST(ElementContent, ElementCode)
{
    // A code is a three-digit prefix chosen by the catalogue, then the element id padded with
    // zeros to nine digits: catalogue 2 gives 281 and id 15 gives 000000015.
    EXPECT_EQ(MakeElementCode(2, 15), QStringLiteral("281000000015"));
    EXPECT_EQ(MakeElementCode(1, 7), QStringLiteral("287000000007"));
    EXPECT_EQ(MakeElementCode(4, 123456789), QStringLiteral("288123456789"));
    EXPECT_EQ(MakeElementCode(4, 1234567890), QStringLiteral("2881234567890")); // not cut
    // A catalogue without a prefix and an id of 0 have no code, so the result is empty; a null
    // element, below, gives twelve zeros instead.
    EXPECT_EQ(MakeElementCode(9, 1), QString());
    EXPECT_EQ(MakeElementCode(2, 0), QString());
    EXPECT_EQ(MakeElementCodeOf(nullptr), QStringLiteral("000000000000"));
    // 2000000000 has ten digits, so the parser must take everything after the prefix and not just
    // nine digits.
    for (auto [cat, el] : {std::pair{2, 15}, std::pair{1, 7}, std::pair{4, 2000000000}}) {
        Integer c = 0, e = 0;
        ParseElementCode(MakeElementCode(cat, el), c, e);
        EXPECT_EQ(c, cat);
        EXPECT_EQ(e, el);
    }
    Integer c = 0, e = 0;
    // Text that is no code sets both outputs to -1, so the zeros they held before do not survive
    // as if they were ids.
    ParseElementCode(QStringLiteral("28x"), c, e);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(e, -1);
    ParseElementCode(QStringLiteral("285000000009"), c, e);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(e, 9);
}

TEST(ElementContent, ElementKeyRoundTrip)
{
    TBaseCatalogClient client;
    TBaseElement *el = client.EnsureElementByIDAndCatID(123456, 2);
    ASSERT_NE(el, nullptr);
    Integer elID = 0, catID = 0;
    // The element id comes before the catalogue id here, the reverse of ParseElementCode. Both
    // outputs are Integer, so swapping them would still compile.
    ASSERT_TRUE(ElementGUIDToIDs(MakeElementGUID(el->ElID(), el->CatID()), elID, catID));
    EXPECT_EQ(elID, 123456);
    EXPECT_EQ(catID, 2);
    // The key keeps the catalogue id in one byte: the client never makes a larger one.
    EXPECT_EQ(client.EnsureExsistCatalog(kMaxCatalogID + 1), nullptr);
}

TEST(ElementContent, StylesFromContent)
{
    TStyleRecord r;
    // The prefix selects the keys, and each entry ends with ";". The Present flags tell a value
    // that was read from a default: "nonsense" is no colour, so the border stays clNone and is not
    // marked present.
    ParseStyleRecord(QStringLiteral("catFontStyle:fsBold,fsStrikeOut;catFontColor:clRed;catBgColor:$00FF00;catBrdColor:nonsense;"),
                     QStringLiteral("cat"), r);
    EXPECT_TRUE(r.FontStylePresent);
    EXPECT_TRUE(r.HasFontStyle(sfsBold));
    EXPECT_TRUE(r.HasFontStyle(sfsStrikeOut));
    EXPECT_FALSE(r.HasFontStyle(sfsItalic));
    EXPECT_TRUE(r.FontColorPresent);
    EXPECT_EQ(r.FontColor, clRed);
    EXPECT_TRUE(r.BgColorPresent);
    EXPECT_EQ(r.BgColor, 0x00FF00);
    EXPECT_FALSE(r.BrdColorPresent);
    EXPECT_EQ(r.BrdColor, clNone);
    TStyleRecord t;
    ParseStyleRecord(QStringLiteral("terFontColor:clRed"), QStringLiteral("ter"), t); // no ";": empty value
    EXPECT_FALSE(t.FontColorPresent);
    // Resetting gives the font the window text colour, not clNone as for an unset border, so the
    // colour alone does not tell whether one was set.
    InitStyleRecord(t);
    EXPECT_EQ(t.FontColor, clWindowText);
    EXPECT_FALSE(t.FontStylePresent);
}

// Gives each test a client of its own and works in catalogue 3. Cat() can be called again and
// again, because a catalogue that exists is returned as it is, with the elements added before.
class ElementTest : public ::testing::Test
{
protected:
    TBaseCatalogClient FClient;
    TBaseCatalog *Cat() { return FClient.EnsureExsistCatalog(3); }
    // The defaults serve tests that care only about identity. The name is not neutral everywhere,
    // since some names change the priority.
    TBaseElement *El(Integer aID, const QString &aName = QStringLiteral("n"), const QString &aContent = QString())
    {
        return Cat()->AddElement(aID, aName, aContent, 0);
    }
};

TEST_F(ElementTest, CommonContentTags)
{
    // A name starting with "прочие", in either case, gets priority -100 even when the content says
    // 0. A priority that is no number counts as 0, and an empty hide tag hides nothing.
    struct Case
    {
        const char *Name;
        const char *Content;
        Integer Priority;
        bool Visible;
    } cases[] = {
        {"Отдел", "<el_priority>5</el_priority>", 5, true},
        {"Отдел", "<el_priority>x</el_priority>", 0, true},
        {"Прочие", "", -100, true},
        {"ПРОЧИЕ контакты", "<el_priority>0</el_priority>", -100, true},
        {"a", "<hide></hide>", 0, true},
        {"a", "<hide>1</hide>", 0, false},
    };
    Integer id = 1;
    for (const Case &c : cases) {
        TBaseElement *e = El(id++, QString::fromUtf8(c.Name), QString::fromUtf8(c.Content));
        EXPECT_EQ(e->Priority(), c.Priority) << c.Name << c.Content;
        EXPECT_EQ(e->Visible(), c.Visible) << c.Content;
    }
    TBaseElement *e = El(50, QStringLiteral("a"), QStringLiteral("<avatar_full>b</avatar_full><avatar80>a</avatar80><el_style>catFontStyle:fsItalic;</el_style>"));
    // AvatarUrl takes avatar80 although avatar_full stands first in the text; the Reverse function
    // picks avatar_full from the same two tags.
    EXPECT_EQ(e->AvatarUrl(), QStringLiteral("a"));
    EXPECT_EQ(GetAvatarUrlFromContentReverse(QStringLiteral("<avatar_full>b</avatar_full><avatar80>a</avatar80>")), QStringLiteral("b"));
    ASSERT_NE(e->StyleObj(), nullptr);
    EXPECT_TRUE(e->StyleObj()->CatStyle.HasFontStyle(sfsItalic));
    // Content without a style leaves no style object, so StyleObj() must be checked for null again
    // after each new content.
    e->ParseContent(QString());
    EXPECT_EQ(e->StyleObj(), nullptr);
}

// Parents held in place (up to two) and in a list of their own (more) read alike: every
// step of adding in front or at the end and removing leaves the order a plain list keeps.
TEST_F(ElementTest, ParentsKeepTheirOrderInPlaceAndInAList)
{
    TBaseElement *x = El(10, QStringLiteral("X"));
    TBaseElement *p[] = {El(11), El(12), El(13), El(14)};
    // Parent is an index into p. The order goes 0; 1 0; 1 0 2; 3 1 0 2; then by removal 3 0 2; 0
    // 2; 0; then 2 0; the same again, as 0 is already there; 2; nothing; 3. This crosses the limit
    // of two in both directions and passes through empty.
    const struct {
        int Parent;
        bool Add, InFront;
    } steps[] = {
        {0, true, false}, {1, true, true},  {2, true, false}, {3, true, true},  {1, false, false}, {3, false, false},
        {2, false, false}, {2, true, true}, {0, true, false}, {0, false, false}, {2, false, false}, {3, true, false},
    };
    TElementPtrList expected;
    for (const auto &step : steps) {
        TBaseElement *parent = p[step.Parent];
        if (step.Add) {
            x->AddParent(parent, step.InFront);
            // Taken out before it is put back, because adding a parent that is already there moves
            // it and does not list it twice.
            expected.removeAll(parent);
            step.InFront ? expected.prepend(parent) : expected.append(parent);
        } else {
            x->RemoveParent(parent);
            expected.removeAll(parent);
        }
        std::vector<TBaseElement *> actual;
        // Parents() may be null for an element without parents, so null and an empty list are both
        // read as none.
        if (const TParentList *parents = x->Parents())
            actual.assign(parents->begin(), parents->end());
        EXPECT_EQ(actual, std::vector<TBaseElement *>(expected.begin(), expected.end())) << "after step of parent " << step.Parent;
        const TElementPtrList asList = x->Parents() ? TElementPtrList(*x->Parents()) : TElementPtrList();
        EXPECT_EQ(asList.size(), expected.size());
        EXPECT_EQ(x->ParentsCount(), expected.size());
        for (TBaseElement *e : p)
            EXPECT_EQ(x->GetIsChildOf(e), expected.contains(e));
        // The parent's own count must follow too, or the two ends of a link would drift apart.
        for (TBaseElement *e : p)
            EXPECT_EQ(e->CountChilds(), expected.contains(e) ? 1 : 0);
    }
}

// Children leaving a parent (the first, one in the middle, the last, one that never came)
// leave the others in the order they came, as a plain list does.
TEST_F(ElementTest, ChildrenLeavingKeepTheOthersInOrder)
{
    TBaseElement *parent = El(20, QStringLiteral("P"));
    std::vector<TBaseElement *> kids;
    for (int i = 0; i < 6; ++i)
        kids.push_back(El(21 + i));
    TBaseElement *stranger = El(30);
    TElementPtrList expected;
    for (TBaseElement *k : kids) {
        k->AddParent(parent, false);
        expected.append(k);
    }
    // The children left after each step, by index, are 1 2 3 4 5; 1 2 4 5; 1 2 4; the same after
    // the stranger; 2 4; 4; none.
    for (TBaseElement *leaving : {kids[0], kids[3], kids[5], stranger, kids[1], kids[2], kids[4]}) {
        leaving->RemoveParent(parent);
        expected.removeAll(leaving);
        // The child list must still be there after the last child has left. The assertion also
        // guards the dereference on the next line.
        ASSERT_TRUE(parent->Childs());
        EXPECT_EQ(*parent->Childs(), expected);
        EXPECT_FALSE(leaving->GetIsChildOf(parent));
    }
    EXPECT_EQ(parent->CountChilds(), 0);
}

// A catalogue of hundreds of thousands holds one element per entry: what only some
// elements use lives outside them.
TEST(ElementRoom, AnElementHoldsNoRoomForWhatFewUse)
{
    // This is an upper bound, so a smaller element passes. With 300000 elements, each 8 bytes more
    // would cost 2.4 MB.
    EXPECT_LE(sizeof(TBaseElement), 88u);
}

TEST_F(ElementTest, ParentsChildrenAndPaths)
{
    TBaseElement *a = El(1, QStringLiteral("A")), *b = El(2, QStringLiteral("B")), *c = El(3, QStringLiteral("C"));
    TBaseElement *p = El(4, QStringLiteral("P")), *q = El(5, QStringLiteral("Q"));
    TBaseElement *x = El(6, QStringLiteral("X"));
    x->AddParent(q, false);
    x->AddParent(p, false);
    // The order is Q P at this point. Adding P in front moves it to P Q, and doing so again
    // changes nothing, so there are still two parents and P has one child.
    x->AddParent(p, true);
    x->AddParent(p, true);
    ASSERT_EQ(x->ParentsCount(), 2);
    EXPECT_EQ(x->FirstParent(), p);
    EXPECT_EQ(x->GetParentByIndex(1), q);
    EXPECT_EQ(p->CountChilds(), 1);
    EXPECT_TRUE(x->GetIsChildOf(p));
    EXPECT_TRUE(p->GetIsParentOf(x));
    EXPECT_TRUE(HasChildElement(p, x));
    x->RemoveParent(p);
    EXPECT_EQ(p->CountChilds(), 0);
    EXPECT_EQ(x->FirstParent(), q);
    // An index out of range throws; it does not return null.
    EXPECT_THROW(x->GetParentByIndex(5), EListError);

    c->AddParent(b, true);
    b->AddParent(a, true);
    // The path runs from the top down with a separator before every name. Passing true as the last
    // argument puts one more in front, and an element as the second argument ends the climb there,
    // with that element included.
    EXPECT_EQ(c->GetPathToRoot(QStringLiteral("\\"), nullptr, false), QStringLiteral("\\A\\B\\C"));
    EXPECT_EQ(c->GetPathToRoot(QStringLiteral("\\"), nullptr, true), QStringLiteral("\\\\A\\B\\C"));
    EXPECT_EQ(c->GetPathToRoot(QStringLiteral("/"), b, false), QStringLiteral("/B/C"));
    EXPECT_EQ(GetElementPathName(c), QStringLiteral("\\\\A\\B\\C"));
    a->AddParent(c, true); // a cycle ends after each element once
    EXPECT_EQ(c->GetPathToRoot(QStringLiteral("/"), nullptr, false), QStringLiteral("/A/B/C"));
    TBaseElement *root = nullptr;
    TElementPtrList walked;
    // Root receives the topmost element reached, and walked lists the same elements as the path,
    // from the top down.
    c->GetPathToRoot2(QStringLiteral("/"), root, false, &walked);
    EXPECT_EQ(root, a);
    EXPECT_EQ(walked, (TElementPtrList{a, b, c}));
}

TEST_F(ElementTest, ReferencesNamesAndStates)
{
    TBaseElement *e = El(15, QStringLiteral("Ivan \"Big\""));
    EXPECT_EQ(GetElementRefStr(e), QStringLiteral("3:15"));
    EXPECT_EQ(e->getIDAsStr(), QStringLiteral("3:15"));
    EXPECT_EQ(GetElementRefStr(nullptr), QStringLiteral("nil"));
    // An element without a catalogue has no reference, so it reads "nil" just like a null pointer.
    TBaseElement loose(nullptr, 4);
    EXPECT_EQ(GetElementRefStr(&loose), QStringLiteral("nil"));
    // A name that already holds a quote is left alone; others are put in quotes.
    EXPECT_EQ(GetElementQuotedViewName(e), QStringLiteral("Ivan \"Big\""));
    EXPECT_EQ(GetElementQuotedViewName(El(16, QStringLiteral("x"))), QStringLiteral("\"x\""));
    // The null entry is skipped and leaves neither an empty item nor "nil" in the result.
    TElementPtrList list{e, nullptr, Cat()->GetElementByID(16)};
    EXPECT_EQ(GetElementRefsStr(&list, QLatin1Char(',')), QStringLiteral("3:15,3:16"));

    // Delete only marks the element: the pointer stays usable, and Change brings the element back.
    e->Delete();
    EXPECT_TRUE(e->IsDeleted());
    EXPECT_FALSE(e->Visible());
    e->Change(QStringLiteral("New"), QString());
    EXPECT_FALSE(e->IsDeleted());
    EXPECT_EQ(e->ElName(), QStringLiteral("New"));
    e->setUnknownName(QStringLiteral("ignored"), QString()); // known elements keep their name
    EXPECT_EQ(e->ElName(), QStringLiteral("New"));

    TBaseElement *t = El(17, QString());
    TElementStates s;
    s.Include(esTmpUnknown);
    // A temporary unknown does not count as unknown until PromoteTmpUnknown trades one state for
    // the other. Until then it can still take a name and an avatar.
    t->SetStates(s);
    EXPECT_FALSE(t->IsUnknown());
    t->setUnknownName(QStringLiteral("Named"), QStringLiteral("http://a"));
    EXPECT_TRUE(t->States().Contains(esNameInited));
    EXPECT_EQ(t->AvatarUrl(), QStringLiteral("http://a"));
    PromoteTmpUnknown(t);
    EXPECT_TRUE(t->IsUnknown());
    EXPECT_FALSE(t->States().Contains(esTmpUnknown));
    // The element has empty content and so no style yet; setting the colour must create the style
    // object.
    SetCommandElementFontColor(t);
    EXPECT_EQ(t->StyleObj()->CatStyle.FontColor, clNavy);
}

TEST_F(ElementTest, OrderingAndKeywords)
{
    TBaseElement *hi = El(1, QStringLiteral("б"), QStringLiteral("<el_priority>5</el_priority>"));
    TBaseElement *lo = El(2, QStringLiteral("А"));
    // The element with priority 5 sorts ahead of the one with 0 here, so this method and the
    // function below must not be mixed in one sort.
    EXPECT_EQ(hi->compareByPriorityWith(lo), -1);
    EXPECT_EQ(CompareElementsByPriorityAndName(hi, lo), 1); // lower priority first here
    EXPECT_EQ(CompareElementsByViewName(lo, hi), -1);
    // A null on one side compares as equal.
    EXPECT_EQ(CompareElementsByViewName(nullptr, hi), 0);
    // Works byte by byte: the hyphen and the blank are dropped, the digit stays, C0 and DF become
    // E0 and FF, and E0 is kept.
    EXPECT_EQ(StringToKeyword(QByteArray("Ab-1 \xC0\xDF\xE0")), QByteArray("ab1\xE0\xFF\xE0"));
}

TEST_F(ElementTest, ReduceToListedWithGroups)
{
    TBaseElement *g = El(1, QStringLiteral("G")), *a = El(2, QStringLiteral("a")), *b = El(3, QStringLiteral("b"));
    TBaseElement *out = El(4, QStringLiteral("out"));
    a->AddParent(g, true);
    out->AddParent(g, true);
    TElementPtrList list{g, a, b};
    TElementPtrList selection{a, out};
    // Both lists are changed and end up equal, in the same order. Element b goes because it was
    // neither selected nor the group of something selected.
    ReduceToListedWithGroups(list, selection, true);
    // out is not a candidate: dropped, its listed group taken instead; a stays.
    EXPECT_TRUE(list.contains(a));
    EXPECT_TRUE(list.contains(g));
    EXPECT_FALSE(list.contains(out));
    EXPECT_FALSE(list.contains(b));
    EXPECT_EQ(list, selection);
}

TEST_F(ElementTest, FolderParentsAndPaths)
{
    // A new client already has this catalogue, so it is fetched without being ensured first.
    TBaseCatalog *folders = FClient.GetCatalogByID(13);
    ASSERT_NE(folders, nullptr);
    TBaseElement *org = FClient.EnsureExsistCatalog(1)->AddElement(7, QStringLiteral("Org"), QString(), 0);
    TBaseElement *top = folders->AddElement(1, QStringLiteral("Top"), QStringLiteral("<parent>1:7</parent>"), 0);
    TBaseElement *sub = folders->AddElement(2, QStringLiteral("Sub"), QStringLiteral("<parent>13:1</parent>"), 0);
    auto *f = dynamic_cast<TFolderElement *>(sub);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ParentFolder(), top);
    EXPECT_EQ(sub->FirstParent(), top);
    EXPECT_EQ(top->FirstParent(), nullptr); // another catalogue's element is no parent folder
    // The path still starts with the organisation that the top folder names as its parent,
    // although FirstParent() is null there.
    EXPECT_EQ(f->pathToRoot(nullptr), QStringLiteral("Org / Top / Sub"));
    EXPECT_EQ(sub->GetExViewNameByType(2), QStringLiteral("Org / Top"));
    EXPECT_EQ(top->GetExViewNameByType(2), QStringLiteral("Org"));
    // A moved folder leaves its old parent.
    sub->ParseContent(QStringLiteral("<parent>13:3</parent>"));
    EXPECT_EQ(top->CountChilds(), 0);
    // No folder 3 exists, so an unknown element stands in for it and ParentFolder() is not null.
    EXPECT_TRUE(f->ParentFolder()->IsUnknown());
    Q_UNUSED(org);
}

} // namespace

TEST_F(ElementTest, AsBaseElementTellsElementsFromOtherObjects)
{
    TBaseElement *e = El(5);
    TKYTMsgID id(1, 2);
    EXPECT_EQ(AsBaseElement(static_cast<TBaseType *>(e)), e);
    EXPECT_EQ(AsBaseElement(static_cast<const TBaseType *>(e)), e);
    // A message id shares the base type but is no element, so it gives null instead of a bad cast.
    EXPECT_EQ(AsBaseElement(&id), nullptr);
    EXPECT_EQ(AsBaseElement(static_cast<TBaseType *>(nullptr)), nullptr);
}
