#pragma once
// The baseline of the catalogue benchmarks: the same element rows inserted with one prepared
// statement straight on the SQLite C API into a fresh file with the catalogue's tables.
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <vector>

struct TRawElementRow
{
    int FElID;
    int FCatID;
    QString FName;
    QString FContent;
};

// The element rows both catalogue benchmarks write: aCount elements of catalogues 3 and 5
// with names and a short content each (made once per count).
const std::vector<TRawElementRow> &CatalogBenchRows(int aCount);

// The catalogue script's statements, without the collation the raw connection lacks (a
// plain one is as fast).
QStringList RawCatalogSchema();

// One pass into a fresh file; opening and closing it are outside the timing when aState is
// given. False when a statement failed.
bool RawInsertElements(benchmark::State *aState, const QStringList &aSchema, const std::vector<TRawElementRow> &aRows);
