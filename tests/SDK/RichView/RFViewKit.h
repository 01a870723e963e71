#pragma once
// A rich-item view on a form of its own, white, with a style table of its own: where the
// view tests start.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFStyles.h"
#include "platform/Colors.h"
#include "platform/ui/Forms.h"

#include <QPoint>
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
    // Lines of text, each in its own paragraph, enough to fill aLines lines.
    void AddLines(int aLines)
    {
        View->BeginUpdate();
        for (int i = 0; i < aLines; ++i)
            View->Items()->AddText(QStringLiteral("line %1 alpha beta").arg(i), 0, -1, true);
        View->EndUpdate();
    }
    // The client point of a byte position (middle of its caret).
    QPoint PointOf(Integer aPos) const
    {
        const TRect c = View->Items()->GetCursorExtent(aPos);
        return QPoint(c.Left, (c.Top + c.Bottom) / 2 - View->ScrollY());
    }
};

} // namespace rftest
