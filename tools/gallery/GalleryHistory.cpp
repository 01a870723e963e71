// Gallery fixtures of the history window. The window reads its settings and holds the
// settings file while it shows an element, so each fixture runs with foundation services
// over a settings file of its own.
#include "tools/gallery/GalleryHistory.h"

#include "SDK/AppTime.h"
#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/Scaled.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogWindows/CatalogWindowsServices.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/FrameViewMsg.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/ForumSubscriberFrame.h"
#include "ZUD/Boards/FrameViewBoard.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "SDK/Tree/ListFilters.h"
#include "TCPClient/SessionServices.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// One line of sample text. The text is UTF-8 and goes through QString::fromUtf8 wherever it is
// used.
struct TGalleryHistoryLine
{
    bool Outgoing;
    const char *Text;
};

// A short working conversation, oldest first, a minute or more apart.
const TGalleryHistoryLine kGalleryConversation[] = {
    {false, "Добрый день! Пришлите, пожалуйста, обновлённый договор до конца недели."},
    {true, "Здравствуйте. Договор пришлю сегодня вечером."},
    {false, "Спасибо. И ещё: акт сверки за третий квартал готов?"},
    {true, "Готов, лежит в общей папке бухгалтерии."},
    {false, "Нашёл, всё сходится."},
    {true, "Hi, the meeting with Acme Ltd is confirmed for Monday at 10 a.m."},
    {false, "Отлично, буду. Захвачу распечатки."},
};

// All incoming. RenderBoardPage also uses these lines, but there picks the sender, the board and
// the new flag by position.
const TGalleryHistoryLine kGalleryBoard[] = {
    {false, "С понедельника склад работает с 8:00 до 20:00 без перерыва."},
    {false, "Напоминаем: отчёты за месяц сдаются до 5 числа."},
    {false, "Открыта запись на курсы повышения квалификации, подробности у отдела кадров."},
};

// Presents one of the arrays above as a message source. It keeps the pointer and does not copy the
// lines, so the array must outlive it; the static arrays do.
class TGalleryHistorySource : public THistoryMsgSource
{
public:
    TGalleryHistorySource(const TGalleryHistoryLine *aLines, Integer aCount, const QString &aOther)
        : FLines(aLines), FCount(aCount), FOther(aOther)
    {
    }
    Integer Count() const override { return FCount; }
    // Builds the message anew on each call. The index runs from 0 to Count() - 1 and is not
    // checked.
    THistoryMsg Message(Integer aIndex) const override
    {
        THistoryMsg m;
        // Fixed times four minutes apart keep the picture the same from run to run: index 0 gives
        // 1765620000 and index 6 gives 1765621440.
        m.Date = 1765620000u + static_cast<Cardinal>(aIndex) * 240u;
        m.Outgoing = FLines[aIndex].Outgoing;
        m.Sender = m.Outgoing ? QStringLiteral("Вы") : FOther;
        m.Text = QString::fromUtf8(FLines[aIndex].Text);
        return m;
    }

private:
    const TGalleryHistoryLine *FLines;
    Integer FCount;
    QString FOther;
};

// Stands in for the program's message store. It ignores which element is asked for and gives the
// same lines every time, in a new source that the caller owns.
class TGalleryHistoryStore : public THistoryMsgStore
{
public:
    std::unique_ptr<THistoryMsgSource> Conversation(TBaseElement *) override
    {
        return std::make_unique<TGalleryHistorySource>(kGalleryConversation, std::size(kGalleryConversation),
                                                       QStringLiteral("Иванов Пётр"));
    }
    std::unique_ptr<THistoryMsgSource> BoardPosts(TBaseElement *, Integer) override
    {
        return std::make_unique<TGalleryHistorySource>(kGalleryBoard, std::size(kGalleryBoard),
                                                       QStringLiteral("Администрация"));
    }
};

// Shared body of the two history window pictures. It sets process-wide state (the profile file
// name, the message store, the images), shows the window in an inner block, then undoes that
// state. The inner block matters: the form and the client must be gone before the images are
// released and the store is unset.
QImage RenderHistoryFixture(int aPPI, bool aBoards)
{
    QTemporaryDir dir;
    TSDKServices sdk;
    TCatalogWindowsServices windows;
    // Named before the form is made, so the window's settings go to a file in the temporary
    // directory.
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    TGalleryHistoryStore store;
    // Only the address of a local object is registered, so it has to be cleared again before this
    // function returns.
    SetHistoryMsgStore(&store);
    AcquireResourceImages(16);
    QImage img;
    {
        // Declared before the form, so the elements the form shows outlive it.
        TBaseCatalogClient client;
        TBaseElement *person = client.EnsureExsistCatalog(1)->AddElement(77, QStringLiteral("Иванов Пётр"), QString(), 0);
        TBaseElement *board =
            client.EnsureExsistCatalog(HISTORY_FORUMS_CATALOG_ID)->AddElement(5, QStringLiteral("Новости компании"), QString(), 0);
        TFormHistory form;
        ApplyFormDPI(&form);
        // The smallest the window may be, to keep the pictures small.
        form.SetClientSize(ScaleFrom96(form.CurrentPPI(), 500), ScaleFrom96(form.CurrentPPI(), 520));
        if (aBoards)
            form.ShowBoardInHistory(0, 0, board, false);
        else
            form.ShowMessagesInHistory(person, false, QString());
        // The counts are plain text, not computed. They must be changed along with the arrays,
        // which have 3 board posts and 7 messages.
        form.SetStatusHint(aBoards ? QStringLiteral("Лента: 3 сообщения") : QStringLiteral("Переписка: 7 сообщений"));
        // Runs the timer's handler by hand. No event loop turns between setting the hint and
        // drawing, so the timer itself would not fire in time.
        form.StatusBar()->ProgressContainer()->UpdateTimerTimer();
        img = QImage(form.Widget()->size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        form.Widget()->render(&img);
        form.Hide();
    }
    // The teardown starts here, after the form and the client have ended.
    ReleaseResourceImages(16);
    SetHistoryMsgStore(nullptr);
    // The settings file is closed before its name is reset and before the temporary directory is
    // deleted on return.
    DoneIniFileEx();
    SetProfileIniFileName(QString());
    DoneKYTHandler();
    return img;
}

} // namespace

QImage RenderHistoryMessagesFixture(int aPPI)
{
    return RenderHistoryFixture(aPPI, false);
}

QImage RenderHistoryBoardsFixture(int aPPI)
{
    return RenderHistoryFixture(aPPI, true);
}

// Draws the message list frame over real storage, unlike the history window above: the
// conversation is written to a history database and read back through the message controller. The
// frame has no window of its own, so it is placed on a plain form and fills it.
QImage RenderMessageListFixture(int aPPI)
{
    QTemporaryDir dir;
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TMessagesDataServices messages;
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    AcquireResourceImages(16);
    QImage img;
    {
        THistoryDatabase db;
        // The same user ID goes to the client below, so both agree on whose messages these are.
        db.OnUserChanged(dir.path(), 1001, false);
        // Paired with ReleaseMsgController at the end of the block. The controller works on the
        // bridge of the local database, so it must let go of it before db is destroyed.
        TMsgController *store = AcquireMsgController();
        store->SetBridge(db.Bridge());
        TBaseCatalogClient client;
        client.SetCurrentUserID(1001);
        TBaseCatalog *users = client.EnsureExsistCatalog(2);
        users->AddElement(1001, QStringLiteral("Смирнова Анна"), QString(), 0);
        users->AddElement(1077, QStringLiteral("Иванов Пётр"), QString(), 0);
        users->AddElement(1078, QStringLiteral("Кузнецова Ольга"), QString(), 0);
        // Three hours back, 10800 seconds. The messages follow 1500 seconds apart, so the seventh
        // falls at 10500, five minutes before now. An eighth line would land in the future.
        const Cardinal start = static_cast<Cardinal>(GetUTCUnixNow()) - 3 * 3600;
        Cardinal num = 1;
        for (const TGalleryHistoryLine &line : kGalleryConversation) {
            // Every third message, here the third and the sixth, belongs to Kuznetsova and the
            // rest to Ivanov, so the list shows two correspondents.
            const Integer user = num % 3 == 0 ? 1078 : 1077;
            // The first number is unique for each row, 90001 to 90007. The direction is passed as
            // 2 for outgoing and 1 for incoming.
            store->DBInsertMsg(90000 + num, num, start + num * 1500, user, line.Outgoing ? 2 : 1,
                               QString::fromUtf8(line.Text), 2, start + num * 1500, true);
            ++num;
        }
        TForm form;
        ApplyFormDPI(&form);
        // The size is given for 96 pixels per inch and scaled to the form's own: at 144, a width
        // of 760 becomes 1140.
        form.SetClientSize(ScaleFrom96(form.CurrentPPI(), 760), ScaleFrom96(form.CurrentPPI(), 330));
        auto *frame = new TFrameViewMsg(&form);
        frame->SetParent(&form);
        frame->SetAlign(alClient);
        // The frame is created after the form was scaled, so it may still be at another
        // resolution. The check keeps it from being scaled twice.
        if (frame->CurrentPPI() != form.CurrentPPI())
            frame->ScaleForPPI(form.CurrentPPI());
        // The database is filled and the client has its users by now, so the frame finds its data
        // when it starts.
        frame->InitFrame(&client);
        frame->SetActive(true);
        form.Show();
        // An empty tree has no first node, and the picture is then taken without a selection.
        if (PVirtualNode n = frame->Tree()->GetFirst()) {
            frame->Tree()->SetFocusedNode(n);
            frame->Tree()->SetSelected(n, true);
        }
        img = QImage(form.Widget()->size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        form.Widget()->render(&img);
        form.Hide();
        // Undone in reverse order: the bridge is detached while db is still alive, then the
        // controller is released.
        store->SetBridge(nullptr);
        ReleaseMsgController();
    }
    ReleaseResourceImages(16);
    DoneIniFileEx();
    SetProfileIniFileName(QString());
    DoneKYTHandler();
    return img;
}

namespace {

// Draws the board page either alone or with its subscription drop-down. The set-up and teardown
// follow the message list fixture, with the forum controller in place of the message controller.
QImage RenderBoardPage(int aPPI, bool aSubscription)
{
    QTemporaryDir dir;
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TBoardsDataServices boards;
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    AcquireResourceImages(16);
    QImage img;
    {
        THistoryDatabase db;
        db.OnUserChanged(dir.path(), 1001, false);
        TBaseCatalogClient client;
        client.SetCurrentUserID(1001);
        TBaseCatalog *users = client.EnsureExsistCatalog(2);
        users->AddElement(1001, QStringLiteral("Смирнова Анна"), QString(), 0);
        users->AddElement(1077, QStringLiteral("Иванов Пётр"), QString(), 0);
        // The factory is passed explicitly, so the catalogue is made as a TCatalogForums.
        TBaseCatalog *forums = client.EnsureExsistCatalog(FORUM_CATALOG_ID, &NewCatalogOf<TCatalogForums>);
        forums->AddElement(31, QStringLiteral("Новости компании"), QString(), 0);
        forums->AddElement(32, QStringLiteral("Склад"), QString(), 0);
        TForumController *controller = AcquireForumController();
        controller->SetCurrentUserID(1001);
        controller->SetCatalogClient(&client);
        controller->SetHistoryBridge(db.Bridge());
        const Cardinal start = static_cast<Cardinal>(GetUTCUnixNow()) - 3 * 3600;
        Cardinal num = 1;
        for (const TGalleryHistoryLine &line : kGalleryBoard) {
            // The position decides the row. Post 1 is already read, from 1077, on board 32. Post 2
            // is new, from the current user 1001, on board 31. Post 3 is new, from 1077, also on
            // board 31. The last value, 9, is written into the statement as the boards' catalogue.
            db.Bridge()->ExecuteSQL(
                QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, "
                               "MSG_FLAG_NEW, SENDER_ID, MSG_SEBJECT, MSG_CONTENT, FORUM_ID, FORUM_CAT_ID) "
                               "VALUES (90000, ?, ?, 2, 0, ?, ?, '', ?, ?, 9)"),
                QString(), {num, start + num * 1500, num == 1 ? 0 : 1, num == 2 ? 1001 : 1077,
                            QString::fromUtf8(line.Text), num == 1 ? 32 : 31});
            ++num;
        }
        // The posts went in by direct SQL, past the controller, so it has to count the unread ones
        // itself before the page shows them.
        controller->UpdateUnreadCounts();
        // Both outlive the page (the drop-down is freed with it).
        TOnlineObjContainer objects;
        TForm form;
        ApplyFormDPI(&form);
        form.SetClientSize(ScaleFrom96(form.CurrentPPI(), 760), ScaleFrom96(form.CurrentPPI(), 330));
        auto *frame = new TFrameViewBoard(&form);
        frame->SetParent(&form);
        frame->SetAlign(alClient);
        if (frame->CurrentPPI() != form.CurrentPPI())
            frame->ScaleForPPI(form.CurrentPPI());
        frame->InitFrame(&client);
        // The sender box as the program places it (empty: every sender).
        auto *sender = new TCatEdit(frame);
        sender->SetColor(clWindow);
        sender->SetEmptyCaption(QStringLiteral("Сотрудник"));
        // The page is given both the box and the picker inside it; the box was created with the
        // frame as its owner.
        frame->SetUserPicker(sender, sender->FilterPicker());
        form.Show();
        frame->SetActive(true);
        if (PVirtualNode n = frame->Tree()->GetFirst()) {
            frame->Tree()->SetFocusedNode(n);
            frame->Tree()->SetSelected(n, true);
        }
        if (aSubscription) {
            // The drop-down under "Подписка", one board switched off earlier.
            objects.UserID = 1001;
            // The container needs its user and its bridge before it is made the global one and
            // asked for an object.
            objects.SetADOBridge(db.Bridge());
            SetOnlineObjContainer(&objects);
            TSyncTags &tags = objects.GetRefOnlineObj(kForumSubscriptionObjID, stXml, false)->Tags();
            // Turned off before the tag is written, so that the false value for board 32 stays as
            // an entry.
            tags.AutoRemoveEmptyTags = false;
            tags.SetTagBoolValue(ForumSubscriptionTag(32), false);
            // Opens the drop-down, so the tag must already be set for board 32 to appear switched
            // off.
            frame->Subscribe();
            TFormDropDown *drop = frame->SubscriptionForm();
            if (drop) {
                // The union of both screen rectangles, without a margin. Each widget is drawn at
                // its own corner minus the area's corner, which keeps the drop-down where it
                // opened.
                const QRect area = form.Widget()->geometry() | drop->Widget()->geometry();
                img = QImage(area.size(), QImage::Format_ARGB32);
                img.fill(QColor(0x3A, 0x6E, 0xA5));
                form.Widget()->render(&img, form.Widget()->geometry().topLeft() - area.topLeft());
                drop->Widget()->render(&img, drop->Widget()->geometry().topLeft() - area.topLeft());
            }
            // Cleared here because the container is a local object that ends with this block.
            SetOnlineObjContainer(nullptr);
        } else {
            img = QImage(form.Widget()->size(), QImage::Format_ARGB32);
            img.fill(Qt::transparent);
            form.Widget()->render(&img);
        }
        form.Hide();
        // The controller lets go of the bridge before db is destroyed at the end of the block.
        controller->SetHistoryBridge(nullptr);
        ReleaseForumController();
    }
    ReleaseResourceImages(16);
    DoneIniFileEx();
    SetProfileIniFileName(QString());
    DoneKYTHandler();
    return img;
}

} // namespace

QImage RenderBoardFrameFixture(int aPPI)
{
    return RenderBoardPage(aPPI, false);
}

// If the drop-down does not open, nothing is drawn and the returned image is null.
QImage RenderBoardSubscriptionFixture(int aPPI)
{
    return RenderBoardPage(aPPI, true);
}

} // namespace kytgallery
