#pragma once
// Emoji: one shared table of the 841 emoji the client can show, each with its escape text
// ("[\u1F601/]", a sequence inside one bracket: "[\u1F1E9/\u1F1EA/]") and a 20-pixel picture
// cut from the "EMOJI" sheet; the paged picker an emoji button opens, and the insertion of a
// chosen emoji into an edit. Message texts write every code point in its own escape
// (GetValueForText); NormalizeEmojiText turns such text back into the table's forms. The
// table lives while referenced (AcquireEmojis / ReleaseEmojis), in the window services' set.
// Main thread only.
#include "ZUD/UIServices/Smiles.h"

#include <QHash>

#include <map>

enum TCategoryOfEmoji {
    coeUnknown,
    coeEmoticons,
    coeDingbats,
    coeTransportMap,
    coeEnclosed,
    coeUncategorized,
    coeAdditionalEmoticons,
    coeAdditionalTransportMap,
    coeOtherAdditionSymbols
};

class TEmojiInfo
{
public:
    Integer FColumnIndex = 0;
    Integer FRowIndex = 0;
    QString FText;
    bool FOneChar = true;
    TCategoryOfEmoji FCategory = coeUnknown;
    const QString &Text() const { return FText; }
    TCategoryOfEmoji Category() const { return FCategory; }
    Integer ImageIndex() const { return FColumnIndex * 30 + FRowIndex; }
    // The entry's number among all pictures, the smileys' first.
    Integer ImageIndexForOutsideUse() const;
    // Every code point in its own escape: "[\u1F1E9/][\u1F1EA/]".
    QString GetValueForText() const;
};

class TEmojis : public TComponent
{
public:
    TEmojis();
    ~TEmojis() override;
    QString FirstChars() const { return QStringLiteral("["); }
    // The pictures, cut from the sheet on first use (a table that only reads texts never
    // decodes it).
    TImageListExStretch *EmojiImageList() const;
    Integer Count() const { return static_cast<Integer>(FList.size()); }
    TEmojiInfo *GetEmojiByIndex(Integer aIndex) const;
    // The entry whose picture is aImageIndex; null for a negative index or one no entry has.
    TEmojiInfo *GetEmojiByImageIndex(Integer aImageIndex) const;
    // The list index of an entry (-1 when it is not this table's).
    Integer IndexOf(const TEmojiInfo *aInfo) const;
    // The first entry in table order whose text stands at aPos (aLen: its length); -1 when
    // none does. Every text is one bracket "[...]" with no "]" inside, so the bracket that
    // opens at aPos decides.
    Integer FindEmojiAt(QStringView aText, qsizetype aPos, qsizetype &aLen) const;

private:
    void CutCells() const;

    std::unique_ptr<TImageListExStretch> FEmojiImageList;
    mutable bool FCellsCut = false;
    std::vector<std::unique_ptr<TEmojiInfo>> FList;
    std::map<Integer, Integer> FByImage;
    // Each text's first entry in table order, and the longest text.
    QHash<QString, Integer> FByText;
    qsizetype FMaxTextLen = 0;
};

TEmojis *AcquireEmojis();
void ReleaseEmojis();
TEmojis *GetEmojis();
// The number of pictures cut from the sheet (0 until a table was loaded).
Integer EmojiImageCount();
// Emoji go into rich edits as pictures (nothing switches it off).
bool ShowEmojis();
// Turns message text back into the table's forms of the flags and keycaps.
void NormalizeEmojiText(QString &aText);
void InsertEmoji(TControl *aEdit, Integer aIndex, TEmojis *aEmojis, bool aAsText);

class TEmojiPanel;

class TEmojiButton : public TPicturePickerButton
{
public:
    explicit TEmojiButton(TComponent *aOwner = nullptr);
    ~TEmojiButton() override;
    void SetButton(TWTSpeedButton *aValue) override;
    TEmojiPanel *Panel() const;
    // An emoji button of the panel.
    void OnEmojiClick(TComponent *aSender);
    TControl *DoCreateDropPanel() override;
    void DoInitDropPanel(TControl *aPanel) override;

private:
    TEmojis *FEmojis = nullptr;
};

// Pages of 8 x 4 emoji with arrows to the previous and the next page.
class TEmojiPanel : public TDropPanel
{
public:
    explicit TEmojiPanel(TComponent *aOwner = nullptr);
    void Init(TEmojiButton *aEmojiCnt, TNotifyEvent aOnClick);
    // Shows page aPage when it exists; with aMove the drop-down is fitted and placed again.
    void ShowPage(Integer aPage, bool aMove);
    void InvalidateSize() override;
    Integer CurrPageNumber() const { return FCurrPageNumber; }
    TWTSpeedButton *PrevButton() const { return FPrevButton; }
    TWTSpeedButton *NextButton() const { return FNextButton; }
    TWinControl *MainPanel() const { return FMainPanel; }
    std::vector<TWTSpeedButton *> Buttons() const;

private:
    void ArrowClick(TComponent *aSender);
    // The grid, the arrows and the panel's size at the present density; with aMove the
    // drop-down follows.
    void UpdateWidth(bool aMove);
    Integer FEmojiCountInLineOnPage = 8;
    Integer FEmojiLineCountOnPage = 4;
    Integer FCurrPageNumber = 0;
    TEmojiButton *FEmojiCnt = nullptr;
    TWinControl *FMainPanel = nullptr;
    TWTSpeedButton *FPrevButton = nullptr;
    TWTSpeedButton *FNextButton = nullptr;
    TNotifyEvent FOnEmojiBtnClick;
};
