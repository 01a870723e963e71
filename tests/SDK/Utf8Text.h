#pragma once
// Text of the tests as QString, written as UTF-8 literals; one definition for every test
// file, since files of one program may compile in one batch.
#include <QString>

inline QString U(const char *aUtf8)
{
    return QString::fromUtf8(aUtf8);
}
