/*
 * Finds the window controller and document through the view's present window on each call and
 * keeps neither, so a view that moves is followed.
 */
#include "window/VLViewController.h"

#include "window/VLMainWindowController.h"

#include <QWidget>

VLMainWindowController *VLViewController::mainWindowController() const
{
    QWidget *view = loadedView();
    return view ? VLMainWindowController::windowControllerForWindow(view->window()) : nullptr;
}

VLPersistentDocument *VLViewController::document() const
{
    VLMainWindowController *controller = mainWindowController();
    return controller ? controller->document() : nullptr;
}
