#include "tools/gallery/GalleryTasks.h"

#include "SDK/Controls/VGPImageList.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/TaskMsgTabs.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "platform/ui/Forms.h"

namespace kytgallery {

TCustomForm *BuildTaskStageBars()
{
    static TRFStyles styles;
    auto *f = new TForm();
    f->SetBounds(100, 100, 860, 330);
    auto *view = new TRFControl(f);
    view->SetStyles(&styles);
    view->SetAlign(alClient);
    view->SetParent(f);
    view->SetColor(clWhite);
    TCustomImageList *images = GetVGPImageContainer()->getImageList(16);
    auto *vgp = static_cast<TVGPImageList *>(images);
    const Integer done = vgp->getImageIndex(QStringLiteral("SVG_CIRCLE_DARK_BLUE"));
    const Integer notDone = vgp->getImageIndex(QStringLiteral("SVG_CIRCLE_BTN_EMPTY"));

    view->BeginUpdate();
    TRFItems *root = view->Items();
    const auto bar = [&](const QString &aTitle, Integer aStage, Integer aState, Integer aPars, Integer aDone) {
        TRFIButton *title = TRFIButton::addButton(root, aTitle, 0, rfbdsNone);
        title->setBreakLineInfo(true, true);
        auto *b = new TRFITaskStageBar(root);
        root->AddItem(b, true);
        b->SetImages(images, done, done, done, notDone);
        b->SetCurrentStageKey(aStage);
        b->SetTaskState(aState);
        b->SetParsCount(aPars, aDone);
        return b;
    };
    bar(QStringLiteral("Новая"), TRFITaskStageBar::kNoStage, 0, 0, 0);
    bar(QStringLiteral("50%"), 150, 0, 0, 0);
    bar(QStringLiteral("Пункты: 1 из 4"), 125, 0, 4, 1);
    bar(QStringLiteral("Отложена"), 100, 1, 0, 0);
    TRFITaskStageBar *limits = bar(QStringLiteral("Доступно до «Выполнение»"), 96, 0, 0, 0);
    limits->SetMaxEnabledKey(100);
    view->EndUpdate();
    return f;
}

namespace {
// The page's task records, freed with the page.
class TGalleryTasks : public TComponent
{
public:
    using TComponent::TComponent;
    TTaskMsg *Add(Cardinal aNum, const QString &aSubject, Integer aStatus, Integer aState, bool aNew)
    {
        auto t = std::make_unique<TTaskMsg>(0, aNum);
        t->Subject = aSubject;
        t->SetStatus(aStatus);
        t->State = aState;
        t->IsNew = aNew;
        FTasks.push_back(std::move(t));
        return FTasks.back().get();
    }

private:
    std::vector<std::unique_ptr<TTaskMsg>> FTasks;
};
} // namespace

TCustomForm *BuildTaskMsgTabs()
{
    auto *f = new TForm();
    f->SetBounds(100, 100, 760, 90);
    f->SetColor(clWhite);
    auto *tasks = new TGalleryTasks(f);
    auto *tabs = new TWTTaskMsgTabs(f);
    tabs->SetParent(f);
    tabs->SetAlign(alTop);
    tabs->SetMultiline(true);
    tabs->SetColor(clWhite);
    tabs->AddTaskMsgTab(tasks->Add(15, QStringLiteral("Подготовить отчёт за квартал"), 100, 0, false), true);
    tabs->AddTaskMsgTab(tasks->Add(16, QStringLiteral("Согласовать с поставщиком график отгрузок на весь следующий год"), 100, 0, true),
                        false);
    tabs->AddTaskMsgTab(tasks->Add(17, QStringLiteral("Обновить прайс"), 100, TASK_STATE_POSTPONED, false), false);
    return f;
}

} // namespace kytgallery
