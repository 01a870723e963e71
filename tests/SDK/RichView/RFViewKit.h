#pragma once
// A rich-item view on a form of its own, white, with a style table of its own: where the
// view tests start.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFStyles.h"
#include "platform/Colors.h"
#include "platform/ui/Forms.h"

#include <QWidget>

#include <memory>

namespace rftest {

struct TFormView
{
    TRFStyles Styles;
    std::unique_ptr<TForm> Form;
    TRFControl *View = nullptr;

    // aView: a view the test made (a subclass), put on the form instead of a plain one.
    explicit TFormView(Integer aWidth = 300, Integer aHeight = 200, TRFControl *aView = nullptr)
    {
        Form = std::make_unique<TForm>();
        Form->SetBounds(0, 0, aWidth, aHeight);
        View = aView ? aView : new TRFControl(Form.get());
        View->SetStyles(&Styles);
        View->SetParent(Form.get());
        View->SetBounds(0, 0, aWidth, aHeight);
        View->SetColor(clWhite);
    }
    QWidget *W() const { return View->Widget(); }
};

} // namespace rftest
