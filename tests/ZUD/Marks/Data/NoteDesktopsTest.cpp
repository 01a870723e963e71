// Note desktops: the settings text both ways, reading the desktops object (order, new,
// renamed and vanished desktops), new ids, and the note buffer's cut and copy.
#include "ZUD/Marks/Data/NoteDesktops.h"
#include "ZUD/Marks/Data/ControlNotepad.h"

#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "platform/CodePage1251.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void SetTags(TSyncTags &aTags, const std::vector<std::pair<QString, QString>> &aList)
{
    aTags.Clear();
    for (const auto &[name, value] : aList)
        aTags.PutTag(name, value, 1);
}

QString Captions(const TNoteDeskTops &aDesks)
{
    QStringList list;
    for (int i = 0; i < aDesks.GetCount(); ++i)
        list << QStringLiteral("%1:%2").arg(aDesks.GetNoteDeskTopByIndex(i)->FID).arg(aDesks.GetNoteDeskTopByIndex(i)->FCaption);
    return list.join(QLatin1Char(','));
}

QString Txt(const QString &aCaption)
{
    return QStringLiteral("txt=") + EncodeDesktopCaption(aCaption);
}

} // namespace

TEST(NoteDesktopsTest, SettingsTextBothWays)
{
    TNoteDeskTops desks;
    TNoteDesktop *def = desks.DefDesktop();
    EXPECT_EQ(def->SettingsText(QString()), QStringLiteral("txt="));

    EXPECT_EQ(def->ApplySettingsText(QStringLiteral("stl=tdmReport;srtc=ncCaption;srtd=-1")), 1);
    EXPECT_EQ(def->FActiveMode, tdmReport);
    EXPECT_EQ(def->FSortColumn, ncCaption);
    EXPECT_EQ(def->FSortDirection, -1);
    EXPECT_EQ(def->FCaption, QStringLiteral("Рабочий стол"));
    EXPECT_EQ(def->ApplySettingsText(Txt(QStringLiteral("Дом")) + QStringLiteral(";stl=tdmReport;srtc=ncCaption;srtd=-1")), 1);
    EXPECT_EQ(def->FCaption, QStringLiteral("Дом"));
    // An empty caption brings the default one back.
    def->ApplySettingsText(QStringLiteral("txt="));
    EXPECT_EQ(def->FCaption, QStringLiteral("Рабочий стол"));
    EXPECT_EQ(def->FActiveMode, tdmSectors);

    // Older forms and unreadable values.
    struct
    {
        const char *Text;
        TDesktopMode Mode;
        TNoteColumns Column;
        Integer Direction;
        bool Wallpaper;
    } const cases[] = {
        {"stl=vsList", tdmReport, ncDateAdd, 1, false},
        {"stl=vsReport;srtd=x", tdmReport, ncDateAdd, 1, false},
        {"stl=vsSmallIcon;srtc=ncSize;wlpnd=1", tdmSectors, ncSize, 1, true},
        {"stl=bogus;srtc=bogus;srtd=-1;wlpnd=2", tdmSectors, ncDateAdd, -1, false},
    };
    for (const auto &c : cases) {
        TNoteDesktop desk(5);
        desk.ApplySettingsText(QString::fromLatin1(c.Text));
        EXPECT_EQ(desk.FActiveMode, c.Mode) << c.Text;
        EXPECT_EQ(desk.FSortColumn, c.Column) << c.Text;
        EXPECT_EQ(desk.FSortDirection, c.Direction) << c.Text;
        EXPECT_EQ(desk.FWallpaperNeeded, c.Wallpaper) << c.Text;
    }

    // Writing edits key by key: another version's key stays, defaults are removed.
    TNoteDesktop desk(7);
    desk.FCaption = QStringLiteral("Проекты ✓");
    desk.FActiveMode = tdmReport;
    desk.FWallpaperNeeded = true;
    const QString text = desk.SettingsText(QStringLiteral("zz=9;srtd=-1"));
    EXPECT_EQ(text, QStringLiteral("zz=9;stl=tdmReport;") + Txt(desk.FCaption) + QStringLiteral(";wlpnd=1"));
    // A caption outside the Windows-1251 code page survives the round trip.
    TNoteDesktop back(7);
    back.ApplySettingsText(text);
    EXPECT_EQ(back.FCaption, QStringLiteral("Проекты ✓"));
    // What older versions wrote: base64 of the Windows-1251 bytes.
    TNoteDesktop old(8);
    old.ApplySettingsText(QStringLiteral("txt=") + Base64Encode(WideToCP1251(QStringLiteral("Архив"))));
    EXPECT_EQ(old.FCaption, QStringLiteral("Архив"));
}

TEST(NoteDesktopsTest, LoadFromTagsFollowsTheObject)
{
    TNoteDeskTops desks;
    TSyncTags tags;
    SetTags(tags, {{QStringLiteral("x5"), QStringLiteral("txt=")},
                   {QStringLiteral("2000"), Txt(QStringLiteral("Б"))},
                   {QStringLiteral("abc"), Txt(QStringLiteral("мусор"))},
                   {QStringLiteral("3000"), QString()},
                   {QStringLiteral("1500"), Txt(QStringLiteral("А")) + QStringLiteral(";stl=tdmReport")}});
    int changes = 0;
    desks.LoadFromTags(tags, changes);
    // New desktops take the positions of their tags; the default one is not in the object
    // and stays, after them.
    EXPECT_EQ(Captions(desks), QStringLiteral("2000:Б,1500:А,0:Рабочий стол"));
    EXPECT_EQ(desks.GetDesktopByID(1500)->FActiveMode, tdmReport);
    EXPECT_EQ(changes, 5); // two made, two captions, one mode

    // Reading the same again changes nothing.
    changes = 0;
    desks.LoadFromTags(tags, changes);
    EXPECT_EQ(changes, 0);

    // Another machine renamed one, moved the default first and deleted 2000.
    SetTags(tags, {{QStringLiteral("0"), QStringLiteral("txt=")},
                   {QStringLiteral("1500"), Txt(QStringLiteral("Новое имя")) + QStringLiteral(";stl=tdmReport")}});
    TNoteDesktop *gone = desks.GetDesktopByID(2000);
    changes = 0;
    desks.LoadFromTags(tags, changes);
    EXPECT_EQ(Captions(desks), QStringLiteral("0:Рабочий стол,1500:Новое имя"));
    EXPECT_TRUE(gone->FDeleted);
    EXPECT_EQ(desks.DeletedCount(), 1);
    EXPECT_EQ(desks.GetDesktopByID(2000), nullptr);
    EXPECT_EQ(changes, 4); // two moved, renamed, deleted

    // Even an empty object keeps the default desktop.
    tags.Clear();
    desks.LoadFromTags(tags, changes);
    EXPECT_EQ(Captions(desks), QStringLiteral("0:Рабочий стол"));
}

// The desktops object of another machine may hold tens of thousands of desktops: they are
// read in one pass, in tag order, however they were ordered before, and a second tag of one
// id ("05" beside "5") is not a second desktop.
TEST(NoteDesktopsTest, TensOfThousandsOfDesktopsAreReadInTagOrder)
{
    for (const int count : {10000, 20000, 40000}) {
        TNoteDeskTops desks;
        TSyncTags tags;
        std::vector<std::pair<QString, QString>> list;
        for (int i = 0; i < count; ++i)
            list.emplace_back(QString::number(2000 + i), Txt(QStringLiteral("стол %1").arg(i)));
        SetTags(tags, list);
        int changes = 0;
        desks.LoadFromTags(tags, changes);
        ASSERT_EQ(desks.GetCount(), count + 1) << count;
        EXPECT_EQ(changes, 2 * count) << count; // made and named
        EXPECT_EQ(desks.GetNoteDeskTopByIndex(count)->FID, 0);
        // Reversed, every other one gone, the default first, one id written twice.
        list.clear();
        list.emplace_back(QStringLiteral("0"), QStringLiteral("txt="));
        for (int i = count - 1; i >= 0; i -= 2)
            list.emplace_back(QString::number(2000 + i), Txt(QStringLiteral("стол %1").arg(i)));
        list.emplace_back(QStringLiteral("0") + QString::number(2000 + count - 1), Txt(QStringLiteral("другой")));
        SetTags(tags, list);
        changes = 0;
        desks.LoadFromTags(tags, changes);
        ASSERT_EQ(desks.GetCount(), count / 2 + 1) << count;
        for (int k = 1; k <= count / 2; ++k)
            ASSERT_EQ(desks.GetNoteDeskTopByIndex(k)->FID, 2000 + count + 1 - 2 * k) << count << " at " << k;
        EXPECT_EQ(desks.GetNoteDeskTopByIndex(1)->FCaption, QStringLiteral("стол %1").arg(count - 1));
        EXPECT_EQ(desks.DeletedCount(), count / 2);
        // Each one kept stood behind one not named yet: moved; the deleted ones count too.
        EXPECT_EQ(changes, 1 + count / 2 + count / 2) << count;
    }
}

TEST(NoteDesktopsTest, UniqueIdsAndEnsure)
{
    TNoteDeskTops desks;
    // Shortly after the base moment: ids at or below 1000 are skipped.
    EXPECT_EQ(desks.GetUniqID(1257022800 + 10), 1001);
    EXPECT_EQ(desks.GetUniqID(500), 1001);
    TNoteDesktop *made = desks.EnsureDesktopByID(1001, QStringLiteral("Новый"));
    EXPECT_EQ(desks.EnsureDesktopByID(1001, QStringLiteral("Другой")), made);
    EXPECT_EQ(desks.GetUniqID(1257022800 + 10), 1002);
    EXPECT_EQ(desks.GetUniqID(1257022800 + 5000), 5000);
    // Never above 31 bits.
    const Integer big = desks.GetUniqID(1257022800 + 2147483647LL + 2000);
    EXPECT_EQ(big, 2000);
    // A new desktop takes the default desktop's view.
    desks.DefDesktop()->FActiveMode = tdmReport;
    desks.DefDesktop()->FSortDirection = -1;
    TNoteDesktop *other = desks.EnsureDesktopByID(4000, QStringLiteral("Ещё"));
    EXPECT_EQ(other->FActiveMode, tdmReport);
    EXPECT_EQ(other->FSortDirection, -1);
    EXPECT_EQ(desks.GetCount(), 3);
    desks.MarkDesktopDeleted(desks.DefDesktop());
    EXPECT_EQ(desks.GetCount(), 3);
}

namespace {

struct TFakeNotepad : TNoteBufferHost
{
    std::vector<TOneNote *> Selected;
    TNoteDesktop *Active = nullptr;
    int Beeps = 0;
    int Relayouts = 0;
    std::vector<TOneNote *> SelectedNotes() const override { return Selected; }
    TNoteDesktop *ActiveDesktop() const override { return Active; }
    void Beep() override { ++Beeps; }
    void RelayoutView() override { ++Relayouts; }
};

} // namespace

TEST(NoteDesktopsTest, BufferCutBeepsOnItsOwnDesktopAndCopiesTwice)
{
    QTemporaryDir dir;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), 1001, false);
    TControlNotepad notes;
    Int64 clock = 5000;
    notes.NoteClock = [&] { return clock++; };
    notes.SetBridge(db.Bridge());
    TOneNote *a = notes.OnCreateNewNote(ncGreen, 0, nullptr, nullptr, nullptr, false, QString(), QString());
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(notes.ADOStoreNoteContent(a, 4000, kNoteContentBBCode, QStringLiteral("Купить"), QStringLiteral("[b]хлеб[/b]"), true));
    TNoteDesktop *second = notes.Desktops().EnsureDesktopByID(2000, QStringLiteral("Второй"));

    TFakeNotepad window;
    TNoteDesktopBuffer buffer(&window, &notes);
    buffer.FillBuffer(ndboCut);
    EXPECT_FALSE(buffer.CanPaste()); // nothing selected: nothing taken
    window.Selected = {a};
    buffer.FillBuffer(ndboCut);
    ASSERT_TRUE(buffer.CanPaste());
    window.Active = notes.Desktops().DefDesktop();
    buffer.PasteBuffer();
    EXPECT_EQ(window.Beeps, 1);
    EXPECT_EQ(a->DesktopID(), 0);
    EXPECT_TRUE(buffer.CanPaste());

    // Copy twice onto the second desktop: two copies, own ids, the same content.
    buffer.FillBuffer(ndboCopy);
    window.Active = second;
    buffer.PasteBuffer();
    buffer.PasteBuffer();
    ASSERT_EQ(notes.Notes().Count(), 3);
    TOneNote *c1 = notes.Notes().GetItem(1);
    TOneNote *c2 = notes.Notes().GetItem(2);
    EXPECT_NE(c1->ID(), c2->ID());
    EXPECT_NE(c1->ID(), a->ID());
    for (TOneNote *c : {c1, c2}) {
        EXPECT_EQ(c->DesktopID(), 2000);
        EXPECT_EQ(c->Caption(), QStringLiteral("Купить"));
        EXPECT_EQ(c->Color(), ncGreen);
        EXPECT_EQ(c->State(), nsCreated);
        Byte type = 9;
        QString content;
        ASSERT_TRUE(notes.ADOGetNoteContent(c->ID(), type, content));
        EXPECT_EQ(type, kNoteContentBBCode);
        EXPECT_EQ(content, QStringLiteral("[b]хлеб[/b]"));
    }
    EXPECT_EQ(window.Relayouts, 2);

    // Cut onto the second desktop moves the note without a place and empties the buffer.
    buffer.FillBuffer(ndboCut);
    buffer.PasteBuffer();
    EXPECT_EQ(a->DesktopID(), 2000);
    EXPECT_EQ(a->LargePos(), QPoint(-1, -1));
    EXPECT_FALSE(buffer.CanPaste());
}
