/*
 * Fills a small catalogue with one organisation, a sales department, four colleagues and two task
 * categories, and connects it to the container that the task windows pick from. The constructor
 * does all the work; afterwards callers use Container() and the category texts, and the object
 * must outlive the windows that hold its container.
 */
#include "tools/gallery/GalleryTaskPeople.h"

#include "SDK/Controls/ResourceImages.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"

namespace {

constexpr Integer kGtpSales = 61, kGtpReports = 62;

} // namespace

// FClasses is the first member, so the directory classes are registered before FClient and
// FContainer are constructed and before the constructor body adds elements.
TGalleryTaskPeople::TClasses::TClasses()
{
    RegisterDirectoryClasses();
}

TGalleryTaskPeople::TGalleryTaskPeople()
{
    // As the program's container: the pick buttons draw from the shared 16-pixel pictures.
    AcquireResourceImages(16);
    FContainer.SetCatalogClient(&FClient);
    FContainer.ImageIndexArrow = GetResourceImageIndex(QStringLiteral("BTN_ARROWS"), 0, 16);
    FContainer.ImageIndexSearch = GetResourceImageIndex(QStringLiteral("BTN_SEARCH"), 0, 16);
    TBaseCatalog *orgs = FClient.EnsureExsistCatalog(CatalogIDValue(cidOrgs));
    TBaseCatalog *sections = FClient.EnsureExsistCatalog(CatalogIDValue(cidSections));
    TBaseCatalog *users = FClient.EnsureExsistCatalog(CatalogIDValue(cidUsers), &NewCatalogOf<TCatalogUsers>);
    TBaseCatalog *categories = FClient.EnsureExsistCatalog(CatalogIDValue(cidTasksCategory));
    TBaseElement *org = orgs->AddElement(1, QStringLiteral("ООО «Ромашка»"), QString(), 0);
    TBaseElement *sales = sections->AddElement(11, QStringLiteral("Отдел продаж"), QString(), 0);
    sales->AddParent(org, true);
    const struct
    {
        Integer ID;
        const char *Last, *First;
        TUserStatus Status;
    } people[] = {
        {kMe, "Смирнов", "Алексей", usOnline},
        {kMaria, "Петрова", "Мария", usOnline},
        {kIgor, "Соколов", "Игорь", usAway},
        {kOlga, "Кузнецова", "Ольга", usOffline},
    };
    for (const auto &p : people) {
        const QString content = QStringLiteral("<lastname>%1</lastname><firstname>%2</firstname>")
                                    .arg(QString::fromUtf8(p.Last), QString::fromUtf8(p.First));
        // The name travels as tagged text in the element's content. The cast result is checked
        // because AddElement returns the base type, and presence can be set only on a user
        // element.
        auto *u = dynamic_cast<TUserElement *>(users->AddElement(p.ID, QStringLiteral("u%1").arg(p.ID), content, 0));
        if (u) {
            u->SetLineStatus(p.Status);
            u->AddParent(sales, false);
        }
    }
    categories->AddElement(kGtpSales, QStringLiteral("Продажи"), QString(), 0);
    categories->AddElement(kGtpReports, QStringLiteral("Отчётность"), QString(), 0);
}

TGalleryTaskPeople::~TGalleryTaskPeople()
{
    // Pairs with the acquire in the constructor. It runs before the members are destroyed.
    ReleaseResourceImages(16);
}

QString TGalleryTaskPeople::SalesCategory()
{
    // Joins the catalogue's id and the element's id with a colon, giving "6:61" for sales.
    return QStringLiteral("%1:%2").arg(CatalogIDValue(cidTasksCategory)).arg(kGtpSales);
}

QString TGalleryTaskPeople::ReportsCategory()
{
    return QStringLiteral("%1:%2").arg(CatalogIDValue(cidTasksCategory)).arg(kGtpReports);
}
