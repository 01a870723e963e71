// The element chips on the dark header of a task: a customer and an executor chip (a
// person with the presence dot and the drop area, a department with its image) and the
// participants row, too narrow for its five people, with the show-more button at its end.
#include "tools/gallery/ElementChipFixtures.h"

#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFElementItems.h"
#include "SDK/RichView/RichViewServices.h"
#include "platform/ui/Forms.h"

#include <memory>
#include <vector>

namespace kytgallery {

namespace {

class TGalleryChipElement : public IRFChipElement
{
public:
    TGalleryChipElement(Integer aID, const QString &aName, bool aPerson, TColor aStatus, Integer aImage = -1)
        : FID(aID), FName(aName), FPerson(aPerson), FStatus(aStatus), FImage(aImage)
    {
    }
    Integer ElementID() const override { return FID; }
    Integer CatalogID() const override { return 1; }
    QString ViewName() const override { return FName; }
    bool IsPerson() const override { return FPerson; }
    TColor StatusColor() const override { return FStatus; }
    Integer KindImageIndex() const override { return FImage; }

private:
    Integer FID;
    QString FName;
    bool FPerson;
    TColor FStatus;
    Integer FImage;
};

// The form keeps the fake catalogue and the element menu for as long as it lives.
class TElementChipsForm : public TForm
{
public:
    TElementChipsForm()
    {
        Menu = std::make_unique<TExPopupMenu>(nullptr);
        SetElementPanelMenu(Menu.get());
    }
    ~TElementChipsForm() override { SetElementPanelMenu(nullptr); }
    std::vector<std::unique_ptr<TGalleryChipElement>> Elements;
    std::unique_ptr<TExPopupMenu> Menu;
};

} // namespace

TCustomForm *BuildElementChips()
{
    InitDefRFStyles();
    TRFStyles &styles = *GetDefRFStyles();
    auto *f = new TElementChipsForm();
    f->SetBounds(100, 100, 480, 72);
    auto *view = new TRFControl(f);
    view->SetStyles(&styles);
    view->SetAlign(alClient);
    view->SetParent(f);
    view->SetColor(RGBColor(0x3B, 0x4C, 0x63));

    const TColor online = RGBColor(0x3C, 0xB4, 0x4B);
    const TColor away = RGBColor(0xF0, 0xA8, 0x20);
    const TColor busy = RGBColor(0xD8, 0x3A, 0x32);
    const TColor offline = RGBColor(0xA0, 0xA0, 0xA0);
    auto add = [f](Integer aID, const QString &aName, bool aPerson, TColor aStatus, Integer aImage = -1) {
        f->Elements.push_back(std::make_unique<TGalleryChipElement>(aID, aName, aPerson, aStatus, aImage));
        return f->Elements.back().get();
    };
    TGalleryChipElement *customer = add(1, QStringLiteral("Ольга Смирнова"), true, online);
    TGalleryChipElement *dept = add(2, QStringLiteral("Отдел продаж"), false, clNone,
                                    GetVGPImageIndex(QStringLiteral("SVG_DEF_PAGE_MENU_ITEM_CONTACTS")));
    TRFChipElements team = {add(3, QStringLiteral("Иван Петров"), true, online),
                            add(4, QStringLiteral("Анна Кузнецова"), true, away),
                            add(5, QStringLiteral("Сергей Волков"), true, busy),
                            add(6, QStringLiteral("Мария Орлова"), true, offline),
                            add(7, QStringLiteral("Павел Зайцев"), true, online)};
    // Chips are white: the window gives their names a dark colour.
    const TRFItemEvent darkText = [](TRFItem *aChip) {
        static_cast<TRFIElementPanel *>(aChip)->SetFontColor(RGBColor(0x20, 0x2A, 0x38));
    };

    view->BeginUpdate();
    TRFIDiv *items = view->Items();
    items->SetContentMargin(TRect(4, 6, 4, 6));
    TRFIElementPanel *c1 = TRFIElementPanel::makeElPanel(items, darkText, QStringLiteral("Заказчик:"), 0);
    c1->SetElement(customer);
    TRFIElementPanel *c2 = TRFIElementPanel::makeElPanel(items, darkText, QStringLiteral("Исполнитель:"), 0);
    c2->SetImageList(static_cast<TCustomImageList *>(VGPImageList16()));
    c2->SetElement(dept);

    auto *row = new TRFIElementPanelList(items);
    items->AddItem(row, true);
    row->setBreakLineInfo(true, true);
    row->OnBeforeUpdateEvent = darkText;
    row->NewList(team);
    view->EndUpdate();
    return f;
}

} // namespace kytgallery
