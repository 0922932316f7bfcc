#pragma once

#include "canvas/interaction/VLSPresentationKeys.h"
#include "document/VLDocumentServices.h"
#include "presentation/VLPresenterCommands.h"

#include <QPointer>

#include <memory>

class QWidget;
class VLDDocument;

// The presentation controller of one document window.  So far it answers
// the state others ask about (no presentation runs yet), gives the window
// its slide list (an empty pane until the slides panel is built) and lets
// go of the document when it closes.
class VLPresentationController : public VLPresentationControlling,
                                 public VLSPresentationKeys,
                                 public VLPresenterCommands
{
public:
    VLPresentationController() = default;
    ~VLPresentationController() override;

    static std::unique_ptr<VLPresentationController> initWithDocument(VLDDocument *document);

    bool isRunningPresentation() const override { return m_isRunningPresentation; }
    int presentationMode() const override { return m_presentationMode; }
    bool presentInFullScreen() const override { return m_presentInFullScreen; }
    // The mode the next presentation runs in (0 slide show, 1 walkthrough,
    // 2 editing); others are ignored.
    void setPresentationMode(int mode) override;
    void prepareForDocumentClosing() override;
    // Keys the canvas offers first while a presentation runs; none is used
    // while no presentation runs.
    bool processKeyEvent(QKeyEvent *event, QObject *sender) override;

    VLDDocument *document() const { return m_document; }
    // The slide list the window puts into its slides area (made on first
    // request; the window owns it once placed).
    QWidget *slidesContainerView() override;
    // The window the slide list now lives in.
    void viewDidMoveToWindow(QWidget *window) override { m_window = window; }
    // Whether a map follows (precedes) the document's selected map; a
    // selected map missing from the document's list is logged and answers
    // no.
    bool canShowNextWalkthroughMap() const override;
    bool canShowPreviousWalkthroughMap() const override;
    // The window's slides pane is shown at least 50 points wide and a row
    // of its slide list is selected.
    bool hasSelectedSlide() const override;
    // The slides of the selected rows, in row order (none while the pane
    // shows no selected slide).
    QList<VLDPresentationSlide *> selectedSlides() const override;
    // Fills the slide list with the document's slides, one row each.
    void reloadSlides();
    QWidget *window() const { return m_window; }

private:
    // The index of the selected map among the document's maps after `step`
    // maps, when there is one.
    bool hasWalkthroughMapAfter(int step) const;

    bool m_isRunningPresentation = false;
    int m_presentationMode = 2; // Edit Mode
    bool m_presentInFullScreen = false;
    VLDDocument *m_document = nullptr;
    QPointer<QWidget> m_slidesContainerView;
    QPointer<QWidget> m_window;
};
