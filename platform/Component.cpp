#include "platform/Component.h"

#include <cxxabi.h>
#include <algorithm>
#include <cstdlib>
#include <typeinfo>

TComponent::TComponent(TComponent *aOwner) : FOwner(aOwner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    // Owned components go first, newest first; each one removes itself from our list.
    while (!FComponents.empty()) {
        TComponent *c = FComponents.back();
        c->FOwner = nullptr;
        FComponents.pop_back();
        delete c;
    }
    if (FOwner) {
        auto &list = FOwner->FComponents;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

QString TComponent::ClassName() const
{
    return DemangledTypeName(typeid(*this).name());
}

QString DemangledTypeName(const char *aMangled)
{
    int status = 0;
    char *d = abi::__cxa_demangle(aMangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && d ? d : aMangled);
    std::free(d);
    const int colon = name.lastIndexOf(QLatin1String("::"));
    if (colon >= 0 && !name.contains(QLatin1Char('<')))
        name = name.mid(colon + 2);
    return name;
}
