#pragma once
// The program-wide objects of the marks feature's data: where the element comments' store is
// (ControlComments(); the store's owner makes it while this set is installed and it leaves
// when it goes). The program's application object holds one set after the catalogue's; a
// test makes its own for its scope. Main thread.
#include "platform/Services.h"

class TControlComments;

class TMarksDataServices : public TServiceSet<TMarksDataServices>
{
public:
    static constexpr const char *kName = "marks data services";
    TMarksDataServices() = default;
    ~TMarksDataServices() = default;

    TControlComments *Comments = nullptr;
};
