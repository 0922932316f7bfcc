// The window's commands that move topics in their tree, change the
// selection, zoom the canvas and act on the selected topics in place.

#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLError.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "styles/VLDLayoutStyle.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QSet>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

using TopicsNodePtr = std::shared_ptr<VLDTopicNode>;

TopicsNodePtr sharedTopicNode(VLDTopicNode *node)
{
    // shared_from_this needs a node that a shared pointer already owns; a node on the stack or
    // held only by a plain pointer would make it throw.
    return node ? std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()) : nullptr;
}

// The ordinary topics of the node's map that are in `selection`, in tree
// order (parents before children, children in their order), each once.
QList<TopicsNodePtr> orderedOrdinarySelection(const QList<VLDTopicNode *> &selection)
{
    if (selection.isEmpty() || !selection.first())
        return {};
    // The map comes from the first node alone, so nodes of another map in the selection are not
    // found by the walk and drop out.
    const auto map = selection.first()->derivedMap();
    if (!map || !map->rootTopicNode())
        return {};
    const QSet<VLDTopicNode *> chosen(selection.begin(), selection.end());
    QList<TopicsNodePtr> ordered;
    // Walking the tree and testing each node for membership gives tree order without comparing
    // positions. Callouts and other special topics fail the predicate, so the moves that use this
    // list leave them where they are.
    for (const TopicsNodePtr &node : map->rootTopicNode()->getDescendantTopicNodesMatchingPredicate(
             [](VLDTopicNode *each) { return each->isDefaultTopicType(); }, true, true, false)) {
        if (chosen.contains(node.get()))
            ordered << node;
    }
    return ordered;
}

VLDTopicNode *representedNode(const QAction *sender)
{
    // Null means that the action carries no topic: there is no sender, its data holds no object,
    // or the object is of another class. Several commands then fall back to the selection.
    return sender ? qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(sender->data())) : nullptr;
}

bool isExpandedNode(const VLDTopicNode &node)
{
    // A node without a view has no collapsed state to ask for and counts as expanded.
    return !node.view() || node.view()->isExpanded();
}

// Nodes in the order first added, each once.
struct VLSelectionCollector
{
    QList<VLDTopicNode *> nodes;
    // Holds the same nodes as the list, for quick lookup; add() must fill both together or
    // duplicates get through.
    QSet<VLDTopicNode *> seen;

    void add(VLDTopicNode *node)
    {
        // A repeated node keeps its first place: adding A, B, A gives A, B. Null is ignored.
        if (node && !seen.contains(node)) {
            seen.insert(node);
            nodes << node;
        }
    }
    // Every ordinary topic below an expanded node, as far as the tree is open.
    void addVisibleDescendantTopicsOfTopic(VLDTopicNode &node)
    {
        if (!isExpandedNode(node))
            return;
        // Each child is added before its own branch is entered, so the result is in tree order. A
        // collapsed child is still added, but the recursive call returns at once for it: with B
        // collapsed over C, B is collected and C is not.
        for (const TopicsNodePtr &child : node.orderedChildrenTopics()) {
            add(child.get());
            addVisibleDescendantTopicsOfTopic(*child);
        }
    }
};

// The selected map's selection replaced by what `each` collects from its
// nodes, in order.
template <typename Each>
void collectIntoSelection(VLDDocument *model, Each each)
{
    VLDMap *map = model ? model->selectedMap() : nullptr;
    if (!map)
        return;
    VLSelectionCollector collected;
    for (VLDTopicNode *node : map->selectedTopicNodes())
        each(collected, node);
    // The old selection is cleared only after the loop has read all of it, since the new one is
    // built from those nodes. Adding the collected list in order also settles which node counts as
    // last selected.
    map->clearSelectedTopicNodes();
    map->addTopicNodesToSelection(collected.nodes);
}

// Filters the zoom field's keys and its loss of focus for the window.
class VLZoomFieldFilter : public QObject
{
public:
    VLZoomFieldFilter(VLMainWindowController *window, VLCanvasViewController *controller, QObject *parent)
        : QObject(parent), m_window(window), m_controller(controller)
    {
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // Both are guarded pointers that turn null when their object is destroyed, so events that
        // arrive during teardown pass through untouched.
        if (!m_window || !m_controller)
            return false;
        auto *field = m_controller->zoomTextField();
        // Closing hides the field, which can send a focus-out event of its own. Ignoring events of
        // a hidden field keeps that from committing and closing a second time.
        if (!field || field->isHidden())
            return false;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // A true result swallows the key before the spin box sees it; false lets ordinary
            // typing through.
            return m_window->performZoomFieldKey(m_controller, key);
        }
        if (event->type() == QEvent::FocusOut) {
            // Leaving the field ends the typing: what was typed counts.  A
            // menu or another window coming up in between does not.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
                return false;
            QWidget *now = QApplication::focusWidget();
            // The filter sits on the spin box and on its inner line edit, so focus passing between
            // the two is not leaving. Real leaving, including to no widget at all, is treated as
            // if Enter had been pressed.
            if (now != field && !(now && field->isAncestorOf(now)))
                m_window->performZoomFieldKey(m_controller, Qt::Key_Enter);
        }
        return false;
    }

private:
    QPointer<VLMainWindowController> m_window;
    QPointer<VLCanvasViewController> m_controller;
};

} // namespace

// --- Moving --------------------------------------------------------------------------------------

void VLMainWindowController::moveSelectedTopics(Move move, const QString &undoName)
{
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    if (!map)
        return;
    // In-place editing is ended before anything moves, because a move can rebuild the very visual
    // whose title is being edited.
    if (VLCanvasViewController *canvas = selectedMapViewController())
        canvas->finishEditingVisual();
    // The moves can drop nodes from the map's selection, so the list is kept here and put back at
    // the end.
    const QList<VLDTopicNode *> copy = map->selectedTopicNodes();
    if (copy.isEmpty())
        return;
    // Shared pointers keep each node alive while it is between its old and its new parent.
    QList<TopicsNodePtr> inSelectionOrder;
    for (VLDTopicNode *node : copy)
        inSelectionOrder << sharedTopicNode(node);

    // The order of the calls matters, as each move changes the siblings that the next one meets.
    // Indent, Up and Down work on ordinary topics in tree order; Outdent and Left take all
    // selected nodes in the order they were selected.
    switch (move) {
    case Move::Indent: {
        // From the last in tree order, so that each node finds the sibling
        // above it still in place.
        const QList<TopicsNodePtr> ordered = orderedOrdinarySelection(copy);
        // With B and C selected below A, C is indented while B is still right above it, and then B
        // while A is.
        for (auto it = ordered.crbegin(); it != ordered.crend(); ++it)
            (*it)->indent();
        break;
    }
    case Move::Outdent:
        for (const TopicsNodePtr &node : inSelectionOrder)
            node->outdent();
        break;
    case Move::Left:
        for (const TopicsNodePtr &node : inSelectionOrder)
            node->moveLeft();
        break;
    case Move::Up:
    case Move::Down: {
        const QList<TopicsNodePtr> ordered = orderedOrdinarySelection(copy);
        // Up starts at the top and Down at the bottom, so that selected neighbours do not trade
        // places with each other. If a step passes one sibling, moving B and C up in A, B, C gives
        // B, A, C and then B, C, A; the other way round, C would first jump over B.
        if (move == Move::Up) {
            for (const TopicsNodePtr &node : ordered)
                node->moveUp();
        } else {
            for (auto it = ordered.crbegin(); it != ordered.crend(); ++it)
                (*it)->moveDown();
        }
        break;
    }
    }
    // The same nodes stay selected, the last selected still last (a move to
    // another parent rebuilds the node's visuals, which drops it from the
    // selection).
    replaceSelection(*map, copy);
    // The name is set after the moves have been made, and the given text doubles as the key for
    // its translation.
    if (VLUndoManager *manager = undoManager())
        manager->setActionName(VLLocalizedString(undoName));
}

void VLMainWindowController::indent(QAction *)
{
    moveSelectedTopics(Move::Indent, QStringLiteral("Indent"));
}

void VLMainWindowController::outdent(QAction *)
{
    moveSelectedTopics(Move::Outdent, QStringLiteral("Outdent"));
}

void VLMainWindowController::moveTopicRight(QAction *)
{
    // The same move as Indent; only the name shown for undo differs. Move Left, in contrast, has a
    // move of its own apart from Outdent.
    moveSelectedTopics(Move::Indent, QStringLiteral("Move Right"));
}

void VLMainWindowController::moveTopicLeft(QAction *)
{
    moveSelectedTopics(Move::Left, QStringLiteral("Move Left"));
}

void VLMainWindowController::moveTopicUp(QAction *)
{
    moveSelectedTopics(Move::Up, QStringLiteral("Move Up"));
}

void VLMainWindowController::moveTopicDown(QAction *)
{
    moveSelectedTopics(Move::Down, QStringLiteral("Move Down"));
}

// --- Selection -----------------------------------------------------------------------------------

void VLMainWindowController::replaceSelection(VLDMap &map, const QList<VLDTopicNode *> &nodes)
{
    // The nodes are added in the order given, so the caller decides which one ends up last;
    // commands such as editSelectedTopic act on the last selected node alone.
    map.clearSelectedTopicNodes();
    map.addTopicNodesToSelection(nodes);
}

void VLMainWindowController::selectAll(QAction *)
{
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    if (!map || !map->rootTopicNode())
        return;
    map->selectAllVisibleTopicNodes();
}

void VLMainWindowController::selectSiblings(QAction *)
{
    collectIntoSelection(vellumarDocument(), [](VLSelectionCollector &collected, VLDTopicNode *node) {
        // Special topics have no place among the ordered children, so they just stay selected. An
        // ordinary topic comes back as one of its parent's children, and two selected siblings
        // still give each child once.
        if (!node->isDefaultTopicType()) {
            collected.add(node);
        } else if (const TopicsNodePtr parent = node->parent()) {
            for (const TopicsNodePtr &sibling : parent->orderedChildrenTopics())
                collected.add(sibling.get());
        }
    });
}

void VLMainWindowController::selectChildren(QAction *)
{
    collectIntoSelection(vellumarDocument(), [](VLSelectionCollector &collected, VLDTopicNode *node) {
        // The topic itself stays selected and comes before its children. A collapsed topic adds
        // nothing more, so no hidden topic gets selected.
        collected.add(node);
        if (!isExpandedNode(*node))
            return;
        for (const TopicsNodePtr &child : node->orderedChildrenTopics())
            collected.add(child.get());
    });
}

void VLMainWindowController::selectDescendants(QAction *)
{
    collectIntoSelection(vellumarDocument(), [](VLSelectionCollector &collected, VLDTopicNode *node) {
        // Like selectChildren but through all open levels; the collector drops topics reached
        // twice when a topic and its ancestor are both selected.
        collected.add(node);
        collected.addVisibleDescendantTopicsOfTopic(*node);
    });
}

void VLMainWindowController::selectThisTopic(QAction *sender)
{
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    VLDTopicNode *node = representedNode(sender);
    // Without a topic in the action the selection stays as it is, and the combined commands below
    // then widen the current selection.
    if (!map || !node)
        return;
    replaceSelection(*map, {node});
}

void VLMainWindowController::selectThisTopicAndSiblings(QAction *sender)
{
    // The order matters: the second call reads the selection that the first has just set. The
    // children and descendants variants work the same way.
    selectThisTopic(sender);
    selectSiblings(sender);
}

void VLMainWindowController::selectThisTopicAndChildren(QAction *sender)
{
    selectThisTopic(sender);
    selectChildren(sender);
}

void VLMainWindowController::selectThisTopicAndDescendants(QAction *sender)
{
    selectThisTopic(sender);
    selectDescendants(sender);
}

// --- Zoom ----------------------------------------------------------------------------------------

void VLMainWindowController::zoomIn(QAction *)
{
    // With no selected canvas, or one without a view, this and the next two zoom commands do
    // nothing.
    if (VLCanvasViewController *canvas = selectedMapViewController(); canvas && canvas->mapView())
        canvas->mapView()->zoomIn();
}

void VLMainWindowController::zoomOut(QAction *)
{
    if (VLCanvasViewController *canvas = selectedMapViewController(); canvas && canvas->mapView())
        canvas->mapView()->zoomOut();
}

void VLMainWindowController::zoomToActualSize(QAction *)
{
    if (VLCanvasViewController *canvas = selectedMapViewController(); canvas && canvas->mapView())
        canvas->mapView()->zoomToActualSize();
}

void VLMainWindowController::zoomToFitMap(QAction *)
{
    VLCanvasViewController *canvas = selectedMapViewController();
    if (VLVMapVisualController *visuals =
            canvas && canvas->mapView() ? canvas->mapView()->mapVisualController() : nullptr)
        visuals->zoomToFitMap();
}

void VLMainWindowController::zoomToFitSelection(QAction *)
{
    VLCanvasViewController *canvas = selectedMapViewController();
    VLVMapVisualController *visuals = canvas && canvas->mapView() ? canvas->mapView()->mapVisualController() : nullptr;
    // The beep here is only for a canvas without visuals, a case in which zoomToFitSelection
    // cannot be asked at all.
    if (!visuals) {
        QApplication::beep();
        return;
    }
    visuals->zoomToFitSelection(); // beeps by itself with nothing selected
}

void VLMainWindowController::showZoomTextField(VLCanvasViewController *controller)
{
    QComboBox *popup = controller ? controller->zoomPopupButton() : nullptr;
    QDoubleSpinBox *field = controller ? controller->zoomTextField() : nullptr;
    VLSCanvasView *canvas = controller ? controller->mapView() : nullptr;
    if (!popup || !field || !canvas)
        return;
    // The property marks a field that already has its filter. Without it each opening would add
    // one more filter, and several would answer the same focus loss.
    if (!field->property("vlZoomFieldFiltered").toBool()) {
        auto *filter = new VLZoomFieldFilter(this, controller, field);
        field->installEventFilter(filter);
        if (QLineEdit *editor = field->findChild<QLineEdit *>())
            editor->installEventFilter(filter);
        field->setProperty("vlZoomFieldFiltered", true);
    }
    // The current scale is written in before the field appears, so the user starts from the real
    // zoom and not from an earlier entry.
    setZoomDisplay(controller, canvas->viewScale());
    popup->hide();
    field->show();
    // Once the pop-up's menu has closed and given the focus back to where
    // it came from.
    QPointer<QDoubleSpinBox> guarded(field);
    // The call waits for the next pass of the event loop. The field may have been closed or
    // destroyed by then, hence the guarded pointer and the test for hidden.
    QTimer::singleShot(0, field, [guarded] {
        if (!guarded || guarded->isHidden())
            return;
        guarded->setFocus(Qt::OtherFocusReason);
        // All of the text, the percent sign included.
        if (QLineEdit *editor = guarded->findChild<QLineEdit *>())
            editor->selectAll();
    });
}

void VLMainWindowController::closeZoomTextField(VLCanvasViewController *controller)
{
    QComboBox *popup = controller ? controller->zoomPopupButton() : nullptr;
    QDoubleSpinBox *field = controller ? controller->zoomTextField() : nullptr;
    // A hidden field means that there is nothing to close, which also ends a nested call made
    // while the field is going away.
    if (!popup || !field || field->isHidden())
        return;
    // Must be read before hiding, because a hidden widget loses the focus.
    const bool hadFocus = field->hasFocus();
    {
        // Hiding would commit what was typed; Return has done so already.
        const QSignalBlocker quiet(field);
        field->hide();
    }
    popup->show();
    if (VLSCanvasView *canvas = controller->mapView()) {
        // Shows the canvas's actual scale again, so a number that was typed but not accepted does
        // not linger in the display.
        setZoomDisplay(controller, canvas->viewScale());
        // The canvas takes the focus only if the field still had it. When the user has clicked
        // elsewhere, the focus stays where they put it.
        if (hadFocus)
            canvas->setFocus(Qt::OtherFocusReason);
    }
}

bool VLMainWindowController::performZoomFieldKey(VLCanvasViewController *controller, int key)
{
    QDoubleSpinBox *field = controller ? controller->zoomTextField() : nullptr;
    if (!field)
        return false;
    switch (key) {
    // Enter is also what the filter sends when the focus leaves the field. The text must be read
    // before closing, since closing blocks the field's signals and a value set then would not
    // zoom.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The typed number, read as a percentage; the value's signal zooms.
        field->interpretText();
        closeZoomTextField(controller);
        return true;
    // Closing without interpretText, with the signals blocked, drops the typed number and leaves
    // the zoom alone.
    case Qt::Key_Escape:
        closeZoomTextField(controller);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // One percent a key; the field keeps the keyboard.
        controller->setDisableSettingFirstResponder(true);
        field->interpretText();
        // The typed text was read just before, so the step starts from it: 120 typed and then Up
        // gives 121. The flag set on the controller covers both calls, as either can change the
        // value, and must be cleared again before returning.
        field->stepBy(key == Qt::Key_Up ? 1 : -1);
        controller->setDisableSettingFirstResponder(false);
        return true;
    default:
        return false;
    }
}

// --- Topic commands ------------------------------------------------------------------------------

void VLMainWindowController::addHyperlink(QAction *)
{
    if (m_document && m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
        return;
    VLCanvasViewController *canvas = selectedMapViewController();
    VLSCanvasView *view = canvas ? canvas->mapView() : nullptr;
    VLVMapVisualController *visuals = view ? view->mapVisualController() : nullptr;
    // Only the last selected topic gets the link, however many are selected.
    VLDTopicNode *node = lastSelectedNode();
    VLVTopicNodeVisual *visual = visuals && node ? visuals->getTopicVisualForTopicNode(node) : nullptr;
    // The link is edited on the topic's visual, so a selected topic that the canvas has no visual
    // for ends in a beep as well.
    if (!visual) {
        QApplication::beep();
        return;
    }
    // The new link starts with a scheme already filled in; this method itself adds nothing to the
    // topic.
    visual->editHyperlink(std::make_shared<VLHyperlink>(QString(), QStringLiteral("http://")));
}

void VLMainWindowController::addAttachedFile(QAction *)
{
    if (m_document && m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
        return;
    VLDTopicNode *node = lastSelectedNode();
    if (!node) {
        QApplication::beep();
        return;
    }
    VLFilePanelRequest request;
    request.allowsMultipleSelection = false;
    const QStringList chosen = VLFilePanelPresenter::sharedPresenter()->runOpenPanel(request, m_window);
    // An empty list means that the user cancelled. The document is tested again because the panel
    // ran in between, and an attachment needs the node's topic to hold it.
    if (chosen.isEmpty() || !m_document || !node->topic())
        return;
    const QString path = chosen.first();
    VLError error;
    VLResourceManager *store = m_document->resourceManager();
    const std::shared_ptr<VLDResource> resource =
        store ? store->createAttachmentResourceForURL(QUrl::fromLocalFile(path), &error) : nullptr;
    if (!resource) {
        // An attachment without its file would only fail later.
        VLAlert alert = VLAlert::alertWithError(error);
        // Without a resource manager no error is filled in, so the alert gets a general text in
        // place of a reason.
        if (error.isNull())
            alert.messageText = VLLocalizedString("The file could not be attached.");
        beginSheetForAlert(alert, [](int) {});
        return;
    }
    const std::shared_ptr<VLDAttachment> attachment = VLDAttachment::initWithDocument(m_document);
    attachment->setResource(resource);
    // The name shown is the file name without its folders: /a/b/plan.pdf becomes plan.pdf.
    // Resource and name are set before the attachment joins the topic, so the topic receives it
    // complete.
    attachment->setDisplayName(QFileInfo(path).fileName());
    node->topic()->addAttachment(attachment);
}

void VLMainWindowController::changeTopicShape(QAction *sender)
{
    const int shape = VLCommandRouter::tagOfAction(sender);
    // A topic carried by the action goes before the selection, and the selection is not changed.
    // The return also covers a topic without a view, so the shape does not land on the selected
    // topics instead.
    if (VLDTopicNode *node = representedNode(sender)) {
        if (node->view())
            node->view()->setShapeType(shape);
        return;
    }
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    if (!map)
        return;
    // Boundaries and link lines can be part of a mixed selection and are passed over, so the shape
    // reaches the other nodes only.
    for (VLDTopicNode *node : map->selectedTopicNodes()) {
        if (!node->isBoundary() && !node->isLinkLine() && node->view())
            node->view()->setShapeType(shape);
    }
}

void VLMainWindowController::resetTopicFormatting(QAction *)
{
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    if (!map)
        return;
    for (VLDTopicNode *node : map->selectedTopicNodes()) {
        // Applies to selected nodes of every kind; those without a view have no styles here to
        // reset.
        if (node->view())
            node->view()->resetVisualStyles();
    }
}

void VLMainWindowController::revertToDefaultLayout(QAction *)
{
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    if (!map)
        return;
    for (VLDTopicNode *node : map->selectedTopicNodes()) {
        const std::shared_ptr<VLDLayoutStyle> layout = node->view() ? node->view()->childrenLayoutStyle() : nullptr;
        if (!layout)
            continue;
        // Only empty values are written, so no default is copied into the topic. The four settings
        // are cleared together; a layout style that is missing is skipped and the loop goes on.
        layout->setLayoutAngle(QVariant());
        layout->setLayoutMode(QString());
        layout->setRepelDistance(QVariant());
        layout->setChildrenOffset(QVariant());
    }
}

QList<VLDTopicNode *> VLMainWindowController::nodesForLayoutReset(QAction *sender)
{
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    if (!map)
        return {};
    // Has a side effect: a topic carried by the action becomes the selection. The callers thus
    // work on one list in both cases, and the user sees which topic was reset.
    if (VLDTopicNode *node = representedNode(sender))
        replaceSelection(*map, {node});
    return map->selectedTopicNodes();
}

void VLMainWindowController::resetTopicLocation(QAction *sender)
{
    for (VLDTopicNode *node : nodesForLayoutReset(sender)) {
        if (!node->view())
            continue;
        // The moved mark is cleared along with both offsets, and the layout is invalidated only
        // after all three are set, so a new layout does not work from half of the change.
        node->view()->setHasBeenMoved(QVariant());
        node->view()->setXOffset(0.0);
        node->view()->setYOffset(0.0);
        VLNotificationCenter::defaultCenter().postNotificationName(InvalidateLayoutNotification, node);
    }
}

void VLMainWindowController::arrangeSubTopics(QAction *sender)
{
    for (VLDTopicNode *node : nodesForLayoutReset(sender)) {
        // Nothing is posted from here, in contrast to resetTopicLocation, which asks for a new
        // layout itself.
        if (node->view())
            node->view()->resetChildrenManualLocationRecursively();
    }
}

void VLMainWindowController::editSelectedTopic(QAction *)
{
    VLDTopicNode *node = lastSelectedNode();
    if (!node)
        return;
    // A link line cannot be edited through this command and gets a beep, while an empty selection
    // ends quietly above.
    if (node->isLinkLine()) {
        QApplication::beep();
        return;
    }
    VLCanvasViewController *canvas = selectedMapViewController();
    if (canvas && canvas->mapView())
        canvas->mapView()->beginEditingVisual(canvas->visualForTopicNode(node));
}

void VLMainWindowController::editTopicNotes(QAction *sender)
{
    // The topic is not passed on: the notes pane is shown and given the focus, by the same method
    // that the text editors' hook calls.
    showAndMakeNotesFirstResponder(sender);
}
