#pragma once
// A catalogue client with the directory's classes registered, on a catalogue database in a
// temporary folder, with a record of the bus messages the directory sends. The classes and
// hooks are taken back when a test ends, so other suites of the program see a bare client.
#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kyttest {

struct TSeenBusMsg
{
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
};

inline void UnregisterDirectoryClasses()
{
    for (Integer id : {2, 5, 7, 9, 11, 14, 28, 46, 47, -1})
        TBaseCatalogClient::RegisterCatalogClass(id, nullptr);
    for (Integer id : {1, 4, 10})
        TBaseCatalogClient::RegisterDefaultElementClass(id, nullptr);
    TCatalogHooks &hooks = TCatalogServices::Required().Hooks;
    hooks.IsCompanyElement = nullptr;
    hooks.IsDepartmentCommunity = nullptr;
    hooks.IsUserElement = nullptr;
    hooks.FindSkinByType = nullptr;
    TSessionServices::Required().SetCatalogUserChanging = nullptr;
    TSessionServices::Required().TieAccountToCatalog = nullptr;
}

class DirectoryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOldOrgEl = OneOrgElementID();
        FOldOrgCat = OneOrgCatalogID();
        SetOneOrgIDs(77, 4);
        RegisterDirectoryClasses();
        FBus = std::make_unique<TKYTEvents>(nullptr);
        FBus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_KYTSETTINGS_CHANGED || aMsg.Msg == RM_IMAGE_CHANGED)
                FSeen.push_back({aMsg.Msg, aMsg.WParam, aMsg.LParam});
        });
        FClient = std::make_unique<TBaseCatalogClient>();
        FClient->SetDbPath(FDir.path());
        ASSERT_TRUE(FClient->OpenDB());
    }
    void TearDown() override
    {
        FClient.reset();
        FBus.reset();
        DoneKYTHandler();
        UnregisterDirectoryClasses();
        SetOneOrgIDs(FOldOrgEl, FOldOrgCat);
    }

    // An element stored in the database and applied as the receipt applies it.
    TBaseElement *Stored(Integer aCat, Integer aID, const QString &aName, const QString &aContent, int aState = 0)
    {
        FClient->DBBridge()->ExecuteSQL(QStringLiteral("DELETE FROM ELEMENTS WHERE EL_CAT_ID=? AND EL_ID=?"), QString(), {aCat, aID});
        FClient->DBBridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (?, ?, ?, 0, ?, ?)"), QString(),
            {aCat, aID, aName, aContent, aState});
        TCatalogChange c;
        c.Kind = TCatalogChange::ckElementAdd;
        c.ElID = aID;
        c.CatID = aCat;
        c.Name = aName;
        c.Content = aContent;
        c.State = aState;
        FClient->ApplyChanges({c});
        return FClient->GetElementByID(aID, aCat);
    }
    int Count(UINT aMsg) const
    {
        int n = 0;
        for (const auto &s : FSeen)
            n += s.Msg == aMsg;
        return n;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TKYTEvents> FBus;
    std::unique_ptr<TBaseCatalogClient> FClient;
    std::vector<TSeenBusMsg> FSeen;
    Integer FOldOrgEl = 0, FOldOrgCat = 0;
};

} // namespace kyttest
