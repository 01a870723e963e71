// Gallery fixtures of the history window. The window reads its settings and holds the
// settings file while it shows an element, so each fixture runs with foundation services
// over a settings file of its own.
#include "tools/gallery/GalleryHistory.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/Scaled.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogWindows/CatalogWindowsServices.h"
#include "ZUD/CatalogWindows/FormHistory.h"

#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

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

const TGalleryHistoryLine kGalleryBoard[] = {
    {false, "С понедельника склад работает с 8:00 до 20:00 без перерыва."},
    {false, "Напоминаем: отчёты за месяц сдаются до 5 числа."},
    {false, "Открыта запись на курсы повышения квалификации, подробности у отдела кадров."},
};

class TGalleryHistorySource : public THistoryMsgSource
{
public:
    TGalleryHistorySource(const TGalleryHistoryLine *aLines, Integer aCount, const QString &aOther)
        : FLines(aLines), FCount(aCount), FOther(aOther)
    {
    }
    Integer Count() const override { return FCount; }
    THistoryMsg Message(Integer aIndex) const override
    {
        THistoryMsg m;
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

QImage RenderHistoryFixture(int aPPI, bool aBoards)
{
    QTemporaryDir dir;
    TSDKServices sdk;
    TCatalogWindowsServices windows;
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    TGalleryHistoryStore store;
    SetHistoryMsgStore(&store);
    AcquireResourceImages(16);
    QImage img;
    {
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
        form.SetStatusHint(aBoards ? QStringLiteral("Лента: 3 сообщения") : QStringLiteral("Переписка: 7 сообщений"));
        form.StatusBar()->ProgressContainer()->UpdateTimerTimer();
        img = QImage(form.Widget()->size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        form.Widget()->render(&img);
        form.Hide();
    }
    ReleaseResourceImages(16);
    SetHistoryMsgStore(nullptr);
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

} // namespace kytgallery
