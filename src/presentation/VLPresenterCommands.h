#pragma once

class QAction;

// The commands a presentation controller carries out for its window's
// menus and toolbar.  The sender is the menu item or toolbar item (none
// from keys and tests).  A presentation controller that does not build a
// command leaves it doing nothing.
class VLPresenterCommands
{
public:
    virtual ~VLPresenterCommands() = default;
    virtual void createSlideFromSelection(QAction *sender) { (void)sender; }
    virtual void runPresentation(QAction *sender) { (void)sender; }
    virtual void runPresentationFromSelectedSlide(QAction *sender) { (void)sender; }
    virtual void runWalkthroughPresentation(QAction *sender) { (void)sender; }
    virtual void nextSlide(QAction *sender) { (void)sender; }
    virtual void previousSlide(QAction *sender) { (void)sender; }
    virtual void nextWalkthrough(QAction *sender) { (void)sender; }
    virtual void previousWalkthrough(QAction *sender) { (void)sender; }
    virtual void nextWalkthroughMap(QAction *sender) { (void)sender; }
    virtual void previousWalkthroughMap(QAction *sender) { (void)sender; }
    virtual void showSlideSelector(QAction *sender) { (void)sender; }
    virtual void printSlides(QAction *sender) { (void)sender; }
    // 0 slide show, 1 walkthrough, 2 editing.
    virtual void setPresentationMode(int mode) { (void)mode; }
    // With the intro slide shown 0 is the intro and 1..n the visible
    // slides; with it hidden 0..n - 1 are the slides.
    virtual void showSlideNumber(int number) { (void)number; }
};
