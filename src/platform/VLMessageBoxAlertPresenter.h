#pragma once

#include "platform/VLAlertPresenter.h"

// Shows alerts as message boxes: `runModal` application-modal, a sheet
// window-modal on its window.  The first button is the default one; a
// "Cancel" button also answers Escape.
class VLMessageBoxAlertPresenter : public VLAlertPresenter
{
public:
    int runModal(VLAlert &alert) override;
    void beginSheetModal(const VLAlert &alert, QObject *window, Completion completion) override;
};
