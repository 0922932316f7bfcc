#include "presentation/VLPresentationController.h"

#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLLogger.h"

#include <QApplication>
#include <QListWidget>

VL_LOGGER(VLPresentationController)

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

bool VLPresentationController::hasWalkthroughMapAfter(int step) const
{
    if (!m_document)
        return false;
    const auto &maps = m_document->maps();
    const VLDMap *selected = m_document->selectedMap();
    int index = -1;
    for (int i = 0; i < maps.size(); ++i) {
        if (maps.at(i).get() == selected)
            index = i;
    }
    if (index < 0) {
        VLLogError(QStringLiteral("Current map could not be found"));
        QApplication::beep();
        return false;
    }
    return index + step >= 0 && index + step < maps.size();
}

bool VLPresentationController::canShowNextWalkthroughMap() const
{
    return hasWalkthroughMapAfter(1);
}

bool VLPresentationController::canShowPreviousWalkthroughMap() const
{
    return hasWalkthroughMapAfter(-1);
}

bool VLPresentationController::hasSelectedSlide() const
{
    // The slide list sits in the slides pane; a pane folded away or too
    // narrow to show its slides has no selected slide.
    QWidget *pane = m_slidesContainerView ? m_slidesContainerView->parentWidget() : nullptr;
    if (!pane || pane->isHidden() || pane->width() < 50)
        return false;
    const auto *list = qobject_cast<QListWidget *>(m_slidesContainerView.data());
    return list && !list->selectedItems().isEmpty();
}
