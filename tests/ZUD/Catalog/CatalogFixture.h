/*
 * Each test gets its own folder, bus and client, and can write rows straight into the tables
 * before it asks the client for them. The bus handler notes every catalogue change as it arrives,
 * and the test then reads the notes for one catalogue.
 */
#pragma once
// A catalogue client on a catalogue database made from the built-in script in a temporary
// folder, and a bus subscriber that records the catalogue messages.
#include "ZUD/Catalog/UnitCatalogClient.h"

#include "SDK/KYTHandler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kyttest {

struct TSeenCatalogChange
{
    Integer CatID;
    QList<QPair<Integer, Integer>> Elements; // (catalogue, element) as listed
};

class CatalogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here makes the test framework skip the test body, so tests can rely
        // on an open database.
        ASSERT_TRUE(FDir.isValid());
        FBus = std::make_unique<TKYTEvents>(nullptr);
        FBus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_CATALOG_CHANGED) {
                TSeenCatalogChange seen{static_cast<Integer>(aMsg.WParam), {}};
                // The ids are copied out, so a record does not depend on the sender's list once
                // the handler returns.
                for (TBaseElement *e : *reinterpret_cast<TElementPtrList *>(aMsg.LParam))
                    seen.Elements.append({e->CatID(), e->ElID()});
                FChanges.push_back(seen);
            } else if (aMsg.Msg == RM_CATALOGSTORE_ENDCASH) {
                ++FEndCash;
            }
        });
        FClient = std::make_unique<TBaseCatalogClient>();
        FClient->SetDbPath(FDir.path());
        ASSERT_TRUE(FClient->OpenDB());
    }
    void TearDown() override
    {
        // The client goes before the bus, the reverse of SetUp.
        FClient.reset();
        FBus.reset();
        DoneKYTHandler();
    }

    TADOSimpleBridge *DB() { return FClient->DBBridge(); }
    void Element(Integer aCat, Integer aID, const QString &aName, const QString &aContent = QString(), int aState = 0)
    {
        // A failed assertion leaves only this helper; the test is marked as failed but runs on.
        ASSERT_TRUE(DB()->ExecuteSQL(QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (?, ?, ?, 0, ?, ?)"),
                                     QString(), {aCat, aID, aName, aContent, aState}))
            << DB()->LastError().toStdString();
    }
    void Link(Integer aParentCat, Integer aParent, Integer aChildCat, Integer aChild, int aTag)
    {
        // The parent fills the first pair of columns and the child the second.
        ASSERT_TRUE(DB()->ExecuteSQL(QStringLiteral("INSERT INTO LINKS (LINK_CAT_ID_1, LINK_EL_ID_1, LINK_CAT_ID_2, LINK_EL_ID_2, LINK_TAG) VALUES (?, ?, ?, ?, ?)"),
                                     QString(), {aParentCat, aParent, aChildCat, aChild, aTag}));
    }
    std::vector<TSeenCatalogChange> ChangesOf(Integer aCatID) const
    {
        std::vector<TSeenCatalogChange> r;
        for (const auto &c : FChanges)
            if (c.CatID == aCatID)
                r.push_back(c);
        return r;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TKYTEvents> FBus;
    std::unique_ptr<TBaseCatalogClient> FClient;
    std::vector<TSeenCatalogChange> FChanges;
    int FEndCash = 0;
};

} // namespace kyttest
