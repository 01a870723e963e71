#pragma once
// The task forms' building blocks: a borderless row panel and a plain label placed in it.
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

inline TPanel *TaskRowPanel(TComponent *aOwner, TWinControl *aParent, TAlign aAlign, Integer aHeight)
{
    auto *p = new TPanel(aOwner);
    p->SetParent(aParent);
    p->SetAlign(aAlign);
    p->SetHeight(aHeight);
    p->SetBevelOuter(bvNone);
    p->SetCaption(QString());
    return p;
}

inline TLabel *TaskLabel(TComponent *aOwner, TWinControl *aParent, const QString &aText, Integer aLeft, Integer aTop)
{
    auto *l = new TLabel(aOwner);
    l->SetParent(aParent);
    l->SetCaption(aText);
    l->SetLeft(aLeft);
    l->SetTop(aTop);
    return l;
}
