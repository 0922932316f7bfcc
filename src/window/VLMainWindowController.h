#pragma once

#include "document/VLDocumentServices.h"

#include <QPointer>

#include <functional>
#include <memory>

class QMainWindow;
class VLPersistentDocument;
class VLPresentationController;

// The controller of a document's window.  The outline, canvases and
// inspectors come with the window itself; so far the window shows the
// document's name, closing it closes the document, and the controller keeps
// the window's presentation controller.
class VLMainWindowController : public VLDocumentWindowControlling
{
public:
    explicit VLMainWindowController(VLPersistentDocument *document);
    ~VLMainWindowController() override;
    // `windowNibName` names the window's layout ("VLDocument").
    static std::shared_ptr<VLMainWindowController> initWithWindowNibName(const QString &windowNibName,
                                                                         VLPersistentDocument *document);

    VLPresentationControlling *presentationController() const override;
    void showWindow() override;
    void prepareForDocumentClosing() override;
    void prepareForRemoval() override;
    QMainWindow *window() const { return m_window; }
    VLPersistentDocument *document() const { return m_document; }
    // The title: the document's name with the modified mark when it has
    // unsaved changes.
    void synchronizeWindowTitleWithDocumentName();

    // Installed by the application: what every new window gets (menus,
    // command target), and who decides when the user closes a window (the
    // unsaved-changes question).  Without a close handler closing the
    // window closes the document.
    static void setWindowMadeHandler(std::function<void(VLMainWindowController *controller)> handler);
    static void setCloseRequestHandler(std::function<void(VLPersistentDocument *document)> handler);

private:
    VLPersistentDocument *m_document;
    std::unique_ptr<VLPresentationController> m_presentationController;
    QPointer<QMainWindow> m_window;
};
