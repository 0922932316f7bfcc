/*
 * Builds a window's slide list on first request, fills it from the document's slides and maps
 * selected rows back to slides. Rows store only slide identifiers, so the list can lag behind the
 * document until reloadSlides runs again without holding stale pointers. The document is held by
 * plain pointer until prepareForDocumentClosing clears it. From then on the map queries answer no
 * and selectedSlides is empty, while hasSelectedSlide still goes by the rows left in the list.
 */
#include "presentation/VLPresentationController.h"

#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"

#include <QApplication>
#include <QListWidget>

VL_LOGGER(VLPresentationController)

VLPresentationController::~VLPresentationController()
{
    // A list that was placed belongs to its Qt parent, so only one without a parent is deleted
    // here. The QPointer is already null when the parent has destroyed the list.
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
        // The member must be set first, because reloadSlides finds the list through it and returns
        // at once when it is null.
        reloadSlides();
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
    // This must come before the range test: with index -1 and step 1 the sum is 0, which would
    // pass as a valid map.
    if (index < 0) {
        VLLogError(QStringLiteral("Current map could not be found"));
        QApplication::beep();
        return false;
    }
    // With three maps and the last one selected, step 1 gives 3 and answers no, while step -1
    // gives 1 and answers yes.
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
    // isHidden reports an explicit hide, so a pane whose window is not on screen yet can still
    // count. A width of exactly 50 passes.
    if (!pane || pane->isHidden() || pane->width() < 50)
        return false;
    const auto *list = qobject_cast<QListWidget *>(m_slidesContainerView.data());
    return list && !list->selectedItems().isEmpty();
}

void VLPresentationController::reloadSlides()
{
    auto *list = qobject_cast<QListWidget *>(m_slidesContainerView.data());
    if (!list)
        return;
    // Clearing deletes the old items and their selection with them, so a reload leaves no row
    // selected.
    list->clear();
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (!m_document)
        return;
    int number = 0;
    for (const auto &slide : m_document->presentationSlides()) {
        // Passing the list to the constructor appends the item and gives the list ownership of it.
        // Numbering starts at 1.
        auto *item = new QListWidgetItem(VLLocalizedString("Slide %1").arg(++number), list);
        item->setData(Qt::UserRole, slide->vlObjectId());
    }
}

QList<VLDPresentationSlide *> VLPresentationController::selectedSlides() const
{
    QList<VLDPresentationSlide *> slides;
    if (!hasSelectedSlide())
        return slides;
    const auto *list = qobject_cast<QListWidget *>(m_slidesContainerView.data());
    // Walking the rows keeps the result in row order, which selectedItems does not promise.
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        if (!item->isSelected())
            continue;
        // A row names its slide by identifier: a slide gone since the list
        // was filled is not selected any more.
        const QString identifier = item->data(Qt::UserRole).toString();
        for (const auto &slide :
             m_document ? m_document->presentationSlides() : QList<std::shared_ptr<VLDPresentationSlide>>()) {
            // The raw pointers do not keep the slides alive, so callers should use them before the
            // document's slides change.
            if (slide->vlObjectId() == identifier)
                slides << slide.get();
        }
    }
    return slides;
}

void VLPresentationController::setPresentationMode(int mode)
{
    if (mode >= 0 && mode <= 2)
        m_presentationMode = mode;
}
