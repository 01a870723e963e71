/*
 * Builds a form around the catalogue page, in either of two kinds, and fills it with invented
 * data. Both builders return the same fixture form and differ only in the page kind they pass. The
 * constructor prepares the catalogues and a temporary history database, puts in the data for that
 * kind, and only then creates, shows and reloads the page. The services are members of the form,
 * so they live exactly as long as it does. The caller owns the returned form.
 */
#include "tools/gallery/GalleryCatalogPage.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/uDB.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogViews/Data/SearchHistory.h"
#include "ZUD/CatalogViews/MonsterFilterCatalog.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"

#include <QTemporaryDir>

#include <memory>

namespace kytgallery {

namespace {

// An organisation of two departments; the head of sales is also a member of the root, so
// she is listed under her department only.
const char kGalleryOrgTree[] = R"({"info":{"name_1":"ООО «Ромашка»","name_2":"Ромашка"},
  "members":[{"zariraz":"281000000101","name_0":"Иванова Мария","name_2":"Директор","gender":"F"},
             {"zariraz":"281000000102","name_0":"Петров Сергей","name_2":"Руководитель отдела продаж","gender":"M"}],
  "subgroups":{"departments":[
    {"type":"department","info":{"zariraz":"288000000011","name_1":"Отдел продаж"},
     "members":[{"zariraz":"281000000102","name_0":"Петров Сергей","name_2":"Руководитель отдела продаж","gender":"M"},
                {"zariraz":"281000000103","name_0":"Смирнов Алексей","name_2":"Менеджер","gender":"M"}]},
    {"type":"department","info":{"zariraz":"288000000012","name_1":"Бухгалтерия"},
     "members":[{"zariraz":"281000000104","name_0":"Кузнецова Ольга","name_2":"Главный бухгалтер","gender":"F"}]}]}})";

class TCatalogPageFixtureForm : public TForm
{
public:
    explicit TCatalogPageFixtureForm(TCatalogPageKind aKind)
    {
        AcquireResourceImages(16);
        SetBounds(100, 100, 420, 400);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        for (Integer cat : {1, 2, 4})
            FClient.EnsureExsistCatalog(cat);
        // The history goes into a database inside a temporary folder. If the folder can't be made
        // or the database doesn't open, no bridge is set and the page is still built.
        if (FDir.isValid()) {
            FBridge = std::make_unique<TADOSimpleBridge>(FDir.filePath(QStringLiteral("history.db")));
            if (FBridge->TryOpenDB(false))
                GetHistoryDB()->SetBridge(FBridge.get());
        }
        // The data must be in place before the page is created and reloaded below. The tree kind
        // gets the organisation, and any other kind gets three past searches instead.
        if (aKind == cpkCatalog) {
            GetDarvoCatalogRCV()->ApplyPagesForTest({QByteArray(kGalleryOrgTree)}, QStringLiteral("287000000001"));
        } else {
            for (const char *text : {"договор поставки", "Смирнов", "отдел продаж"})
                GetHistoryOfSearches()->storeRequestHistory(QStringLiteral("elements_search"), QString::fromUtf8(text));
        }
        Page = new TMonsterFilterCatalog(this, aKind);
        Page->Show();
        Page->reloadCurrPage();
    }
    ~TCatalogPageFixtureForm() override
    {
        // The page is deleted by hand while the services and the client still exist; left to the
        // base class, it would outlive them. The history then lets go of the bridge before FBridge
        // frees it, so no dangling pointer stays behind.
        delete Page;
        GetHistoryDB()->SetBridge(nullptr);
        ReleaseResourceImages(16);
    }

    TMonsterFilterCatalog *Page = nullptr;

private:
    // Members are built in this order and destroyed in reverse. The services therefore come before
    // FClient and outlast it, and FClasses registers the directory classes before FClient is
    // constructed.
    TSDKServices FSdk;
    TSessionServices FSession;
    TCatalogServices FCatalog;
    TCatalogViewsDataServices FViewsData;
    struct TCpClasses
    {
        TCpClasses() { RegisterDirectoryClasses(); }
    } FClasses;
    TBaseCatalogClient FClient;
    QTemporaryDir FDir;
    // Declared after FDir so that the bridge is destroyed before the temporary folder is removed.
    std::unique_ptr<TADOSimpleBridge> FBridge;
};

} // namespace

TCustomForm *BuildCatalogPage()
{
    return new TCatalogPageFixtureForm(cpkCatalog);
}

TCustomForm *BuildCatalogSearchPage()
{
    return new TCatalogPageFixtureForm(cpkSearhInCatalog);
}

} // namespace kytgallery
