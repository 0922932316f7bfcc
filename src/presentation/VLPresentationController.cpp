#include "presentation/VLPresentationController.h"

#include <QListWidget>

VLPresentationController::~VLPresentationController()
{
    if (m_slidesContainerView && !m_slidesContainerView->parent())
        delete m_slidesContainerView.data();
}

std::unique_ptr<VLPresentationController> VLPresentationController::initWithDocument(VLDDocument *document)
{
    auto controller = std::make_unique<VLPresentationController>();
    controller->m_document = document;
    return controller;
}

QWidget *VLPresentationController::slidesContainerView()
{
    if (!m_slidesContainerView) {
        auto *list = new QListWidget();
        list->setObjectName(QStringLiteral("VLSlidesContainerView"));
        m_slidesContainerView = list;
    }
    return m_slidesContainerView;
}

void VLPresentationController::prepareForDocumentClosing()
{
    m_isRunningPresentation = false;
    m_presentInFullScreen = false;
    m_document = nullptr;
}

bool VLPresentationController::processKeyEvent(QKeyEvent *event, QObject *sender)
{
    Q_UNUSED(event);
    Q_UNUSED(sender);
    // Slide stepping by key comes with the slide show; until then a running
    // presentation leaves every key to the canvas.
    return false;
}
