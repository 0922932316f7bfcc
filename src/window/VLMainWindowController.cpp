#include "window/VLMainWindowController.h"

#include "document/VLPersistentDocument.h"
#include "presentation/VLPresentationController.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>

namespace {

std::function<void(VLMainWindowController *)> &windowMadeHandler()
{
    static std::function<void(VLMainWindowController *)> handler;
    return handler;
}

std::function<void(VLPersistentDocument *)> &closeRequestHandler()
{
    static std::function<void(VLPersistentDocument *)> handler;
    return handler;
}

// Closing the window closes its document, once the close handler agrees.
class VLDocumentWindow : public QMainWindow
{
public:
    explicit VLDocumentWindow(VLPersistentDocument *document) : m_document(document) {}
    void forgetDocument() { m_document = nullptr; }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_document && closeRequestHandler()) {
            // The handler asks and closes the document, which closes the window.
            event->ignore();
            closeRequestHandler()(m_document);
            return;
        }
        if (m_document) {
            VLPersistentDocument *document = m_document;
            m_document = nullptr;
            document->close();
        }
        event->accept();
    }

private:
    VLPersistentDocument *m_document;
};

} // namespace

VLMainWindowController::VLMainWindowController(VLPersistentDocument *document)
    : m_document(document)
    , m_presentationController(std::make_unique<VLPresentationController>())
{
}

VLMainWindowController::~VLMainWindowController()
{
    prepareForRemoval();
}

std::shared_ptr<VLMainWindowController> VLMainWindowController::initWithWindowNibName(const QString &windowNibName,
                                                                                     VLPersistentDocument *document)
{
    Q_UNUSED(windowNibName);
    return std::make_shared<VLMainWindowController>(document);
}

VLPresentationControlling *VLMainWindowController::presentationController() const
{
    return m_presentationController.get();
}

void VLMainWindowController::showWindow()
{
    if (!m_window && m_document) {
        auto *window = new VLDocumentWindow(m_document);
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto *label = new QLabel(m_document->displayName(), window);
        label->setAlignment(Qt::AlignCenter);
        window->setCentralWidget(label);
        window->resize(1024, 720);
        m_window = window;
        synchronizeWindowTitleWithDocumentName();
        if (windowMadeHandler())
            windowMadeHandler()(this);
    }
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
}

void VLMainWindowController::prepareForDocumentClosing()
{
    if (auto *window = static_cast<VLDocumentWindow *>(m_window.data()))
        window->forgetDocument();
}

void VLMainWindowController::prepareForRemoval()
{
    prepareForDocumentClosing();
    m_document = nullptr;
    if (m_window) {
        m_window->close();
        m_window = nullptr;
    }
}

void VLMainWindowController::synchronizeWindowTitleWithDocumentName()
{
    if (!m_window || !m_document)
        return;
    m_window->setWindowTitle(m_document->displayName() + QStringLiteral("[*]"));
    m_window->setWindowModified(m_document->isDocumentEdited());
    m_window->setWindowFilePath(m_document->fileURL());
}

void VLMainWindowController::setWindowMadeHandler(std::function<void(VLMainWindowController *)> handler)
{
    windowMadeHandler() = std::move(handler);
}

void VLMainWindowController::setCloseRequestHandler(std::function<void(VLPersistentDocument *)> handler)
{
    closeRequestHandler() = std::move(handler);
}
