/*
 * Turns a task message and its tagged texts into items of a rich text view. buildTaskMsgItems
 * drives the work for one message: it clears the group, adds the time and sender, then either
 * tinted blocks with a label and an action row, for a par or the first message, or a plain action
 * row followed by the text. Change texts go through addTaskTextItems, message texts through the
 * BBCode reader. The style numbers come from MakeTaskMsgStyles and must belong to the style table
 * of the view that shows the items. A sender starts as a bare id, which initByElement can replace
 * with the name.
 */
#include "ZUD/Tasks/TaskMsgItems.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ImageListBox.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFBrowser.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskMsgItemsPlan.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/ImgList.h"

#include <QDateTime>
#include <QImage>

// The closing quotation mark goes in before the separator, and a comma wins over a space: Ann with
// all four flags becomes "Ann", with a space after the comma. An empty name still gets its marks
// and separator.
QString FormatElementCaption(const QString &aName, TRFFormatCaptionSmpls aFormat)
{
    QString s = aName;
    if (aFormat & rffcLQuot)
        s.prepend(QLatin1Char('"'));
    if (aFormat & rffcRQuot)
        s.append(QLatin1Char('"'));
    if (aFormat & rffcRComma)
        s.append(QStringLiteral(", "));
    else if (aFormat & rffcRSpace)
        s.append(QLatin1Char(' '));
    return s;
}

// The item is returned without a caption: the caller sets one with SetUserName, or initByElement
// does once the element is known. initByElement compares the number tag, so it must stay the user
// id. Clearing both line flags lets the name continue the line in front of it.
TRFIElementName *TRFIElementName::makeNew(TRFItems *aParent, Integer aUserID, TRFFormatCaptionSmpls aFormatSmpl,
                                          Integer aTextStyleNo)
{
    auto *item = new TRFIElementName(aParent);
    aParent->AddItem(item, true);
    item->Exclude(dipLineStarted);
    item->Exclude(dipLineBreak);
    item->SetStyleNo(aTextStyleNo);
    item->SetIntTag(aUserID);
    item->SetUrlID(TASK_LINK_USER_NAME);
    item->FFormatSmpl = aFormatSmpl;
    return item;
}

// No element, or one of another user, leaves the caption as it is, so one element can be offered
// to many name items and only the matching ones change.
void TRFIElementName::initByElement(const TBaseElement *aElement)
{
    if (aElement && aElement->ElID() == IntTag())
        SetUserName(aElement->ViewName());
}

// The stored quotes stand outside the format's separator: with rffcRSpace the space comes before
// the closing quote. addTaskTextItems uses format 0 with its quotes, so there the quote follows
// the name directly.
void TRFIElementName::SetUserName(const QString &aName)
{
    SetCaption(FQuoteBefore + FormatElementCaption(aName, FFormatSmpl) + FQuoteAfter);
}

// Only stores the quotes; the shown text takes them at the next SetUserName. Call this first, as
// addTaskTextItems does.
void TRFIElementName::SetQuotes(const QString &aBefore, const QString &aAfter)
{
    FQuoteBefore = aBefore;
    FQuoteAfter = aAfter;
}

namespace {

// Takes an item that is already constructed, so that plain captions and TRFIParName share one
// set-up, and returns it for the caller to put the target in its text tag.
TRFICaption *AddRefCaption(TRFICaption *aItem, TRFItems *aParent, const QString &aText, Integer aStyle, Integer aLinkID)
{
    aParent->AddItem(aItem, true);
    aItem->Exclude(dipLineStarted);
    aItem->Exclude(dipLineBreak);
    aItem->SetStyleNo(aStyle);
    aItem->SetUrlID(aLinkID);
    aItem->SetCaption(aText);
    return aItem;
}

} // namespace

// The text is cut into runs first and each run becomes at most one item, in order, so a text that
// changes between normal and bold takes several captions.
void addTaskTextItems(TRFItems *aParent, const QString &aText, Integer aTextStyle, Integer aBoldTextStyle,
                      const TTaskUserNameFunc &aUserName)
{
    if (!aParent)
        return;
    std::vector<TTaskTextRun> runs = ReadTaskTextTags(aText);
    // Has to come before the loop: user runs hand their Before and After quotes to SetQuotes, and
    // a quote left in a neighbouring text item could be parted from the name by a line break.
    GlueQuotesToNames(runs);
    for (const TTaskTextRun &run : runs) {
        const Integer style = run.Bold ? aBoldTextStyle : aTextStyle;
        switch (run.Kind) {
        case TTaskTextRunKind::Text:
            if (!run.Text.isEmpty())
                TRFICaption::addCaption(aParent, run.Text, style);
            break;
        case TTaskTextRunKind::Link:
            AddRefCaption(new TRFICaption(aParent), aParent, run.Text, style, TASK_LINK_URL)->SetStrTag(run.Target);
            break;
        case TTaskTextRunKind::ParRef:
            // The reference is both caption and text tag; the tag still holds it after the caption
            // is replaced by the par's name.
            AddRefCaption(new TRFIParName(aParent), aParent, run.Target, style, TASK_LINK_PAR_NAME)->SetStrTag(run.Target);
            break;
        case TTaskTextRunKind::UserRef: {
            TRFIElementName *item = TRFIElementName::makeNew(aParent, run.UserID, 0, style);
            item->SetQuotes(run.Before, run.After);
            const QString name = aUserName ? aUserName(run.UserID) : QString();
            // No name function and an empty answer both fall back to the id, so user 42 shows as
            // 42 instead of a blank.
            item->SetUserName(name.isEmpty() ? QString::number(run.UserID) : name);
            break;
        }
        }
    }
}

// ---------------------------------------------------------------- message groups

namespace {

constexpr TColor kStatusDone = TColor(0x7E9A72);
constexpr TColor kStatusNotDone = TColor(0x4B38FF);
constexpr TColor kActionText = TColor(0xB86D00);
constexpr Integer kStageImageSize = 16;
// The stages fill indexes 0 to 7, which puts the marks at 8 and 9. Loading and drawing both use
// this constant, so they stay in step.
constexpr Integer kStageImageCount = 8;
// The two verification marks (open task, closed task) follow the stage images.
constexpr Integer kParCheckImage = kStageImageCount;
// The width the mark takes inside a label (its disc and the 2 pixels it stands out).
constexpr Integer kParMarkRoom = 9;

// A text style from the table's style 0: colours, bold, the size step.
Integer AddTaskTextStyle(TRFStyles *aStyles, TColor aColor, TColor aBack, bool aBold, Integer aSizeStep)
{
    // The size step is relative to the table's base style: a base size of 10 with a step of -1
    // gives 9.
    TRFTextStyle st = aStyles->GetTextStyleRec(0);
    st.Color = aColor;
    st.BackColor = aBack;
    st.Style = aBold ? st.Style | fsBold : st.Style & ~unsigned(fsBold);
    st.Size += aSizeStep;
    // These two come along in the copy of style 0; zeroing them keeps its values out of a style
    // with another size or weight.
    st.tmBaseLine = 0;
    st.tmHeight = 0;
    return aStyles->AddTextStyle(st, true);
}

// Draws nothing unless the list holds at least ten images, because the marks are its images 8 and
// 9.
void DrawVerificationMark(TCustomImageList *aImages, bool aTaskClosed, TRFIILabelRoundCorners *aLabel,
                          TCanvas &aCanvas, const TRect &aRect)
{
    if (!aImages || aImages->Count() <= kParCheckImage + 1)
        return;
    // Drawn at the view's density: the list's copy for the label's scaler.
    TCustomImageList *list = aImages;
    // Only a stretch list can give a copy for the label's scale; another list is drawn as it is.
    // The position below depends on the width of the list chosen here.
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(aImages))
        list = stretch->getBy(aLabel ? aLabel->Scaler() : nullptr);
    const Integer index = kParCheckImage + (aTaskClosed ? 1 : 0);
    // With a right edge of 100 and a 16-pixel image the mark starts at 86 and ends at 102, 2
    // pixels outside the label.
    list->Draw(aCanvas, aRect.Right - list->Width() + 2, aRect.Top + 1, index);
}

void AddLinePart(TRFItem *aItem)
{
    aItem->Exclude(dipLineStarted);
    aItem->Exclude(dipLineBreak);
}

TRFIButton *AddActionButton(TRFItems *aParent, const QString &aCaption, Integer aStyle, const QString &aTag,
                            Integer aImage, const TTaskMsgBuildContext &aCtx)
{
    TRFIButton *b = TRFIButton::addButton(aParent, aCaption, aStyle, rfbdsSpeedButton);
    b->SetStrTag(aTag);
    b->SetSpace(1);
    if (aCtx.StageImages)
        b->setImage(aImage, aCtx.StageImages, 2, rfilImageLeft);
    else
        b->SetImageIndex(aImage);
    if (aCtx.OnEvent)
        b->OnClick = TRFItemEvent(aCtx.OnEvent);
    return b;
}

TRFIButton *AddDropButton(TRFItems *aParent, const QString &aImageName, const QString &aTag,
                          const TTaskMsgBuildContext &aCtx)
{
    TRFIButton *b = TRFIButton::addButton(aParent, QString(), aCtx.Styles.Text, rfbdsSpeedButton);
    b->SetShowCaption(false);
    b->SetStrTag(aTag);
    b->SetSpace(2);
    b->SetIndent(0);
    // Stays -1 when the lookup throws. The failure is logged and the button merely has no image;
    // its menu and click handler are still set, and the rest of the message is still built.
    Integer image = -1;
    try {
        image = GetVGPImageIndex(aImageName);
    } catch (const std::exception &e) {
        Log(QStringLiteral("addMsgActions: ") + QString::fromUtf8(e.what()));
    }
    if (image >= 0 && VGPImageList16())
        b->setImage(image, VGPImageList16(), 0, rfilImageLeft);
    b->SetDropDownMenu(aCtx.ParMenu);
    if (aCtx.OnEvent)
        b->OnClick = TRFItemEvent(aCtx.OnEvent);
    return b;
}

} // namespace

// Every style but Text is a changed copy of style 0, so style 0 must be set up before this call; a
// later change to it does not reach the copies. Without a table all fields stay 0.
TTaskMsgStyles MakeTaskMsgStyles(TRFStyles *aStyles)
{
    TTaskMsgStyles st;
    if (!aStyles)
        return st;
    st.Text = 0;
    st.Info = AddTaskTextStyle(aStyles, TColor(0x707070), clNone, false, -1);
    st.InfoBold = AddTaskTextStyle(aStyles, TColor(0x505050), clNone, true, -1);
    st.HdrByMe = AddTaskTextStyle(aStyles, TColor(0x8A5A2E), clNone, true, 0);
    st.HdrByHe = AddTaskTextStyle(aStyles, TColor(0x2E6A1E), clNone, true, 0);
    st.ActionText = AddTaskTextStyle(aStyles, kActionText, clNone, true, -1);
    st.ActionLinkText = AddTaskTextStyle(aStyles, kActionText, clNone, false, -1);
    st.StatusDone = AddTaskTextStyle(aStyles, kStatusDone, clNone, true, -1);
    st.StatusNotDone = AddTaskTextStyle(aStyles, kStatusNotDone, clNone, true, -1);
    // The chips of the task and its pars read at 4.5:1 at least on white and on their rows.
    st.HdrFirstMsg = AddTaskTextStyle(aStyles, TColor(0x5E5E5E), clWhite, true, 0);
    st.HdrParDone = AddTaskTextStyle(aStyles, TColor(0x3C5E2E), clWhite, true, 0);
    st.HdrParNotDone = AddTaskTextStyle(aStyles, TColor(0x4A35FF), clWhite, true, 0);
    st.HdrParInWork = AddTaskTextStyle(aStyles, TColor(0x6A5A26), clWhite, true, 0);
    // The Label styles carry the state in the background colour and serve the link panel, while
    // the HdrPar styles carry it in the text colour on white. makeParLabel picks the set by
    // aForLinkPanel.
    st.LabelParDone = AddTaskTextStyle(aStyles, clWhite, TColor(0x90C954), true, -1);
    st.LabelParNotDone = AddTaskTextStyle(aStyles, clWhite, TColor(0x4B38FF), true, -1);
    st.LabelParInWork = AddTaskTextStyle(aStyles, clWhite, TColor(0xCD8233), true, -1);
    st.LabelAutoPar = AddTaskTextStyle(aStyles, TColor(0x00FFFF), TColor(0x808080), true, -1);
    return st;
}

TCustomImageList *MakeTaskStagesImages(TComponent *aOwner)
{
    auto *list = new TImageListExStretch(kStageImageSize, kStageImageSize, aOwner);
    list->ColorDepth = cd32Bit;
    // Copied out of the shared 16-pixel set, held only while copying.
    AcquireResourceImages(kStageImageSize);
    TCustomImageList *shared = GetResourceImageList16(kStageImageSize);
    const auto copy = [list, shared](const QString &aStrip, Integer aCount) {
        for (Integer i = 0; i < aCount; ++i) {
            const Integer index = GetResourceImageIndex(aStrip, i, kStageImageSize);
            QImage img = shared && index >= 0 ? shared->GetImage(index) : QImage();
            // A missing cell becomes a transparent image instead of being skipped. If stage 3 were
            // left out, each later image would move down by one and the marks would land on 7 and
            // 8.
            if (img.isNull()) {
                img = QImage(kStageImageSize, kStageImageSize, QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::transparent);
            }
            list->AddImage(img);
        }
    };
    // The order of the two copies fixes the indexes: first the stages, then the marks for an open
    // and a closed task.
    copy(QStringLiteral("TASK_STAGES"), kStageImageCount);
    copy(QStringLiteral("TASK_PAR_CHECK"), 2);
    ReleaseResourceImages(kStageImageSize);
    return list;
}

TRFIParLinkLabel::TRFIParLinkLabel(TRFItems *aParent) : TRFIILabelRoundCorners(aParent) {}

// The mark changes the right margin that FillParaStyle gives, so a real change has to call
// Changed; setting the same value again does not.
void TRFIParLinkLabel::SetMarkShown(bool aValue)
{
    if (FMarkShown == aValue)
        return;
    FMarkShown = aValue;
    Changed();
}

bool TRFIParLinkLabel::FillParaStyle(TRFParaStyle &aStyle) const
{
    const bool result = TRFIILabelRoundCorners::FillParaStyle(aStyle);
    // Room at the right for the verification mark, so that it never covers the name.
    if (FMarkShown) {
        const TScaled *sc = Scaler();
        // Added to the margin the base class gave: a margin of 4 becomes 13 when there is no
        // scaler.
        aStyle.TextMargin.Right += sc ? sc->px(kParMarkRoom) : kParMarkRoom;
    }
    return result;
}

// The order of the tests is the priority: first message, executing, done, then any other par. A
// par header with flags 4, 8 and 16 set, both done and executing, thus takes the executing colour.
// With none of these states the result is clNone.
TColor TRFIParaHdr::BlockColor(unsigned aParams)
{
    const bool header = aParams & rfphpIsHeader;
    if (aParams & rfphpIsFirstMsg)
        return header ? BlendColors(TColor(0xFFF2DE), TColor(0xE1E1E1), 50) : TColor(0xFFF2DE);
    if (aParams & rfphpParExecuting)
        return header ? TColor(0xF6E1C3) : TColor(0xFBEFE2);
    if (aParams & rfphpParDone)
        return header ? TColor(0xD7F5B8) : TColor(0xE6FFCD);
    if (aParams & rfphpIsParNow)
        return header ? TColor(0xD9DDFF) : TColor(0xE8ECFF);
    return clNone;
}

// The colour is worked out from the stored parameters on each call, so makeParaHdr only has to
// store them. Without a scaler the sizes are used unscaled.
bool TRFIParaHdr::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFItems::FillParaStyle(aStyle);
    const TScaled *s = Scaler();
    auto px = [s](Integer v) { return s ? s->px(v) : v; };
    aStyle.Margin = TRect(px(2), px(2), px(2), px(2));
    aStyle.LayoutWidth = rflFillParent;
    aStyle.LayoutHeight = rflWrapContent;
    const bool par = FParaParams & rfphpIsParNow;
    aStyle.TextMargin = par ? TRect(px(10), px(2), px(6), px(6)) : TRect(px(10), px(2), px(2), px(2));
    // The header drops its bottom margin and the text block its top one, so that the two meet
    // without a gap and look like one box.
    if (FParaParams & rfphpIsHeader)
        aStyle.Margin.Bottom = 0;
    else
        aStyle.Margin.Top = 0;
    aStyle.BackColor = BlockColor(FParaParams);
    return true;
}

// An insertion moves aPos on, so that the next call puts its block right behind this one: starting
// from 0, the header goes to 0 and the text to 1. A position at or past the end appends instead,
// and an append leaves aPos unchanged.
TRFIParaHdr *makeParaHdr(TRFItems *aParent, bool aIsHeader, Integer &aPos, TTaskOneMsg &aMsg)
{
    auto *block = new TRFIParaHdr(aParent);
    if (aPos < 0 || aPos >= aParent->Count()) {
        aParent->AddItem(block, true);
    } else {
        aParent->InsertItem(aPos, block);
        ++aPos;
    }
    block->setBreakLineInfo(true, true);
    // The message's state is read once, here. If the par is later done or taken into work, the
    // block keeps its old colour until its parameters are set again.
    unsigned params = 0;
    if (aIsHeader)
        params |= rfphpIsHeader;
    if (aMsg.IsFirstMsg())
        params |= rfphpIsFirstMsg;
    if (aMsg.IsParNow())
        params |= rfphpIsParNow;
    if (aMsg.IsParDone())
        params |= rfphpParDone;
    if (aMsg.ParCurrExecID() != 0)
        params |= rfphpParExecuting;
    block->SetParaParams(params);
    return block;
}

TRFIILabelRoundCorners *makeParLabel(TRFItems *aParent, const QString &aText, bool aAutomatic, Integer aStyle,
                                     Integer aLinkID, TTaskOneMsg *aMsg, bool aInWork, bool aDone, bool aForLinkPanel,
                                     const TTaskMsgStyles &aStyles, TCustomImageList *aStageImages, bool aTaskClosed)
{
    if (!aParent) {
        Log(QStringLiteral("!!!no valid RVData!!!"));
        return nullptr;
    }
    // An automatic par wins over any state, and done wins over in work. A style of 0 or more from
    // the caller skips this choice.
    if (aStyle < 0) {
        if (aAutomatic)
            aStyle = aStyles.LabelAutoPar;
        else if (aForLinkPanel)
            aStyle = aDone ? aStyles.LabelParDone : aInWork ? aStyles.LabelParInWork : aStyles.LabelParNotDone;
        else
            aStyle = aDone ? aStyles.HdrParDone : aInWork ? aStyles.HdrParInWork : aStyles.HdrParNotDone;
    }
    // Only link panel labels keep their message in UserObj, so a second call for the same message
    // finds its label and updates it. Labels made with a null message are new each time.
    TRFIILabelRoundCorners *label = nullptr;
    if (aMsg)
        for (Integer i = 0; i < aParent->Count() && !label; ++i) {
            auto *l = dynamic_cast<TRFIILabelRoundCorners *>(aParent->GetItemByIndex(i));
            if (l && l->UserObj == aMsg)
                label = l;
        }
    if (!label) {
        label = aForLinkPanel ? new TRFIParLinkLabel(aParent) : new TRFIILabelRoundCorners(aParent);
        aParent->AddItem(label, true);
        AddLinePart(label);
    }
    label->SetText(aText);
    label->UserObj = aForLinkPanel ? aMsg : nullptr;
    label->SetStyleNo(aStyle);
    // Negative ids, such as the TASK_LINK constants, become the URL id but do not get
    // dipLinkInList. An id of 0 does the reverse.
    if (aLinkID != 0)
        label->SetUrlID(aLinkID);
    if (aLinkID >= 0)
        label->Include(dipLinkInList);
    // The full text stays in the label and only the drawn length is cut: "1.2." has 4 characters
    // and draws 3.
    label->SetDrawTextLen(aText.endsWith(QLatin1Char('.')) ? static_cast<Integer>(aText.size()) - 1 : -1);
    if (aForLinkPanel && aMsg) {
        const bool tested = aMsg->IsParTested();
        if (auto *linkLabel = dynamic_cast<TRFIParLinkLabel *>(label))
            linkLabel->SetMarkShown(tested);
        // Set anew on each call, so a par that is no longer verified loses its mark. The handler
        // keeps the list's pointer and the closed state of this moment: the list must live as long
        // as the label can paint, and after the task is closed or reopened this function has to be
        // called again to show the other mark.
        label->OnAfterPaint = tested ? TRFIPaintEvent([aStageImages, aTaskClosed](TRFIILabelRoundCorners *aLabel,
                                                                                   TCanvas &aCanvas, const TRect &aRect) {
            DrawVerificationMark(aStageImages, aTaskClosed, aLabel, aCanvas, aRect);
        })
                                     : TRFIPaintEvent();
        // A message that is no longer a par has its label hidden, not removed, so a later call can
        // find it and show it again.
        label->setVisible(aMsg->IsParNow());
    }
    label->Changed();
    return label;
}

// GetTaskMsgActions decides what is offered; the code here turns that decision into items, in the
// order they stand in the row.
void addMsgActions(TRFItems *aParent, TTaskOneMsg &aMsg, const QString &aChangeText, const TTaskMsgBuildContext &aCtx)
{
    const TTaskMsgActions act = GetTaskMsgActions(aMsg, !aMsg.FMsgEmpty, aCtx.MayVerifyPars);
    if (act.DropMenu)
        AddDropButton(aParent, QStringLiteral("SVG_BTN_DROP_MENU"), kTaskActMenu, aCtx);
    if (act.HistoryLink)
        AddBBCodeTextToRFItems(aParent, QStringLiteral("[url=?editedview=]История[/url] "), aCtx.Styles.Info, false, bbtoUrls,
                               false, -1, false);
    if (!act.WorkCaption.isEmpty()) {
        AddActionButton(aParent, act.WorkCaption, aCtx.Styles.ActionText, kTaskActInWork, act.WorkImage, aCtx);
        // The executor gets a button of its own, so a click on the name arrives with a different
        // tag from the work button and with the user id in the number tag.
        if (act.CurrentExecutor != 0) {
            const QString name = aCtx.UserName ? aCtx.UserName(act.CurrentExecutor) : QString();
            TRFIButton *b = TRFIButton::addButton(aParent, name.isEmpty() ? QString::number(act.CurrentExecutor) : name,
                                                  aCtx.Styles.ActionLinkText, rfbdsStaticLinkButton);
            b->SetStrTag(kTaskActExecutor);
            b->SetIntTag(act.CurrentExecutor);
            b->SetSpace(1);
            if (aCtx.OnEvent)
                b->OnClick = TRFItemEvent(aCtx.OnEvent);
        }
    }
    if (act.DoneButton) {
        AddActionButton(aParent, QStringLiteral("Выполнен"), aMsg.IsParDone() ? aCtx.Styles.StatusDone : aCtx.Styles.StatusNotDone,
                        kTaskActDone, act.DoneImage, aCtx);
        TRFIButton *t = AddActionButton(aParent, QStringLiteral("Проверен"),
                                        aMsg.IsParTested() ? aCtx.Styles.StatusDone : aCtx.Styles.StatusNotDone,
                                        kTaskActTested, act.TestedImage, aCtx);
        // The disabled image is given whatever the current state, so switching the button off
        // later needs no further set-up.
        t->SetImageIndexDisabled(TASK_STAGES_IMG_TESTED_DISABLED);
        t->SetEnabled(act.TestedEnabled);
    }
    if (!aChangeText.isEmpty())
        addTaskTextItems(aParent, aChangeText, aCtx.Styles.Info, aCtx.Styles.InfoBold);
    if (act.DropMenu) {
        // Carries the same tag and menu as the drop button at the start of the row; only the image
        // and the flags that move it to the right edge differ.
        TRFIButton *dots = AddDropButton(aParent, QStringLiteral("SVG_DOTS_MENU_GRAY"), kTaskActMenu, aCtx);
        dots->Include(dipLayoutGravityRight);
        dots->Include(dipGravityRight);
        dots->Include(dipFillParent);
    }
}

namespace {

// The sender's id stands in for the name, so user 42 shows as 42 and a space until initByElement
// brings the element. The creation time is taken as seconds since the epoch and shown in local
// time.
void AddMsgHeader(TRFItems *aGroup, TTaskOneMsg &aMsg, const TTaskMsgBuildContext &aCtx)
{
    const Integer sender = static_cast<Integer>(aMsg.SenderID());
    const Integer style = sender == aCtx.CurrentUserID ? aCtx.Styles.HdrByMe : aCtx.Styles.HdrByHe;
    const QString time = QDateTime::fromSecsSinceEpoch(aMsg.DateCreate()).toLocalTime().toString(QStringLiteral("hh:mm "));
    TRFICaption *t = TRFICaption::addCaption(aGroup, time, style);
    t->setBreakLineInfo(true, false);
    TRFIElementName::makeNew(aGroup, sender, rffcRSpace, style)->SetUserName(QString::number(sender));
}

} // namespace

void buildTaskMsgItems(TRFItems *aGroup, TTaskOneMsg &aMsg, const QString &aText, const QString &aChangeText,
                       const TTaskMsgBuildContext &aCtx)
{
    aGroup->Clear();
    Integer pos = -1;
    const bool first = aMsg.IsFirstMsg();
    // The subject gets a line of its own only when IsSubjectFromText denies that it comes from the
    // message text, which would otherwise show it twice.
    if (first && aCtx.Task && !IsSubjectFromText(aCtx.Task->Subject, aText)) {
        TRFIButton *theme = AddDropButton(aGroup, QStringLiteral("SVG_BTN_DROP_MENU"), kTaskActTheme, aCtx);
        theme->setBreakLineInfo(true, false);
        TRFICaption::addCaption(aGroup, aCtx.Task->Subject, aCtx.Styles.Text)->setBreakLineInfo(false, true);
    }
    AddMsgHeader(aGroup, aMsg, aCtx);
    const QString line = MakeTaskMsgLineText(aMsg, aChangeText);
    if (aMsg.IsParNow() || first) {
        // Position 0 puts the first message's blocks in front of what the group already holds: the
        // header at 0, the text at 1, then the subject line if there is one, the time, the sender
        // and the change text. For other pars the position stays -1 and the blocks follow those
        // items.
        if (first)
            pos = 0;
        const bool inWork = aMsg.IsInWork();
        const bool done = aMsg.IsParDone();
        Integer labelStyle = aCtx.Styles.Info;
        if (aMsg.IsParNow())
            labelStyle = inWork ? aCtx.Styles.HdrParInWork : done ? aCtx.Styles.HdrParDone : aCtx.Styles.HdrParNotDone;
        else if (first)
            labelStyle = aCtx.Styles.HdrFirstMsg;
        if (!line.isEmpty())
            addTaskTextItems(aGroup, line, aCtx.Styles.Info, aCtx.Styles.InfoBold);
        TRFIParaHdr *hdr = makeParaHdr(aGroup, true, pos, aMsg);
        // A first message that is also a par goes by its par name; the task number is used only
        // when it is no par and a task is given.
        const QString labelText = aMsg.IsParNow() || !aCtx.Task
                                      ? aMsg.ParViewName()
                                      : QStringLiteral("Задача №") + aCtx.Task->StrNumber();
        makeParLabel(hdr, labelText, aMsg.IsAutoSkin(), labelStyle, 0, nullptr, inWork, done, false, aCtx.Styles);
        // The change text is already in the group by now, so an empty one is passed to keep it
        // from showing twice.
        addMsgActions(hdr, aMsg, QString(), aCtx);
        if (!aText.isEmpty()) {
            TRFIParaHdr *body = makeParaHdr(aGroup, false, pos, aMsg);
            AddBBCodeTextToRFItems(body, aText, aCtx.Styles.Text, true, bbtoAll, true, -1, true);
        }
        return;
    }
    // Other messages have no tinted block: the row goes straight into the group and brings the
    // change text with it.
    addMsgActions(aGroup, aMsg, line, aCtx);
    // Which item ends the row depends on the actions offered, so the break is set on whatever came
    // last; the message text then starts on a new line.
    if (aGroup->Count() > 0)
        aGroup->GetItemByIndex(aGroup->Count() - 1)->Include(dipLineBreak);
    if (!aText.isEmpty())
        AddBBCodeTextToRFItems(aGroup, aText, aCtx.Styles.Text, true, bbtoAll, true, -1, true);
}
