#include "window/VLMainWindowController.h"

#include "document/VLPersistentDocument.h"
#include "presentation/VLPresentationController.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>

namespace {

// Closing the window closes its document.
class VLDocumentWindow : public QMainWindow
{
public:
    explicit VLDocumentWindow(VLPersistentDocument *document) : m_document(document) {}
    void forgetDocument() { m_document = nullptr; }

protected:
    void closeEvent(QCloseEvent *event) override
    {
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
        window->setWindowTitle(m_document->displayName());
        auto *label = new QLabel(m_document->displayName(), window);
        label->setAlignment(Qt::AlignCenter);
        window->setCentralWidget(label);
        window->resize(1024, 720);
        m_window = window;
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
