#pragma once
// Received catalogue messages for tests and benchmarks, built by the test server's own
// builder (the bytes the server writes).
#include "TestCatalogStore.h"

#include <QByteArray>

#include <initializer_list>

namespace catmsg {

using kyttest::catbuild::CatalogOp;
using kyttest::catbuild::ElementOp;
using kyttest::catbuild::LinkOp;
using kyttest::catbuild::Op;

// The record header these tests read back (1, 0, 0, 5), then (for type 1006) the 16 bytes
// the client skips, then the operations.
inline QByteArray Message(std::initializer_list<QByteArray> aOps, uint32_t aMsgType = kyttest::kCatalogMainType)
{
    QByteArray m("\x01\x00\x00\x05", 4);
    if (aMsgType == kyttest::kCatalogMainType)
        m += QByteArray(16, '\x7f');
    for (const QByteArray &op : aOps)
        m += op;
    return m;
}

} // namespace catmsg
