/*
 * Hands out one shared, read-only set of look defaults per kind of control; each set is a
 * function-local static, built on the first call, so callers may keep the reference while the
 * program runs.
 */
#include "SDK/Controls/PanelLooks.h"

const TBrdPanelLooks &BrdPanelLooks()
{
    static const TBrdPanelLooks looks;
    return looks;
}

const TLabelWithImageLooks &LabelWithImageLooks()
{
    static const TLabelWithImageLooks looks;
    return looks;
}

const TWTSplitterLooks &WTSplitterLooks()
{
    static const TWTSplitterLooks looks;
    return looks;
}

const TImageBrdPanelLooks &ImageBrdPanelLooks()
{
    static const TImageBrdPanelLooks looks;
    return looks;
}

const TPanelLayoutLooks &PanelLayoutLooks()
{
    static const TPanelLayoutLooks looks;
    return looks;
}

const TWTPageListLooks &WTPageListLooks()
{
    static const TWTPageListLooks looks;
    return looks;
}
