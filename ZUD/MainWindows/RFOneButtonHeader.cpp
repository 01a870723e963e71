/*
 * Shows one pill-shaped action button in a strip and gives it a tag that names the action of its
 * click. The constructor leaves the strip hidden with its colour, shared styles and centring
 * ready. SetButtonStyle does the rest: a new kind clears the items, adds one caption from the two
 * lookup functions, lays it out and fits the height, while obhNone only hides the strip. The kind
 * shown is kept in FButtonStyle, so asking for it again builds nothing.
 */
#include "ZUD/MainWindows/RFOneButtonHeader.h"

#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/RichView/RFStyles.h"

#include <algorithm>

namespace {

constexpr Integer kMinHeaderHeight = 20;

// The pill: white-edged green round rectangle, the caption centred in it. The shared
// style table keeps one copy however many strips ask.
Integer PillParaStyle()
{
    TRFParaStyle p;
    InitParaStyle(p);
    p.Align = rfaCenter;
    p.VAlign = rfvaCenter;
    p.BorderStyle = rfbsRoundRect;
    p.roundCornersDiameter = 40;
    p.Margin = TRect(0, 1, 0, 1);
    p.TextMargin = TRect(16, 4, 16, 4);
    p.BorderWidth = TRect(1, 1, 1, 1);
    p.BorderColor = clWhite;
    p.BackColor = RGBColor(0x22, 0x8B, 0x22);
    return GetDefRFStyles()->AddParaStyle(p, true);
}

} // namespace

QString OneButtonHeaderCaption(TRFOneButtonHeaderStyle aStyle)
{
    switch (aStyle) {
    case obhSubscribe:
        return QStringLiteral("Подписаться");
    case obhInstallApp:
        return QStringLiteral("Установить сервис");
    case obhOpenWebApp:
        return QStringLiteral("Открыть сервис");
    case obhAddToContacts:
        return QStringLiteral("Добавить в контакты");
    case obhNone:
        break;
    }
    return QString();
}

QString OneButtonHeaderTag(TRFOneButtonHeaderStyle aStyle)
{
    switch (aStyle) {
    // Subscribing and installing share one tag: the click alone does not tell them apart, only the
    // caption does.
    case obhSubscribe:
    case obhInstallApp:
        return QStringLiteral("app:lineSubscribe");
    case obhOpenWebApp:
        return QStringLiteral("app:openWebApp");
    case obhAddToContacts:
        return QStringLiteral("app:addToContacts");
    case obhNone:
        break;
    }
    return QString();
}

TRFOneButtonHeader::TRFOneButtonHeader(TComponent *aOwner) : TRFControl(aOwner)
{
    SetVisible(false);
    SetColor(RGBColor(0xD1, 0xEC, 0xF1));
    InitDefRFStyles();
    SetStyles(GetDefRFStyles());
    Options |= rfoDisableTextSelection | rfoHideSelection;
    Options &= ~rfoScrollBottom;
    SetDisableScrollBar(true);
    Items()->setLayoutWH(rflFillParent, rflWrapContent);
    TRFParaStyle root;
    InitParaStyle(root);
    root.Align = rfaCenter;
    root.VAlign = rfvaCenter;
    root.LayoutWidth = rflFillParent;
    Items()->SetParaID(addLocalParaStyleNo(root));
}

void TRFOneButtonHeader::SetButtonStyle(TRFOneButtonHeaderStyle aValue)
{
    if (aValue == FButtonStyle) {
        SetVisible(aValue != obhNone);
        return;
    }
    FButtonStyle = aValue;
    // Hiding keeps the old items until another kind arrives. FButtonStyle is already obhNone here,
    // so showing the former kind again builds its button anew.
    if (aValue == obhNone) {
        SetVisible(false);
        return;
    }
    BeginUpdate();
    Clear();
    const TRFDefStyleIds &def = DefRFStyleIds();
    const Integer white = GetDefRFStyles()->AddTextStyle2(clWhite, fsBold, def.DefTextBlack, 0, true);
    TRFICaption *caption = TRFICaption::addCaption(Items(), OneButtonHeaderCaption(aValue), white);
    caption->SetParaID(PillParaStyle());
    caption->SetUrlID(0);
    caption->Include(dipLink);
    caption->SetStrTag(OneButtonHeaderTag(aValue));
    EndUpdate();
    Format(false);
    // Needs the Format above, because TotalHeight() is read from the finished layout. Without a
    // scaler a content height of 14 gives 20, and 31 stays 31.
    SetHeight(std::max<Integer>(Scaler() ? Scaler()->px(kMinHeaderHeight) : kMinHeaderHeight, TotalHeight()));
    SetVisible(true);
}
