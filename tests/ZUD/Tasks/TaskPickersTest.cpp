// The task forms' pickers over a catalogue of two organisations: the user's own entry on the
// people pickers picks him with a click, what the edit window's pickers offer stays in the
// task's organisation (its current people kept), the category row shows and sends the
// task's categories, the priority list draws its three priorities, and the date pickers of
// a task get their captions and defaults.
#include "ZUD/Tasks/TaskPickers.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogViews/SpeedButtonElement.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/FormTaskEdit.h"
#include "ZUD/Tasks/FormTaskNew.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "SDK/KYTHandler.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <memory>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace task_pickers_test {

using namespace kyttest;

constexpr Integer kMe = 1001;
constexpr Integer kBoss = 1002;
constexpr Integer kOutsider = 1003; // of the other organisation, the task's executor
constexpr Integer kStranger = 1004; // of the other organisation

struct TaskPickersTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices, TCatalogServices,
                    TUIServicesSet, TTasksDataServices, TTasksServices>
        Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    struct TClasses
    {
        TClasses() { RegisterDirectoryClasses(); }
    } Classes;
    std::unique_ptr<TBaseCatalogClient> Client = std::make_unique<TBaseCatalogClient>();
    std::unique_ptr<TBaseCatContainer> Container = std::make_unique<TBaseCatContainer>();
    TControlTasks *Tasks = AcquireControlTasks();
    Integer OldOrgEl = OneOrgElementID();
    Integer OldOrgCat = OneOrgCatalogID();

    TaskPickersTest()
    {
        SetOneOrgIDs(7, 1);
        AcquireResourceImages(16);
        TBaseCatalog *orgs = Client->EnsureExsistCatalog(1);
        TBaseCatalog *users = Client->EnsureExsistCatalog(2);
        TBaseCatalog *categories = Client->EnsureExsistCatalog(6);
        TBaseElement *org7 = orgs->AddElement(7, QStringLiteral("Ромашка"), QString(), 0);
        TBaseElement *org8 = orgs->AddElement(8, QStringLiteral("Лютик"), QString(), 0);
        const auto user = [&](Integer aID, const QString &aName, TBaseElement *aOrg) {
            auto *u = dynamic_cast<TUserElement *>(users->AddElement(aID, aName, QString(), 0));
            ASSERT_NE(u, nullptr);
            u->SetGR_ID(aOrg->ElID());
            u->AddParent(aOrg, false);
        };
        user(kMe, QStringLiteral("Анна"), org7);
        user(kBoss, QStringLiteral("Борис"), org7);
        user(kOutsider, QStringLiteral("Вера"), org8);
        user(kStranger, QStringLiteral("Глеб"), org8);
        categories->AddElement(12, QStringLiteral("Снабжение"), QString(), 0);
        Container->SetCatalogClient(Client.get());
        Tasks->SetCurrentUserID(kMe);
    }
    ~TaskPickersTest() override
    {
        for (TCustomForm *f : Screen().Forms())
            if (dynamic_cast<TFormTaskEdit *>(f) || dynamic_cast<TFormTaskNew *>(f))
                delete f;
        Container.reset();
        Client.reset();
        ReleaseControlTasks();
        FreeResourceImages();
        SetOneOrgIDs(OldOrgEl, OldOrgCat);
    }
    static TSpeedButtonElement *SelfButton(TCatEdit *aPicker)
    {
        for (TSpeedButton *b : aPicker->ListOfSpeedButton())
            if (auto *e = dynamic_cast<TSpeedButtonElement *>(b); e && e->Hint == QStringLiteral("Выбрать себя"))
                return e;
        return nullptr;
    }
    static void ClickButton(TControl *aButton)
    {
        QTest::mouseClick(aButton->Parent()->Widget(), Qt::LeftButton, {},
                          QPoint(aButton->Left() + aButton->Width() / 2, aButton->Top() + aButton->Height() / 2));
    }
    static std::vector<Integer> Offered(TCatEdit *aPicker)
    {
        std::vector<Integer> ids;
        for (TBaseElement *e : aPicker->ElmList())
            if (e->CatID() == 2)
                ids.push_back(e->ElID());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static QStringList Tags(const TXMLTaskMsg &aXml)
    {
        QStringList out;
        ForEachTaskXmlElement(aXml.GetXMLContent(), [&out](const QString &aName, const QString &, const QString &aContent) {
            if (!aName.startsWith(QLatin1Char('?')))
                out << (aContent.isEmpty() ? aName : aName + QLatin1Char('=') + aContent);
        });
        out.sort();
        return out;
    }
};

TEST_F(TaskPickersTest, TheEditWindowOffersTheTasksOrganisationTheUserHimselfAndTheCategories)
{
    TTaskMsg task(1, 77);
    task.GrID = 7;
    task.SetStatus(100);
    task.CustomerID = kMe;
    task.ExecutorID = kOutsider;
    task.Priority = 1;
    task.Categories = QStringLiteral("6:12");
    task.Keywords = QStringLiteral("склад");
    auto *d = new TFormTaskEdit();
    d->InitForm(task, teEditional, nullptr, Container.get());
    // The organisation's people, and the task's executor although he is not of it.
    EXPECT_EQ(Offered(d->catExecutor), (std::vector<Integer>{kMe, kBoss, kOutsider}));
    EXPECT_EQ(Offered(d->catCustomer), (std::vector<Integer>{kMe, kBoss}));
    EXPECT_EQ(d->catCategory->Edit()->Text(), QStringLiteral("Снабжение"));
    EXPECT_FALSE(d->catTag->Visible());
    EXPECT_EQ(d->cbePriority->Items().Count(), 3);
    EXPECT_TRUE(d->cbePriority->IsOwnerDraw());
    EXPECT_GE(d->cbePriority->ItemHeight(), 18);
    // The first priority's image is among ours, and its row shows it.
    ASSERT_GE(GetResourceImageIndex(GetTaskPriorityImageName(1, 0), 0, 16), 0);
    // Nothing changed: nothing to send (the task has no dates; the pickers show today).
    EXPECT_EQ(Tags(d->GetXMLTaskMsg()), QStringList());

    d->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d->Widget()));
    TSpeedButtonElement *self = SelfButton(d->catExecutor);
    ASSERT_NE(self, nullptr);
    EXPECT_NE(SelfButton(d->catCustomer), nullptr);
    EXPECT_NE(SelfButton(d->catTester), nullptr);
    ClickButton(self);
    ASSERT_NE(d->catExecutor->SelectedElement(), nullptr);
    EXPECT_EQ(d->catExecutor->SelectedElement()->ElID(), kMe);
    // The category taken off.
    d->catCategory->Edit()->SetText(QString());
    d->catCategory->UpdateSelected();
    EXPECT_EQ(Tags(d->GetXMLTaskMsg()),
              (QStringList{QStringLiteral("category_id"), QStringLiteral("executor_id=1001"), QStringLiteral("spectators=1003")}));
    delete d;
}

TEST_F(TaskPickersTest, TheNewTaskFormOffersTheUserHimselfOnEachPeoplePicker)
{
    auto *form = new TFormTaskNew();
    form->Init(Container.get(), 0, 0, 0);
    for (TCatEdit *p : {form->catCustomer, form->catExecutor, form->catTester})
        EXPECT_NE(SelfButton(p), nullptr);
    EXPECT_TRUE(form->CatGroupSpec->ExHotElementsTypes.test(eheCurOrg));
    EXPECT_TRUE(form->cbePriority->IsOwnerDraw());
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    ClickButton(SelfButton(form->catCustomer));
    ASSERT_NE(form->catCustomer->SelectedElement(), nullptr);
    EXPECT_EQ(form->catCustomer->SelectedElement()->ElID(), kMe);
    EXPECT_EQ(form->Content().CustomerID, kMe);
    delete form;
}

namespace {

// Drags aData onto the control's widget and drops it there; whether the drop was taken.
bool DropOn(TWinControl *aControl, const QMimeData *aData)
{
    QWidget *w = aControl->Widget();
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, aData, Qt::LeftButton, {});
    enter.setAccepted(false);
    QApplication::sendEvent(w, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, aData, Qt::LeftButton, {});
    drop.setAccepted(false);
    QApplication::sendEvent(w, &drop);
    return drop.isAccepted();
}

} // namespace

// Text and files dropped from other programs land in the new task's text and in the edit
// dialog's comment; the new task form shows its own window icon and every priority its own
// picture.
TEST_F(TaskPickersTest, TheTaskFormsTakeDroppedTextAndFilesAndShowTheirPictures)
{
    auto *form = new TFormTaskNew();
    form->Init(Container.get(), 0, 0, 0);
    EXPECT_FALSE(form->Icon().Empty());
    std::vector<Integer> pictures;
    for (Integer p = 1; p <= 3; ++p)
        for (Integer state : {0, TASK_STATE_POSTPONED, TASK_STATE_CLOSED}) {
            const QString name = GetTaskPriorityImageName(p, state);
            pictures.push_back(GetResourceImageIndex(name, 0, 16));
            EXPECT_GE(pictures.back(), 0) << name.toStdString();
        }
    EXPECT_NE(pictures[0], pictures[3]);
    EXPECT_NE(pictures[3], pictures[6]);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    ASSERT_NE(form->FDropPlainTextAndFiles, nullptr);
    QMimeData text;
    text.setText(QStringLiteral("Сверить остатки"));
    EXPECT_TRUE(DropOn(form->rMsg, &text));
    EXPECT_EQ(form->rMsg->Text(), QStringLiteral("Сверить остатки"));
    form->FDropPlainTextAndFiles->ShowWarningDropLocalFiles = false;
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/акт.pdf"))});
    EXPECT_TRUE(DropOn(form->rMsg, &files));
    EXPECT_TRUE(form->rMsg->Text().contains(QStringLiteral("</tmp/акт.pdf>"))) << form->rMsg->Text().toStdString();
    delete form;

    TTaskMsg task(1, 78);
    task.GrID = 7;
    task.SetStatus(100);
    task.CustomerID = kMe;
    task.ExecutorID = kBoss;
    auto *d = new TFormTaskEdit();
    d->InitForm(task, teEditional, nullptr, Container.get());
    d->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d->Widget()));
    ASSERT_NE(d->FDropPlainTextAndFiles, nullptr);
    EXPECT_TRUE(DropOn(d->rMsg, &text));
    EXPECT_EQ(d->Comment(), QStringLiteral("Сверить остатки"));
    delete d;
}

// The edit dialog wraps its owning window's activation handler (the owner's own handler
// still runs) and gives it back when it closes; activating the owner after the dialog went
// reaches only the owner's handler.
TEST_F(TaskPickersTest, TheEditDialogWrapsItsOwnersActivationUntilItCloses)
{
    TForm owner;
    int activated = 0;
    owner.OnActivate = TNotifyEvent([&activated](TComponent *) { ++activated; });
    auto *d = new TFormTaskEdit(&owner);
    EXPECT_EQ(d->OwnerForm(), &owner);
    TTaskMsg task(1, 79);
    task.GrID = 7;
    task.SetStatus(100);
    task.CustomerID = kMe;
    task.ExecutorID = kBoss;
    d->InitForm(task, teEditional, nullptr, Container.get());
    d->Show();
    owner.OnActivate(&owner);
    EXPECT_EQ(activated, 1);
    d->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    owner.OnActivate(&owner);
    EXPECT_EQ(activated, 2);
}

// The owning window outlives the dialog and is activated afterwards: it has its own handler
// back, and nothing reaches the freed dialog. An owner that goes first is not written to when
// the dialog ends after it.
TEST_F(TaskPickersTest, TheOwnersActivationIsGivenBackWhicheverOfTheTwoGoesFirst)
{
    TForm owner;
    int activated = 0;
    const TNotifyEvent own([&activated](TComponent *) { ++activated; });
    owner.OnActivate = own;
    auto *d = new TFormTaskEdit(&owner);
    EXPECT_FALSE(owner.OnActivate == own);
    delete d;
    EXPECT_TRUE(owner.OnActivate == own);
    owner.OnActivate(&owner);
    EXPECT_EQ(activated, 1);

    auto early = std::make_unique<TForm>();
    auto *late = new TFormTaskEdit(early.get());
    early.reset();
    EXPECT_EQ(late->Owner(), nullptr);
    delete late;
}

// A user reference shown in a task's history before its user was in the catalogue takes the
// user's name when the catalogue announces the user (the catalogue's change message).
TEST_F(TaskPickersTest, AHistoryUserReferenceIsNamedWhenItsUserArrivesLater)
{
    TForm form;
    form.SetBounds(0, 0, 400, 200);
    auto *view = new TMonsterTaskView(&form);
    view->SetParent(&form);
    view->SetBounds(0, 0, 400, 200);
    view->BeginUpdate();
    TRFIElementName *late = TRFIElementName::makeNew(view->Items(), 1077, rffcRSpace, 0);
    TRFIElementName *other = TRFIElementName::makeNew(view->Items(), 1078, rffcRSpace, 0);
    view->EndUpdate();
    view->validateNames();
    EXPECT_EQ(late->GetDrawText(), QString());
    TBaseCatalog *users = Client->EnsureExsistCatalog(2);
    TBaseElement *vera = users->EnsureElementByID(1077, QString(), esIsUnknown);
    ASSERT_NE(vera, nullptr);
    static_cast<TUserElement *>(vera)->Init(QStringLiteral("Вера"), QString(), 0);
    QList<TBaseElement *> changed{vera};
    SendKYTMessage(RM_CATALOG_CHANGED, static_cast<WPARAM>(users->ID()), reinterpret_cast<LPARAM>(&changed));
    EXPECT_EQ(late->GetDrawText(), QStringLiteral("Вера "));
    EXPECT_EQ(other->GetDrawText(), QString());
    // The same change again: every name is already in place.
    EXPECT_EQ(view->UsersCatalogChanged(&changed), 0);
}

TEST_F(TaskPickersTest, TheWorkOutAndEndDatePickersOfATask)
{
    const struct
    {
        bool End, Interval;
        const char *Empty, *Inserted;
        Cardinal Seconds;
        TChooseDateType Type;
    } cases[] = {
        {true, false, "Завершить выполнение задачи до...", "Завершить до", 86400, cdtDateEnd},
        {true, true, "Завершить выполнение задачи за...", "Завершить за", 86400, cdtInterval},
        {false, false, "Проработать задачу до...", "Проработать до", 3600, cdtDateEnd},
        {false, true, "Проработать задачу за...", "Проработать за", 3600, cdtInterval},
    };
    for (const auto &c : cases) {
        TReminderCmp picker;
        SetupTaskReminderCmp(&picker, c.End, c.Interval);
        EXPECT_EQ(picker.EmptyCaption(), QString::fromUtf8(c.Empty));
        EXPECT_EQ(picker.InsCaption(), QString::fromUtf8(c.Inserted));
        EXPECT_EQ(picker.EmptyIntervalSec, c.Seconds);
        EXPECT_EQ(picker.ChooseDateType(), c.Type);
    }
}

} // namespace task_pickers_test

namespace task_pickers_test {

// The height of the red priority arrow drawn at the left of the priority list's field.
int PriorityArrowHeight(Integer aPPI)
{
    kyttest::TScopedScreen screen({kyttest::MakeMonitor(0, Rect(0, 0, 1600, 1000), aPPI, true)}, aPPI);
    AcquireResourceImages(16);
    int height = 0;
    {
        TForm form;
        form.SetBounds(0, 0, 300, 80);
        auto *box = new TComboBox(&form);
        box->SetParent(&form);
        box->SetBounds(10, 10, 200, 24);
        SetupTaskPriorityCombo(box);
        box->SetItemIndex(2);
        ApplyFormDPI(&form);
        form.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
        const QImage shot = box->Widget()->grab().toImage();
        int top = shot.height(), bottom = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < std::min(shot.width(), 40 * int(aPPI) / 96); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 110 && c.blue() < 110) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        height = bottom - top + 1;
    }
    ReleaseResourceImages(16);
    return height;
}

// Red pixels in the picture at the left of the priority list's field showing item aIndex.
int PriorityRedPixels(Integer aIndex)
{
    kyttest::TScopedScreen screen({kyttest::MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96);
    AcquireResourceImages(16);
    int red = 0;
    {
        TForm form;
        form.SetBounds(0, 0, 300, 80);
        auto *box = new TComboBox(&form);
        box->SetParent(&form);
        box->SetBounds(10, 10, 200, 24);
        SetupTaskPriorityCombo(box);
        box->SetItemIndex(aIndex);
        form.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
        const QImage shot = box->Widget()->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < std::min(shot.width(), 40); ++x) {
                const QColor c = shot.pixelColor(x, y);
                red += c.red() > 150 && c.green() < 110 && c.blue() < 110 ? 1 : 0;
            }
    }
    ReleaseResourceImages(16);
    return red;
}

} // namespace task_pickers_test

// The usual priority, "Обычная", has a calm picture: no red arrow calls for attention; the
// high and critical ones are red.
TEST(TaskPriorityCombo, OnlyTheHighPrioritiesAreRed)
{
    EXPECT_EQ(task_pickers_test::PriorityRedPixels(0), 0);
    EXPECT_GT(task_pickers_test::PriorityRedPixels(1), 4);
    EXPECT_GT(task_pickers_test::PriorityRedPixels(2), 4);
}

// The priority arrow grows with the density of its window as every other picture does.
TEST(TaskPriorityCombo, TheArrowGrowsWithTheDensity)
{
    const int at96 = task_pickers_test::PriorityArrowHeight(96);
    const int at144 = task_pickers_test::PriorityArrowHeight(144);
    ASSERT_GT(at96, 4);
    EXPECT_GE(at144 * 10, at96 * 14) << at96 << " then " << at144;
}
