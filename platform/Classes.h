#pragma once
// The untyped pointer list the VCL-style classes use, with its change notification,
// and the errors that go with lists and abstract methods.
#include "platform/SysUtils.h"

#include <vector>

class EListError : public Exception
{
public:
    using Exception::Exception;
};

// Raised by a virtual method that a class was expected to override and did not.
class EAbstractError : public Exception
{
public:
    EAbstractError() : Exception(QStringLiteral("Abstract Error")) {}
};

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// A plain function comparing two items: negative, zero or positive.
using TListSortCompare = int (*)(void *aItem1, void *aItem2);

// A list of untyped pointers. Every change reports to Notify: lnAdded after an item came
// in, lnDeleted after one left by deletion (Delete, Remove, Clear, or replacement by Put),
// lnExtracted after one was taken out by Extract. A bad index raises EListError.
// A class that overrides Notify must Clear() in its own destructor: the base destructor
// can no longer reach the override.
class TList
{
public:
    TList() = default;
    virtual ~TList() = default;
    TList(const TList &) = delete;
    TList &operator=(const TList &) = delete;

    int Count() const { return static_cast<int>(FList.size()); }
    void *Get(int aIndex) const;
    void Put(int aIndex, void *aItem);
    void *operator[](int aIndex) const { return Get(aIndex); }

    int Add(void *aItem);
    void Insert(int aIndex, void *aItem);
    void Delete(int aIndex);
    // Takes the first occurrence of the item out (lnExtracted); nullptr when absent.
    void *Extract(void *aItem);
    // Deletes the first occurrence of the item; its former index or -1.
    int Remove(void *aItem);
    int IndexOf(void *aItem) const;
    void Clear();

protected:
    virtual void Notify(void *aPtr, TListNotification aAction) {}

private:
    [[noreturn]] static void IndexError(int aIndex);
    std::vector<void *> FList;
};
