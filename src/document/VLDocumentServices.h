#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QWidget;
class VLDDocument;
class VLDMap;
class VLDPresentationSlide;
class VLPersistentDocument;

// What a document asks of the controllers that live above it: the window
// (with its presentation controller), the calendar synchroniser and the
// thumbnail manager.  The window layer implements these and installs their
// makers with VLDocumentServices; without them (tools, benchmarks, most
// tests) a document simply gets no window, synchroniser or thumbnails.

class VLPresentationControlling
{
public:
    virtual ~VLPresentationControlling() = default;
    virtual bool isRunningPresentation() const = 0;
    // 0 slide show, 1 walkthrough, 2 Edit Mode.
    virtual int presentationMode() const = 0;
    virtual bool presentInFullScreen() const = 0;
    // Ends a running presentation and lets go of the model.
    virtual void prepareForDocumentClosing() = 0;

    // What the window's command validation asks.  The answers given here
    // are those of a presentation that is not running.
    virtual bool isShowingSlideSelector() const { return false; }
    virtual bool canShowNextSlide() const { return false; }
    virtual bool canShowPreviousSlide() const { return false; }
    virtual bool canShowIntroSlide() const { return false; }
    virtual bool isShowingFirstSlide() const { return true; }
    virtual bool isShowingLastSlide() const { return true; }
    virtual bool canShowNextWalkthroughMap() const { return false; }
    virtual bool canShowPreviousWalkthroughMap() const { return false; }
    // A slide is selected in the window's slides pane while it is shown.
    virtual bool hasSelectedSlide() const { return false; }
    // The slides selected there, in row order (none while no slide is
    // selected).
    virtual QList<VLDPresentationSlide *> selectedSlides() const { return {}; }
    // Shows the selected topic's notes inside the running presentation.
    virtual void showTopicNotes() {}

    // The slide list the window puts into its slides area (none: the area
    // stays empty), and the window it now lives in.
    virtual QWidget *slidesContainerView() { return nullptr; }
    virtual void viewDidMoveToWindow(QWidget *window) { (void)window; }
};

class VLDocumentWindowControlling
{
public:
    virtual ~VLDocumentWindowControlling() = default;
    // Null until the window has one.
    virtual VLPresentationControlling *presentationController() const = 0;
    // Brings the window to the front as the key window.
    virtual void showWindow() = 0;
    // Stops observing and detaches the outline and the canvases.
    virtual void prepareForDocumentClosing() = 0;
    // The same, and forgets the model root.
    virtual void prepareForRemoval() = 0;
    // The process ends right after the document closes: stops observing and
    // hides the window, and leaves the canvases bound for the process's end.
    virtual void prepareForProcessEnd() { prepareForDocumentClosing(); }
    // The live-link data of the selected map, for the live-link pasteboard
    // type (empty for other types or without a window).
    virtual QByteArray pasteboardProvideDataForType(const QString &type)
    {
        (void)type;
        return QByteArray();
    }
};

class VLCalendarSynchronizing
{
public:
    virtual ~VLCalendarSynchronizing() = default;
    virtual void initializeFromICal() = 0;
    // May change the model (and so the undo manager's change count).
    virtual void synchronizeWithICal() = 0;
    // The calendar items of deleted topics, by identifier, that the next
    // synchronisation removes.  An identifier withdrawn again (its topic was
    // moved, or its deletion undone) keeps its item.  Empty identifiers do
    // nothing.
    virtual void registerDeletedTaskId(const QString &identifier) { (void)identifier; }
    virtual void registerDeletedEventId(const QString &identifier) { (void)identifier; }
    virtual void deRegisterDeletedTaskId(const QString &identifier) { (void)identifier; }
    virtual void deRegisterDeletedEventId(const QString &identifier) { (void)identifier; }
};

class VLThumbnailManaging
{
public:
    virtual ~VLThumbnailManaging() = default;
    virtual void validateAndRenameMapFiles() = 0;
    virtual void regenerateAllSlides() = 0;
    // Draws the map's picture now when it is missing or stale (the PDF kept
    // on the map).
    virtual void synchronouslyUpdateImageForMap(VLDMap *map) { (void)map; }
    virtual void prepareForRemoval() = 0;
};

// The shared progress panel a long operation shows while the user waits.
// The caller owns it and lets it go after closing it.
class VLProgressPanelControlling
{
public:
    virtual ~VLProgressPanelControlling() = default;
    virtual void setPanelTitle(const QString &title) = 0;
    virtual void setHeadline(const QString &headline) = 0;
    virtual void setSubHead(const QString &subHead) = 0;
    // True: a busy bar without a measure.
    virtual void setIsIndeterminate(bool indeterminate) = 0;
    virtual void setProgressText(const QString &text) = 0;
    virtual void setCancelHidden(bool hidden) = 0;
    // Centres and shows the panel; it holds back the input of every other
    // window while it is shown.
    virtual void showWindow() = 0;
    virtual void close() = 0;
    // Called once when the user dismisses the shown panel (Cancel, Escape,
    // or its close button).
    virtual void setCancellationHandler(std::function<void()> handler) = 0;
};

// The makers and application calls the window layer installs once at start
// (and tests replace).  Every member may be empty.
struct VLDocumentServices
{
    std::function<std::shared_ptr<VLDocumentWindowControlling>(VLPersistentDocument *document)>
        makeMainWindowController;
    std::function<std::shared_ptr<VLCalendarSynchronizing>(VLDDocument *root)> makeICalSynchronizer;
    std::function<std::shared_ptr<VLThumbnailManaging>(VLDDocument *root)> makeThumbnailManager;
    // The inspectors follow the selection of an ordinary or theme-editor document.
    std::function<void()> updateInspectors;
    // The same, at once and on the main thread (a document closing).
    std::function<void()> immediatelyUpdateInspectors;
    std::function<bool()> applicationIsTerminating;
    // Runs the theme saver sheet for a theme editor; `closing`: close the
    // document once the theme is saved.
    std::function<void(VLPersistentDocument *document, bool closing)> showThemeSaver;
    // Writes a report of these keys beside the facts every report carries
    // and hands it to the error reporter (a broken resource the user agreed
    // to report).
    std::function<void(const QVariantMap &keys)> submitReport;
    // The progress panel of upgrades and imports; without it they run
    // without one (user input is held back all the same).
    std::function<std::unique_ptr<VLProgressPanelControlling>()> makeProgressPanel;
    // Offers the document's edited attachment copies back before it closes
    // (the application's edited-attachments panel).
    std::function<void(VLPersistentDocument *document)> offerEditedAttachments;

    static const VLDocumentServices &shared();
    static void setShared(VLDocumentServices services);
};
