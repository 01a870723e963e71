/*
 * Keeps a bounded history of shown pages, newest at the back. Recording a page either rewrites the
 * top entry or appends one and trims the front; going back pops the newest. The list owns its
 * pages, so a returned pointer dies when its page is popped or trimmed.
 */
#include "ZUD/MainWindows/Data/BackList.h"

namespace {

// The kinds whose pages of one element replace each other: the tabs of the header.
bool IsHeaderTabKind(TDarvoSubStateKind aKind)
{
    // Relies on the enum keeping the header kinds contiguous between these two bounds.
    return aKind >= bsskMessages && aKind <= bsskInfo;
}

} // namespace

TOnePageInfo::TOnePageInfo(TDarvoSubStateKind aSubState, TBaseElement *aSubSelected, const QString &aCustomUrl)
    : FSubState(aSubState), FSubSelected(aSubSelected), FCustomUrl(aCustomUrl)
{
}

TBackList::TBackList() = default;
TBackList::~TBackList() = default;

TOnePageInfo *TBackList::initCurrentPage(TDarvoSubStateKind aSubState, TBaseElement *aElement, bool aForceNewPage,
                                         const QString &aCustomUrl, const QString &aExParams)
{
    if (TOnePageInfo *top = Top()) {
        // With messages on top, information for the same element overwrites it unforced but
        // appends when forced; an equal kind overwrites even when forced.
        const bool sameKindGroup = top->FSubState == aSubState ||
                                   (!aForceNewPage && IsHeaderTabKind(aSubState) && IsHeaderTabKind(top->FSubState));
        if (top->FSubSelected == aElement && aCustomUrl == top->FCustomUrl && sameKindGroup) {
            top->FSubState = aSubState;
            top->FSubSelected = aElement;
            top->FExParams = aExParams;
            return top;
        }
    }
    // The address is not kept (see FCustomUrl): a page recorded with one is new every time.
    auto page = std::make_unique<TOnePageInfo>(aSubState, aElement, QString());
    page->FExParams = aExParams;
    FPages.push_back(std::move(page));
    // At 30 pages, the 31st drops the oldest.
    while (static_cast<Integer>(FPages.size()) > FMaxLength)
        FPages.pop_front();
    return FPages.back().get();
}

TOnePageInfo *TBackList::Page(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        return nullptr;
    return FPages[static_cast<size_t>(aIndex)].get();
}

void TBackList::Pop()
{
    if (!FPages.empty())
        FPages.pop_back();
}
