#pragma once
// The stage bar of a task: a row of stage buttons ("Ознакомлен" to "Проверено") over which a
// translucent band shows how far the task has come, coloured by the task's state. For a task
// with pars a counter of done pars takes the place of the percentage stages and the band ends
// inside it in proportion. Clicks on a stage or mark button are passed on (OnStageClicked).
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFItems.h"

#include <vector>

class TCustomImageList;
class TRFICaption;
class TRFILinearLayout;

class TRFITaskStageBar : public TRFIDiv
{
public:
    static constexpr Integer kNoStage = -10;
    static constexpr Integer kMark1Key = -23;
    static constexpr Integer kMark2Key = -13;

    explicit TRFITaskStageBar(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFITaskStageBar"); }
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;

    Integer CountStageBtn() const { return static_cast<Integer>(FStageButtons.size()); }
    TRFIButton *GetStageBtnByIndex(Integer aIndex) const { return FStageButtons.at(static_cast<size_t>(aIndex)); }
    TRFIButton *Mark1Btn() const { return FMark1Btn; }
    TRFIButton *Mark2Btn() const { return FMark2Btn; }
    Integer TextStyleNo() const { return FTextStyleNo; }
    TRFICaption *PanelParInfo() const { return FPanelParInfo; }
    // The framed box around the par counter, shown while the task has pars.
    TRFIDiv *ParBox() const { return FParBox; }

    Integer CurrentStageKey() const { return FCurrentStageKey; }
    void SetCurrentStageKey(Integer aValue);
    Integer TaskState() const { return FTaskState; }
    void SetTaskState(Integer aValue);
    Integer MaxEnabledKey() const { return FMaxEnabledKey; }
    void SetMaxEnabledKey(Integer aValue);
    Integer MinEnabledKey() const { return FMinEnabledKey; }
    void SetMinEnabledKey(Integer aValue);
    Integer CountPars() const { return FCountPars; }
    Integer CountParsDone() const { return FCountParsDone; }
    void SetParsCount(Integer aCountPars, Integer aCountParsDone);

    // The images of the stage buttons: the current stage (of an open, a postponed and a
    // closed task) and every other stage.
    // A new bar shows the shared 16-pixel pictures "TASK_STAGES" (SetDefaultImages).
    void SetImages(TCustomImageList *aImages, Integer aDone, Integer aDoneP, Integer aDoneC, Integer aNotDone);
    void SetDefaultImages();
    TCustomImageList *Images() const { return FImages; }
    Integer ImageIndStageDone() const { return FImageIndStageDone; }
    Integer ImageIndStageDoneP() const { return FImageIndStageDoneP; }
    Integer ImageIndStageDoneC() const { return FImageIndStageDoneC; }
    Integer ImageIndStageNotDone() const { return FImageIndStageNotDone; }
    void UpdateImageIndexes();

    // The band's right edge in the view's coordinates, -1 when no band is drawn; its colour.
    Integer BandRight() const;
    TColor BandColor() const;

    TRFItemEvent OnStageClicked;

private:
    TRFIButton *AddStageButton(const QString &aCaption, Integer aKey);
    void ButtonClicked(TRFItem *aSender);

    Integer FImageIndStageDoneC = -1;
    Integer FMaxEnabledKey = 100000;
    TRFIButton *FMark2Btn = nullptr;
    TRFIButton *FMark1Btn = nullptr;
    Integer FTaskState = 0;
    Integer FMinEnabledKey = -100000;
    Integer FImageIndStageDoneP = -1;
    Integer FImageIndStageDone = -1;
    Integer FCurrentStageKey = kNoStage;
    Integer FCountPars = 0;
    Integer FImageIndStageNotDone = -1;
    Integer FCountParsDone = 0;
    Integer FTextStyleNo = 0;
    Integer FParaNo = -1;
    std::vector<TRFIButton *> FStageButtons;
    TRFICaption *FPanelParInfo = nullptr;
    TRFIDiv *FParBox = nullptr;
    TRFILinearLayout *FRow = nullptr;
    TCustomImageList *FImages = nullptr;
    TRFIButton *FStageBtnAq = nullptr;
};
