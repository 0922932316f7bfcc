/*
 * Builds alerts from errors, fills in default button titles and hands out the presenter that shows
 * alerts. Callers get the presenter from sharedPresenter and call runModal, or beginSheetModal,
 * which by default is built on runModal. The default presenter shows nothing: it logs the alert
 * and answers with the first button.
 */
#include "platform/VLAlertPresenter.h"

#include "platform/VLError.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"

#include <mutex>

VL_LOGGER(VLAlertPresenter)

namespace {

// Guards g_presenter, which is null until first asked for or after null was set.
std::mutex g_presenterMutex;
std::shared_ptr<VLAlertPresenter> g_presenter;

} // namespace

VLAlert VLAlert::alertWithError(const VLError &error)
{
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = error.localizedDescription();
    alert.informativeText = error.localizedRecoverySuggestion();
    // The recovery suggestion comes first; the failure reason only fills in when there is none.
    if (alert.informativeText.isEmpty())
        alert.informativeText = error.localizedFailureReason();
    alert.buttonTitles = QStringList{VLLocalizedString("OK")};
    return alert;
}

QStringList VLAlert::effectiveButtonTitles() const
{
    return buttonTitles.isEmpty() ? QStringList{VLLocalizedString("OK")} : buttonTitles;
}

QString VLAlert::effectiveSuppressionButtonTitle() const
{
    return suppressionButtonTitle.isEmpty() ? VLLocalizedString("Do not show this message again")
                                            : suppressionButtonTitle;
}

void VLAlertPresenter::beginSheetModal(const VLAlert &alert, QObject *window, Completion completion)
{
    Q_UNUSED(window);
    // runModal records the suppression box in the alert it gets, so it works on a copy, and the
    // completion receives that copy. An empty completion is allowed.
    VLAlert copy = alert;
    const int answer = runModal(copy);
    if (completion)
        completion(answer, copy);
}

std::shared_ptr<VLAlertPresenter> VLAlertPresenter::sharedPresenter()
{
    std::lock_guard lock(g_presenterMutex);
    if (!g_presenter)
        g_presenter = std::make_shared<VLDefaultAlertPresenter>();
    // The caller shares ownership, so its presenter stays alive even if another is installed
    // meanwhile.
    return g_presenter;
}

void VLAlertPresenter::setSharedPresenter(std::shared_ptr<VLAlertPresenter> presenter)
{
    std::lock_guard lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

int VLDefaultAlertPresenter::runModal(VLAlert &alert)
{
    // The effective titles hold at least "OK", so first() below has something to return.
    const QStringList buttons = alert.effectiveButtonTitles();
    VLLogWarn(QStringLiteral("Alert shown with nobody to answer it, answered \"%1\": %2 %3")
                  .arg(buttons.first(), alert.messageText, alert.informativeText)
                  .trimmed());
    alert.suppressionButtonChecked = false;
    return FirstButtonReturn;
}
