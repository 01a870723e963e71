// The items of a text with task tags on a view: styles by [b], links, par and user
// references with their link ids and tags, names formatted and taken from the catalogue.
#include "ZUD/Tasks/TaskMsgItems.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "tests/SDK/RichView/RFViewKit.h"

#include <gtest/gtest.h>

namespace {

constexpr Integer kNormal = 0;
constexpr Integer kBold = 1;

struct TShown
{
    QString Class;
    QString Text;
    Integer Style = 0;
    Integer Link = 0;
    QString StrTag;
    Integer IntTag = 0;
    bool operator==(const TShown &) const = default;
};

TShown S(const QString &aClass, const QString &aText, Integer aStyle, Integer aLink = -1, const QString &aStrTag = {},
         Integer aIntTag = 0)
{
    TShown r;
    r.Class = aClass;
    r.Text = aText;
    r.Style = aStyle;
    r.Link = aLink;
    r.StrTag = aStrTag;
    r.IntTag = aIntTag;
    return r;
}

std::ostream &operator<<(std::ostream &aOut, const TShown &a)
{
    return aOut << a.Class.toStdString() << " '" << a.Text.toStdString() << "' style " << a.Style << " link " << a.Link
                << " tag " << a.StrTag.toStdString() << "/" << a.IntTag;
}

std::vector<TShown> Shown(TRFItems *aItems)
{
    std::vector<TShown> out;
    for (Integer i = 0; i < aItems->Count(); ++i) {
        auto *c = dynamic_cast<TRFICaption *>(aItems->GetItemByIndex(i));
        if (!c)
            continue;
        out.push_back(S(c->ClassName(), c->GetDrawText(), c->StyleNo(), c->UrlID(), c->StrTag(), c->IntTag()));
    }
    return out;
}

TEST(TaskMsgItems, TaggedTextBecomesStyledTextAndReferences)
{
    struct TCase
    {
        QString Text;
        std::vector<TShown> Items;
    };
    const QString caption = QStringLiteral("TRFICaption");
    const QString parName = QStringLiteral("TRFIParName");
    const QString userName = QStringLiteral("TRFIElementName");
    const TCase cases[] = {
        {QStringLiteral("[b]Итог[/b] [userID=12] принял [parnameID=5:77]"),
         {S(caption, QStringLiteral("Итог"), kBold),
          S(caption, QStringLiteral(" "), kNormal),
          S(userName, QStringLiteral("Иванов"), kNormal, TASK_LINK_USER_NAME, QString(), 12),
          S(caption, QStringLiteral(" принял "), kNormal),
          S(parName, QStringLiteral("5:77"), kNormal, TASK_LINK_PAR_NAME, QStringLiteral("5:77"))}},
        {QStringLiteral("[i]x[/i]"), {S(caption, QStringLiteral("[i]x[/i]"), kNormal)}},
        // References with anything but ids stay text.
        {QStringLiteral("[userID=1;drop] [parnameID=5:7x]"),
         {S(caption, QStringLiteral("[userID=1;drop] [parnameID=5:7x]"), kNormal)}},
        {QStringLiteral("см. [url=#A15]задачу[/url]"),
         {S(caption, QStringLiteral("см. "), kNormal),
          S(caption, QStringLiteral("задачу"), kNormal, TASK_LINK_URL, QStringLiteral("#A15"))}},
        // A user the catalogue does not name shows the id.
        {QStringLiteral("[userID=99]"), {S(userName, QStringLiteral("99"), kNormal, TASK_LINK_USER_NAME, QString(), 99)}},
    };
    for (const TCase &c : cases) {
        rftest::TFormView v;
        addTaskTextItems(v.View->Items(), c.Text, kNormal, kBold,
                         [](Integer aID) { return aID == 12 ? QStringLiteral("Иванов") : QString(); });
        EXPECT_EQ(Shown(v.View->Items()), c.Items) << c.Text.toStdString();
    }
}

TEST(TaskMsgItems, UserNamesAreFormattedAndTakenFromTheirElement)
{
    const QString name = QStringLiteral("Анна");
    EXPECT_EQ(FormatElementCaption(name, 0), name);
    EXPECT_EQ(FormatElementCaption(name, rffcLQuot | rffcRQuot), QStringLiteral("\"Анна\""));
    EXPECT_EQ(FormatElementCaption(name, rffcRComma | rffcRSpace), QStringLiteral("Анна, "));
    EXPECT_EQ(FormatElementCaption(name, rffcRSpace), QStringLiteral("Анна "));

    rftest::TFormView v;
    TRFIElementName *item = TRFIElementName::makeNew(v.View->Items(), 1002, rffcRSpace, kBold);
    EXPECT_EQ(item->IntTag(), 1002);
    EXPECT_EQ(item->UrlID(), TASK_LINK_USER_NAME);
    EXPECT_EQ(item->StyleNo(), kBold);
    TBaseCatalog users{nullptr, 2};
    TUserElement other(&users, 1003);
    other.Init(QStringLiteral("Борис"), QString(), 0);
    item->initByElement(&other);
    item->initByElement(nullptr);
    EXPECT_EQ(item->GetDrawText(), QString());
    TUserElement anna(&users, 1002);
    anna.Init(name, QString(), 0);
    item->initByElement(&anna);
    EXPECT_EQ(item->GetDrawText(), QStringLiteral("Анна "));
}

} // namespace
