// The window's commands that other subsystems carry out: the presenter
// commands (by the window's presentation controller), the task reports and
// the calendar sync options.

#include "window/VLMainWindowController.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDPresentationIntroSettings.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "presentation/VLPresenterCommands.h"
#include "richtext/VLTextEditingSupport.h"
#include "tasks/VLICalSyncOptionsController.h"
#include "tasks/VLTaskReportController.h"

#include <QAction>

namespace {

// Hands the window's presentation, task report and calendar sync commands to the objects that
// carry them out. Apart from the windowed view size, which goes straight to the user defaults, the
// presentation commands first ask presenterCommands() for the command interface and do nothing
// when it is null. Moving between slides then depends on the controller's presentationMode(): the
// same command steps slides in one mode and walkthrough parts in the other, and does nothing in a
// mode not listed here. These values are compared with what the controller returns, so the two
// must keep agreeing. Slide numbers depend on the intro slide, which takes number 0 while it is
// shown.
enum PresenterMode { SlideShowMode = 0, WalkthroughMode = 1 };

} // namespace

VLPresenterCommands *VLMainWindowController::presenterCommands() const
{
    // The cast gives null both when there is no controller and when the controller lacks the
    // command interface, so one test covers both. A non-null result also proves that
    // m_presentationController is set, which the callers rely on when they ask it for its mode.
    return dynamic_cast<VLPresenterCommands *>(m_presentationController.get());
}

void VLMainWindowController::presenterCreateSlideFromSelection(QAction *sender)
{
    if (VLPresenterCommands *presenter = presenterCommands())
        presenter->createSlideFromSelection(sender);
}

void VLMainWindowController::presenterStartPresentation(QAction *sender)
{
    VLPresenterCommands *presenter = presenterCommands();
    if (!presenter)
        return;
    // The command is a toggle: during a presentation it posts the end notification for this
    // document and returns, so that a second run is not started on top of the first.
    if (m_presentationController->isRunningPresentation()) {
        VLNotificationCenter::defaultCenter().postNotificationName(VLEndPresentation, vellumarDocument());
        return;
    }
    presenter->runPresentation(sender);
}

void VLMainWindowController::presenterStartPresentationFromSelectedSlide(QAction *sender)
{
    if (VLPresenterCommands *presenter = presenterCommands())
        presenter->runPresentationFromSelectedSlide(sender);
}

void VLMainWindowController::presenterStartWalkthrough(QAction *sender)
{
    if (VLPresenterCommands *presenter = presenterCommands())
        presenter->runWalkthroughPresentation(sender);
}

void VLMainWindowController::presenterChooseWindowedViewSize(QAction *sender)
{
    // The size travels as the action's tag and is stored as a plain integer, so this works without
    // a presentation controller.
    VLUserDefaults::standardUserDefaults().setIntegerForKey(VLCommandRouter::tagOfAction(sender),
                                                            QStringLiteral("PresenterWindowedViewSize"));
}

void VLMainWindowController::presenterSetPresentationMode(QAction *sender)
{
    if (VLPresenterCommands *presenter = presenterCommands())
        presenter->setPresentationMode(VLCommandRouter::tagOfAction(sender));
}

void VLMainWindowController::presenterNextSlide(QAction *sender)
{
    VLPresenterCommands *presenter = presenterCommands();
    if (!presenter)
        return;
    switch (m_presentationController->presentationMode()) {
    case SlideShowMode:
        presenter->nextSlide(sender);
        break;
    case WalkthroughMode:
        presenter->nextWalkthrough(sender);
        break;
    default:
        break;
    }
}

void VLMainWindowController::presenterPreviousSlide(QAction *sender)
{
    VLPresenterCommands *presenter = presenterCommands();
    if (!presenter)
        return;
    switch (m_presentationController->presentationMode()) {
    case SlideShowMode:
        presenter->previousSlide(sender);
        break;
    case WalkthroughMode:
        presenter->previousWalkthrough(sender);
        break;
    default:
        break;
    }
}

namespace {

bool presenterIntroSlideShown(VLDDocument *document)
{
    // The intro slide counts as shown unless settings exist and say it is hidden. No document, no
    // settings or an unset flag all give true.
    const auto &intro = document ? document->presentationIntroSettings() : nullptr;
    return !(intro && intro->isHidden().toBool());
}

int presenterVisibleSlideCount(VLDDocument *document)
{
    return document ? int(document->visiblePresentationSlides().size()) : 0;
}

} // namespace

void VLMainWindowController::presenterIntroSlide(QAction *)
{
    VLPresenterCommands *presenter = presenterCommands();
    // With the intro hidden, number 0 is the first ordinary slide, so the command must do nothing
    // then. The presenter is tested first because the mode is read through the controller.
    if (presenter && m_presentationController->presentationMode() == SlideShowMode
        && presenterIntroSlideShown(vellumarDocument()))
        presenter->showSlideNumber(0);
}

void VLMainWindowController::presenterFirstSlide(QAction *sender)
{
    VLPresenterCommands *presenter = presenterCommands();
    if (!presenter)
        return;
    switch (m_presentationController->presentationMode()) {
    case SlideShowMode:
        // A shown intro slide holds number 0 and pushes the first ordinary slide to 1.
        presenter->showSlideNumber(presenterIntroSlideShown(vellumarDocument()) ? 1 : 0);
        break;
    case WalkthroughMode:
        // In a walkthrough the command goes back by one map, not to the very start;
        // presenterLastSlide goes forward in the same way.
        presenter->previousWalkthroughMap(sender);
        break;
    default:
        break;
    }
}

void VLMainWindowController::presenterLastSlide(QAction *sender)
{
    VLPresenterCommands *presenter = presenterCommands();
    if (!presenter)
        return;
    switch (m_presentationController->presentationMode()) {
    case SlideShowMode: {
        const int count = presenterVisibleSlideCount(vellumarDocument());
        // The count leaves out the intro slide. With 5 visible slides the numbers run from 0 to 5
        // when the intro is shown, so the last is 5; without it they run from 0 to 4, so the last
        // is 4.
        presenter->showSlideNumber(presenterIntroSlideShown(vellumarDocument()) ? count : count - 1);
        break;
    }
    case WalkthroughMode:
        presenter->nextWalkthroughMap(sender);
        break;
    default:
        break;
    }
}

void VLMainWindowController::presenterShowSlideSelector(QAction *sender)
{
    if (VLPresenterCommands *presenter = presenterCommands())
        presenter->showSlideSelector(sender);
}

void VLMainWindowController::presenterPrintSlides(QAction *sender)
{
    if (VLPresenterCommands *presenter = presenterCommands())
        presenter->printSlides(sender);
}

void VLMainWindowController::showTaskReports(QAction *)
{
    if (isThemeEditorWindow())
        return;
    VLTaskReportController::sharedTaskReports()->showReportsWindow();
}

void VLMainWindowController::syncWithICal(QAction *)
{
    if (isThemeEditorWindow())
        return;
    // A new options sheet each time; the one before goes.
    if (m_tempICalSettingsController)
        m_tempICalSettingsController->deleteLater();
    // The old controller lives on until the event loop deletes it, so the member is pointed at the
    // new one right away and no later call reaches the old one through it.
    m_tempICalSettingsController =
        new VLICalSyncOptionsController(QStringLiteral("CalendarRemindersSyncOptions"), vellumarDocument(), this);
    m_tempICalSettingsController->doYourThing();
}
