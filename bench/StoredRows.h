#pragma once
// The rows a select reads back from a database file, every column of every row: a hash of
// them and the first row as text (to tell how two stores differ). Two sides of a pair that
// store the same answer must leave equal rows.

#include <QCryptographicHash>
#include <QString>

#include <sqlite3.h>

struct TStoredRows
{
    TStoredRows(const QString &aFile, const char *aSelect)
    {
        sqlite3 *db = nullptr;
        sqlite3_stmt *st = nullptr;
        QCryptographicHash hash(QCryptographicHash::Sha1);
        if (sqlite3_open_v2(aFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, aSelect, -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                QString row;
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    row += QString::fromUtf8(sqlite3_column_name(st, i)) + QLatin1Char('=') +
                           QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))) + QLatin1Char(' ');
                hash.addData(row.toUtf8());
                if (First.isEmpty())
                    First = row;
                ++Rows;
            }
        sqlite3_finalize(st);
        sqlite3_close(db);
        Hash = hash.result();
    }
    bool operator==(const TStoredRows &aOther) const { return Rows == aOther.Rows && Hash == aOther.Hash; }
    int Rows = 0;
    QByteArray Hash;
    QString First;
};
