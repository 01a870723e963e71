#pragma once
// The window shown while an update downloads: the store link, the product and the version
// name, and a progress bar on top of the text. Closing it cancels the download silently (the
// HTTP client then reports 499). It frees itself when closed, like every message form.
#include "SDK/RichView/RFMessageForm.h"

class TProgressBar;

// The message text of the window (BBCode): the store link (a bare host gets "https://"), the
// product and, when known, the version's display name.
QString UpdateProgressText(const QString &aMarketLink, const QString &aVersionName);

class TDWRFMessageForm : public TRFMessageForm
{
public:
    TDWRFMessageForm(TComponent *aOwner, const QString &aMarketLink, const QString &aVersionName);
    ~TDWRFMessageForm() override;
    TProgressBar *Progress() const { return FProgress; }
    void SetProgressPosition(Integer aPercent);
    // Run once when the user closes the window (not when the download closes it).
    TNotifyEvent OnCancel;
    // Closes without cancelling: the download ended.
    void CloseDone();

protected:
    void DoShow() override;
    void DoClose(TCloseAction &aAction) override;

private:
    TProgressBar *FProgress = nullptr;
    bool FDone = false;
    void PlaceProgress();
};
