#pragma once
// The task list window ("Задачи"): the state filter's tool row (one toggle per kind of task,
// "Создать" and "Только задачи с моим участием"), the extra row that announces hung tasks
// and tasks past their deadline while there are any, and the list of the task controller's
// tasks with the task list's columns. It follows the controller's changes; a double click
// (or Enter) opens the task's conversation and "Создать" the new task form, through the
// links the program fills (TTasksServices). One window for the program (ShowFormTasks); it
// frees itself when closed. Main thread.
#include "ZUD/Tasks/Data/TaskStateFilter.h"
#include "platform/ui/Forms.h"

#include <QString>

#include <array>
#include <functional>
#include <vector>

class TControlTasks;
class TExVSTree;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TTaskMsg;
class TWTSpeedButton;

// The list's columns: count, and each one's default width at 96 PPI and default visibility.
constexpr int kTaskColumnCount = 15;
Integer TaskColumnWidth(int aColumn);
bool TaskColumnVisible(int aColumn);
// The caption of a state's toggle in the tool row.
QString StateButtonText(TStateSetItem aState);

class TFormTasks : public TForm
{
public:
    explicit TFormTasks(TControlTasks *aTasks, TComponent *aOwner = nullptr);
    ~TFormTasks() override;

    void GoOnTop();
    TTaskStateFilter &Filter() { return FFilter; }
    // Reads the controller's tasks into the list again (the filter's states, the search
    // text, "only mine") and refreshes the attention marks.
    void Reload();
    // The tasks the list shows, in its order.
    std::vector<TTaskMsg *> ShownTasks() const;
    // Opens the focused task (as a double click does); false without one or without a link.
    bool OpenFocusedTask();
    QString SearchText() const { return FSearch; }
    // Places the rows' buttons by their texts (after a change of font or density).
    void Arrange();

    TWTSpeedButton *StateButton(TStateSetItem aState) const;
    TWTSpeedButton *CreateButton() const { return FCreate; }
    TWTSpeedButton *OnlyMineButton() const { return FOnlyMine; }
    TPanel *ExtraRow() const { return FExtraRow; }
    // The panel under sbHung or sbDeadline (it gives the button its background).
    TPanel *ExtraButtonPanel(TStateSetItem aState) const;
    TExVSTree *List() const { return FList; }

    // --- the list's context menu
    TPopupMenu *ListMenu() const { return FMenu; }
    // "Создать"'s drop-down: a new task or a new template.
    TPopupMenu *CreateMenu() const { return FCreateMenu; }
    // Readies the items for the focused task (as opening the menu does).
    void MenuPopup();
    // A new task from the focused template (through the program's link).
    bool CreateTaskBySkin();
    // "<Задача №A15>" of the focused task onto the clipboard; false without one.
    bool CopyTaskLink();
    // The focused draft or template of the user, after a question, is deleted on the server.
    bool DeleteFocusedTask();
    // The column chooser: a check box per column, OK applies.
    void ChooseColumns();
    // Asks for a search text (number or subject); a blank one switches the search off.
    void AskSearch();
    // Every kind of task, anybody's, no search.
    void CancelAllFilters();

protected:
    void Resize() override;

private:
    void BuildToolRow();
    void BuildExtraRow();
    void BuildList();
    void BindFilter();
    void BuildMenu();
    TMenuItem *AddMenuItem(const QString &aName, const QString &aCaption, Word aShortCut,
                           const std::function<void()> &aClick);
    void StateClick(TComponent *aSender);
    void UpdateHighlight();
    TTaskMsg *TaskOf(void *aNode) const;
    bool Accepts(const TTaskMsg &aTask, Cardinal aNow) const;
    QString UserName(Integer aID) const;

    TControlTasks *FTasks;
    TTaskStateFilter FFilter;
    QString FSearch;
    TPanel *FToolRow = nullptr;
    TPanel *FExtraRow = nullptr;
    std::array<TWTSpeedButton *, ssDeadline + 1> FButtons{};
    std::array<TPanel *, 2> FExtraPanels{};
    TWTSpeedButton *FCreate = nullptr;
    TWTSpeedButton *FOnlyMine = nullptr;
    TExVSTree *FList = nullptr;
    bool FReloading = false;
    TPopupMenu *FMenu = nullptr;
    TMenuItem *miOpen = nullptr;
    TMenuItem *miCreateBySkin = nullptr;
    TMenuItem *miCopyLink = nullptr;
    TMenuItem *miDelete = nullptr;
    TPopupMenu *FCreateMenu = nullptr;
    TMenuItem *miCreateTask = nullptr;
    TMenuItem *miCreateSkin = nullptr;
};

// The column chooser's dialog (the caller shows and frees it): one check box per column,
// named "chColumn<n>", checked as aVisible says; OK and Cancel.
TForm *CreateTaskColumnsDialog(TComponent *aOwner, const std::array<bool, kTaskColumnCount> &aVisible);

// The program's task list window: the open one brought to the front, else a new one over
// the program's task controller, shown; nullptr without a controller (no user signed in).
TFormTasks *ShowFormTasks();
TFormTasks *FindFormTasks();
