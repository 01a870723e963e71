#include "ZUD/Catalog/UnitDarvoElementInfoParser.h"

#include "SDK/WebAuthUrls.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"

#include <QSet>

#include <algorithm>

Integer TOneDarvoInfoItem::CatId() const
{
    return FElement ? FElement->CatID() : 0;
}

Integer TOneDarvoInfoItem::ElId() const
{
    return FElement ? FElement->ElID() : 0;
}

std::unique_ptr<TOneDarvoInfoItem> NewInfoItem(const QString &aCaption, const QString &aSubCaption, const QString &aUrl,
                                               TOneDarvoInfoKind aKind, const QString &aResourceName)
{
    auto item = std::make_unique<TOneDarvoInfoItem>();
    item->SetCaption(aCaption);
    item->SetSubCaption(aSubCaption);
    item->SetUrl(aUrl);
    item->SetInfoKind(aKind);
    item->SetResourceName(aResourceName);
    return item;
}

namespace {

// How a tag's value becomes the link of its line.
enum TInfoUrlKind : quint8 {
    iukNone,   // no link
    iukValue,  // the value itself, when it is a web address
    iukMailTo, // "mailto:" + the value
};

struct TInfoTagRow
{
    const char16_t *Tag;
    const char16_t *Label; // nullptr: the information text (no caption, the text below)
    TInfoUrlKind Url;
    TOneDarvoInfoKind Kind;
    const char16_t *Icon;
};

// Where the messengers come among a kind's rows.
constexpr TInfoTagRow kMessengersRow{nullptr, nullptr, iukNone, obikExApp, nullptr};

// static: constant
constexpr TInfoTagRow kPersonRows[] = {
    {u"user_email", u"E-mail", iukMailTo, obikEmail, u"SVG_INFO_EMAIL"},
    {u"cellular", u"Мобильный", iukNone, obikPhone, u"SVG_INFO_MOBILE"},
    {u"user_phone", u"Рабочий", iukNone, obikPhone, u"SVG_INFO_PHONE"},
    {u"user_fax", u"Факс", iukNone, obikPhone, u"SVG_INFO_FAX"},
    {u"icq", u"ICQ", iukNone, obikExApp, u"SVG_INFO_ICQ"},
    kMessengersRow,
    {u"site", u"Сайт", iukValue, obikDef, u"SVG_INFO_WEB"},
    {u"region", u"Регион", iukNone, obikDef, u"SVG_INFO_REGION"},
    {u"user_information", nullptr, iukNone, obikText, u"SVG_INFO_INFO"},
};

// static: constant
constexpr TInfoTagRow kCompanyRows[] = {
    {u"inn", u"ИНН", iukNone, obikDef, u"SVG_INFO_REGION"},
    {u"kpp", u"КПП", iukNone, obikDef, u"SVG_INFO_REGION"},
    {u"post_address", u"Почтовый адрес", iukNone, obikDef, u"SVG_INFO_REGION"},
    {u"legal_address", u"Юридический адрес", iukNone, obikDef, u"SVG_INFO_REGION"},
    {u"actual_address", u"Местонахождение", iukNone, obikDef, u"SVG_INFO_REGION"},
    {u"phone", u"Телефон", iukNone, obikPhone, u"SVG_INFO_PHONE"},
    {u"fax", u"Факс", iukNone, obikPhone, u"SVG_INFO_FAX"},
    {u"email", u"E-mail", iukMailTo, obikEmail, u"SVG_INFO_EMAIL"},
    kMessengersRow,
    {u"website", u"Сайт", iukValue, obikDef, u"SVG_INFO_WEB"},
    {u"information", nullptr, iukNone, obikText, u"SVG_INFO_INFO"},
};

// static: constant
constexpr TInfoTagRow kCommunityRows[] = {
    {u"phone", u"Рабочий", iukNone, obikPhone, u"SVG_INFO_PHONE"},
    {u"fax", u"Факс", iukNone, obikPhone, u"SVG_INFO_FAX"},
    {u"email", u"E-mail", iukMailTo, obikEmail, u"SVG_INFO_EMAIL"},
    kMessengersRow,
    {u"site", u"Сайт", iukValue, obikDef, u"SVG_INFO_WEB"},
    // A community's address links to its own text (a company's has no link).
    {u"address", u"Местонахождение", iukValue, obikDef, u"SVG_INFO_REGION"},
    {u"information", nullptr, iukNone, obikText, u"SVG_INFO_INFO"},
};

// How a messenger's value becomes its link.
enum TMessengerUrlKind : quint8 {
    mukDigits, // prefix + the value without "+", blanks, dashes and brackets
    mukValue,  // prefix + the value
    mukPage,   // the value itself, when it is a web address
};

struct TMessengerRow
{
    const char16_t *Tag;
    const char16_t *Caption;
    const char16_t *Prefix;
    TMessengerUrlKind Url;
    const char16_t *Icon;
};

// static: constant
constexpr TMessengerRow kMessengerRows[] = {
    {u"whatsapp", u"WhatsApp", u"whatsapp://send?phone=", mukDigits, u"SVG_INFO_WHATSAPP"},
    {u"viber", u"Viber", u"viber://add?number=", mukDigits, u"SVG_INFO_VIBER"},
    {u"telegram", u"Telegram", u"tg://resolve?domain=", mukValue, u"SVG_INFO_TELEGRAM"},
    {u"zoom", u"Zoom", nullptr, mukPage, u"SVG_INFO_ZOOM"},
    {u"skype", u"Skype", u"skype://", mukValue, u"SVG_INFO_SKYPE"},
    {u"vk", u"ВКонтакте", nullptr, mukPage, u"SVG_INFO_VK"},
    {u"facebook", u"Facebook", nullptr, mukPage, u"SVG_INFO_FACEBOOK"},
    {u"instagram", u"Instagram", nullptr, mukPage, u"SVG_INFO_INSTAGRAM"},
};

QString InfoText(const char16_t *aText)
{
    return aText ? QString::fromUtf16(aText) : QString();
}

// A value the server wrote becomes a link only when it opens a web page: with "http://" or
// "https://" in front, or with no scheme at all (a bare host the opener completes). Any other
// scheme ("javascript:", "file:") would hand the content's author a way to run something on
// the reader's machine, so such a line is shown without a link.
QString WebLinkOf(const QString &aValue)
{
    const QString value = aValue.trimmed();
    if (value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return aValue;
    for (const QChar c : value) {
        if (c == QLatin1Char(':'))
            return QString();
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            break;
    }
    return aValue;
}

// The messenger number as its link wants it: without "+", blanks, dashes and brackets.
QString MessengerDigits(const QString &aValue)
{
    QString digits;
    digits.reserve(aValue.size());
    for (const QChar c : aValue)
        if (c != QLatin1Char('+') && c != QLatin1Char(' ') && c != QLatin1Char('-') && c != QLatin1Char('(') && c != QLatin1Char(')'))
            digits.append(c);
    return digits;
}

// The value of a tag when it gives a line (not blank), as stored; empty otherwise.
QString LineValue(const TContentTags &aTags, const char16_t *aTag)
{
    const QStringView value = aTags.ValueView(QStringView(aTag));
    return value.trimmed().isEmpty() ? QString() : value.toString();
}

void AddMessengerLines(const TContentTags &aTags, TOneDarvoInfoList &aList)
{
    for (const TMessengerRow &row : kMessengerRows) {
        const QString value = LineValue(aTags, row.Tag);
        if (value.isEmpty())
            continue;
        QString url;
        switch (row.Url) {
        case mukDigits: url = InfoText(row.Prefix) + MessengerDigits(value); break;
        case mukValue: url = InfoText(row.Prefix) + value; break;
        case mukPage: url = WebLinkOf(value); break;
        }
        aList.push_back(NewInfoItem(InfoText(row.Caption), QString(), url, obikExApp, InfoText(row.Icon)));
    }
}

template <size_t N>
void AddTagLines(const TContentTags &aTags, const TInfoTagRow (&aRows)[N], TOneDarvoInfoList &aList)
{
    for (const TInfoTagRow &row : aRows) {
        if (!row.Tag) {
            AddMessengerLines(aTags, aList);
            continue;
        }
        const QString value = LineValue(aTags, row.Tag);
        if (value.isEmpty())
            continue;
        QString url;
        if (row.Url == iukMailTo)
            url = QStringLiteral("mailto:") + value;
        else if (row.Url == iukValue)
            url = WebLinkOf(value);
        if (row.Label)
            aList.push_back(NewInfoItem(value, InfoText(row.Label), url, row.Kind, InfoText(row.Icon)));
        else
            aList.push_back(NewInfoItem(QString(), value, url, row.Kind, InfoText(row.Icon)));
    }
}

// The elements a section names: the comma-separated references of its tags, in the order of
// the tags and of the references, each element once, a reference without catalogue taken in
// aDefCatID. Unknown elements become placeholders of the catalogue client. One pass over
// each value with a set of what is listed, so a long list costs time in its length.
class TInfoRefList
{
public:
    TInfoRefList(TBaseCatalogClient *aClient, const TContentTags &aTags) : FClient(aClient), FTags(aTags) {}

    void Add(TBaseElement *aElement)
    {
        if (aElement && !FSeen.contains(aElement)) {
            FSeen.insert(aElement);
            FElements.push_back(aElement);
        }
    }
    void AddTag(const char16_t *aTag, Integer aDefCatID)
    {
        if (!FClient)
            return;
        const QStringView text = FTags.ValueView(QStringView(aTag));
        qsizetype from = 0;
        while (from < text.size()) {
            qsizetype comma = text.indexOf(QLatin1Char(','), from);
            if (comma < 0)
                comma = text.size();
            const QStringView item = text.mid(from, comma - from).trimmed();
            from = comma + 1;
            Integer elID = 0, catID = 0;
            if (item.isEmpty() || !ParseElementRef(item.toString(), elID, catID, aDefCatID))
                continue;
            Add(FClient->EnsureElementByIDAndCatID(elID, catID));
        }
    }
    const std::vector<TBaseElement *> &Elements() const { return FElements; }

private:
    TBaseCatalogClient *FClient;
    const TContentTags &FTags;
    QSet<TBaseElement *> FSeen;
    std::vector<TBaseElement *> FElements;
};

struct TInfoGroupLine
{
    TBaseElement *Element;
    int Rank;
    QString Group;
};

// Appends a built section to the card as a whole, in the order of its ranks.
void AppendSection(std::vector<TInfoGroupLine> &aSection, bool aSort, TOneDarvoInfoList &aList)
{
    if (aSort)
        std::stable_sort(aSection.begin(), aSection.end(), [](const TInfoGroupLine &A, const TInfoGroupLine &B) { return A.Rank < B.Rank; });
    for (TInfoGroupLine &line : aSection) {
        auto item = std::make_unique<TOneDarvoInfoItem>();
        item->SetInfoKind(obikIsGroup);
        item->SetElement(line.Element);
        item->SetGroupCaption(line.Group);
        aList.push_back(std::move(item));
    }
}

// Every element of the tags under one group, unsorted.
void AddPlainSection(TBaseCatalogClient *aClient, const TContentTags &aTags, std::initializer_list<const char16_t *> aTagNames,
                     Integer aDefCatID, const char16_t *aGroup, TOneDarvoInfoList &aList)
{
    TInfoRefList refs(aClient, aTags);
    for (const char16_t *tag : aTagNames)
        refs.AddTag(tag, aDefCatID);
    std::vector<TInfoGroupLine> section;
    section.reserve(refs.Elements().size());
    const QString group = InfoText(aGroup);
    for (TBaseElement *e : refs.Elements())
        section.push_back({e, 0, group});
    AppendSection(section, false, aList);
}

TDarvoElementType CommunityTypeOf(const TBaseElement *aElement, bool &aIsCommunity)
{
    const auto *community = dynamic_cast<const TDarvoCommunityElement *>(aElement);
    aIsCommunity = community != nullptr;
    return community ? community->DarvoType() : betUnknown;
}

// Members and parents: a department's staff first, then the groups it belongs to.
void AddMembersSection(TBaseElement *aElement, TBaseCatalogClient *aClient, const TContentTags &aTags, TOneDarvoInfoList &aList)
{
    bool isCommunity = false;
    const bool isDepartment = CommunityTypeOf(aElement, isCommunity) == betDepartment && isCommunity;
    TInfoRefList refs(aClient, aTags);
    if (isDepartment && aElement->Childs())
        for (TBaseElement *child : *aElement->Childs())
            if (dynamic_cast<TUserElement *>(child))
                refs.Add(child);
    refs.AddTag(u"darvo_parent_group", 4);

    std::vector<TInfoGroupLine> section;
    for (TBaseElement *e : refs.Elements()) {
        bool community = false;
        const TDarvoElementType type = CommunityTypeOf(e, community);
        if (dynamic_cast<TUserElement *>(e)) {
            if (isDepartment)
                section.push_back({e, 0, QStringLiteral("Сотрудники")});
        } else if (TOrgElement::_getIsCompany(e)) {
            section.push_back({e, 1, QStringLiteral("Организации")});
        } else if (community && type != betApplication) {
            section.push_back({e, 2, QStringLiteral("Сообщества")});
        }
    }
    AppendSection(section, true, aList);
}

// Branches, departments, warehouses and groups; companies and applications are left out.
void AddSubGroupsSection(TBaseCatalogClient *aClient, const TContentTags &aTags, TOneDarvoInfoList &aList)
{
    TInfoRefList refs(aClient, aTags);
    refs.AddTag(u"darvo_subgroups", 4);
    std::vector<TInfoGroupLine> section;
    for (TBaseElement *e : refs.Elements()) {
        bool community = false;
        const TDarvoElementType type = CommunityTypeOf(e, community);
        if (!community)
            continue;
        int rank;
        switch (type) {
        case betDepartment: rank = 0; break;
        case betFilial: rank = 1; break;
        case betStock: rank = 2; break;
        case betGroup: rank = 3; break;
        default: continue;
        }
        section.push_back({e, rank, DarvoTypeNamePlural(type)});
    }
    AppendSection(section, true, aList);
}

void AddGroupSections(TBaseElement *aElement, TBaseCatalogClient *aClient, const TContentTags &aTags, TOneDarvoInfoList &aList)
{
    AddMembersSection(aElement, aClient, aTags, aList);
    AddSubGroupsSection(aClient, aTags, aList);
    AddPlainSection(aClient, aTags, {u"darvo_apps"}, 4, u"Внутренние приложения", aList);
    AddPlainSection(aClient, aTags, {u"mobile_apps"}, 4, u"Мобильные приложения", aList);
}

// The line that names the element: its full name, its address on the network's mobile web
// site (by its unique name, its system id or its code) and the link of its information page.
std::unique_ptr<TOneDarvoInfoItem> IdentityLine(const TBaseElement *aElement, const TContentTags &aTags)
{
    const QString code = MakeElementCode(aElement->CatID(), aElement->ElID());
    QString name = aTags.ValueView(u"darvo_unique_name").trimmed().toString();
    if (name.isEmpty())
        name = aTags.ValueView(u"darvo_system_id").trimmed().toString();
    if (name.isEmpty())
        name = code;
    // The information page's inner link as the web client writes it.
    const QString host = WebMobileHost();
    const QString url = code.isEmpty() ? QString() : QStringLiteral("https://") + host.toLower() + QLatin1Char('/') + code + QStringLiteral("/info");
    return NewInfoItem(aElement->GetExViewNameByType(0), host + QLatin1Char('/') + name, url, obikID, QStringLiteral("SVG_INFO_DARVO"));
}

} // namespace

std::unique_ptr<TOneDarvoInfoList> ParseElementInfo(TBaseElement *aElement, const QString &aContent)
{
    if (!aElement)
        return nullptr;
    auto list = std::make_unique<TOneDarvoInfoList>();
    try {
        const TContentTags tags(aContent);
        list->push_back(IdentityLine(aElement, tags));
        TBaseCatalogClient *client = aElement->Catalog() ? aElement->Catalog()->CatalogClient() : nullptr;
        if (dynamic_cast<TUserElement *>(aElement)) {
            AddTagLines(tags, kPersonRows, *list);
            AddPlainSection(client, tags, {u"gr_id", u"subgroups", u"other_companies"}, 1, u"Организации", *list);
            AddPlainSection(client, tags, {u"main_community_id", u"other_communities"}, 4, u"Сообщества", *list);
        } else if (TOrgElement::_getIsCompany(aElement)) {
            AddTagLines(tags, kCompanyRows, *list);
            AddGroupSections(aElement, client, tags, *list);
        } else if (aElement->CatID() == 4) {
            AddTagLines(tags, kCommunityRows, *list);
            AddGroupSections(aElement, client, tags, *list);
        }
    } catch (...) {
        // The card of a content that could not be read (out of memory) is what was made.
    }
    return list;
}
