#pragma once
// The component model of the original platform, as far as our classes rely on it: an owner
// frees the components it owns, and a component leaves its owner's list when freed.
#include <QString>

#include <vector>

class TComponent
{
public:
    explicit TComponent(TComponent *aOwner = nullptr);
    virtual ~TComponent();

    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent *Component(int aIndex) const { return FComponents.at(static_cast<size_t>(aIndex)); }

    QString Name;
    // The class name of the most derived type ("TKYTEvents").
    virtual QString ClassName() const;

private:
    TComponent *FOwner = nullptr;
    std::vector<TComponent *> FComponents;
};

// The demangled name of a type, without namespaces ("TKYTEvents"), from its type_info's
// name(): each is worked out once and remembered by that pointer.
QString DemangledTypeName(const char *aMangled);
