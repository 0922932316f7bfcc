// The window's commands that create topics and maps, and how the command
// router reaches the window's commands.

#include "window/VLMainWindowController.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapViewModelLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMMapViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLNotification.h"
#include "platform/VLNotificationQueue.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLNotesEditorView.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"
#include "window/VLSplitView.h"
#include "window/VLTabBarView.h"

#include "window/VLToolbar.h"
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QSet>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>

namespace {

using CreateMethod = void (VLMainWindowController::*)(QAction *);

// The one table behind command routing: windowSelectors, respondsToSelector and performSelector
// read it, so a command added here is listed, recognised and callable at once. The trailing colon
// is part of the key, and a lookup without it fails. A method must take a QAction pointer and
// return nothing to fit. The key "delete:" leads to delete_ because delete is a C++ keyword.
const QHash<QString, CreateMethod> &windowCommands()
{
    static const QHash<QString, CreateMethod> commands{
        {QStringLiteral("createChildNode:"), &VLMainWindowController::createChildNode},
        {QStringLiteral("createSiblingNode:"), &VLMainWindowController::createSiblingNode},
        {QStringLiteral("createSiblingBefore:"), &VLMainWindowController::createSiblingBefore},
        {QStringLiteral("createCallout:"), &VLMainWindowController::createCallout},
        {QStringLiteral("createOvalShape:"), &VLMainWindowController::createOvalShape},
        {QStringLiteral("createRectangleShape:"), &VLMainWindowController::createRectangleShape},
        {QStringLiteral("createCloudShape:"), &VLMainWindowController::createCloudShape},
        {QStringLiteral("createTextShape:"), &VLMainWindowController::createTextShape},
        {QStringLiteral("createImageShape:"), &VLMainWindowController::createImageShape},
        {QStringLiteral("createBoundary:"), &VLMainWindowController::createBoundary},
        {QStringLiteral("createFloatingTopic:"), &VLMainWindowController::createFloatingTopic},
        {QStringLiteral("createMap:"), &VLMainWindowController::createMap},
        {QStringLiteral("deleteMap:"), &VLMainWindowController::deleteMap},
        {QStringLiteral("createMindMapFromTopic:"), &VLMainWindowController::createMindMapFromTopic},
        {QStringLiteral("createLinkLine:"), &VLMainWindowController::createLinkLine},
        {QStringLiteral("toggleFullScreen:"), &VLMainWindowController::toggleFullScreen},
        {QStringLiteral("toggleToolbarShown:"), &VLMainWindowController::toggleToolbarShown},
        {QStringLiteral("group:"), &VLMainWindowController::group},
        {QStringLiteral("ungroup:"), &VLMainWindowController::ungroup},
        {QStringLiteral("delete:"), &VLMainWindowController::delete_},
        {QStringLiteral("undoChanges:"), &VLMainWindowController::undoChanges},
        {QStringLiteral("redoChanges:"), &VLMainWindowController::redoChanges},
        {QStringLiteral("checkSpelling:"), &VLMainWindowController::checkSpelling},
        {QStringLiteral("startSpeakingSelection:"), &VLMainWindowController::startSpeakingSelection},
        {QStringLiteral("startSpeakingMindMap:"), &VLMainWindowController::startSpeakingMindMap},
        {QStringLiteral("startSpeakingMindMapAndNotes:"), &VLMainWindowController::startSpeakingMindMapAndNotes},
        {QStringLiteral("stopSpeakingAnything:"), &VLMainWindowController::stopSpeakingAnything},
        {QStringLiteral("enterTextIntoFindPanel:"), &VLMainWindowController::enterTextIntoFindPanel},
        {QStringLiteral("findNext:"), &VLMainWindowController::findNext},
        {QStringLiteral("findPrevious:"), &VLMainWindowController::findPrevious},
        {QStringLiteral("toggleShowNotes:"), &VLMainWindowController::toggleShowNotes},
        {QStringLiteral("toggleShowOutlineView:"), &VLMainWindowController::toggleShowOutlineView},
        {QStringLiteral("toggleShowPresentationSlides:"), &VLMainWindowController::toggleShowPresentationSlides},
        {QStringLiteral("showNotes:"), &VLMainWindowController::showNotes},
        {QStringLiteral("showAndMakeNotesFirstResponder:"), &VLMainWindowController::showAndMakeNotesFirstResponder},
        {QStringLiteral("chooseTheme:"), &VLMainWindowController::chooseTheme},
        {QStringLiteral("chooseFontSet:"), &VLMainWindowController::chooseFontSet},
        {QStringLiteral("chooseColorSet:"), &VLMainWindowController::chooseColorSet},
        {QStringLiteral("indent:"), &VLMainWindowController::indent},
        {QStringLiteral("outdent:"), &VLMainWindowController::outdent},
        {QStringLiteral("moveTopicRight:"), &VLMainWindowController::moveTopicRight},
        {QStringLiteral("moveTopicLeft:"), &VLMainWindowController::moveTopicLeft},
        {QStringLiteral("moveTopicUp:"), &VLMainWindowController::moveTopicUp},
        {QStringLiteral("moveTopicDown:"), &VLMainWindowController::moveTopicDown},
        {QStringLiteral("selectAll:"), &VLMainWindowController::selectAll},
        {QStringLiteral("selectSiblings:"), &VLMainWindowController::selectSiblings},
        {QStringLiteral("selectChildren:"), &VLMainWindowController::selectChildren},
        {QStringLiteral("selectDescendants:"), &VLMainWindowController::selectDescendants},
        {QStringLiteral("selectThisTopic:"), &VLMainWindowController::selectThisTopic},
        {QStringLiteral("selectThisTopicAndSiblings:"), &VLMainWindowController::selectThisTopicAndSiblings},
        {QStringLiteral("selectThisTopicAndChildren:"), &VLMainWindowController::selectThisTopicAndChildren},
        {QStringLiteral("selectThisTopicAndDescendants:"), &VLMainWindowController::selectThisTopicAndDescendants},
        {QStringLiteral("zoomIn:"), &VLMainWindowController::zoomIn},
        {QStringLiteral("zoomOut:"), &VLMainWindowController::zoomOut},
        {QStringLiteral("zoomToActualSize:"), &VLMainWindowController::zoomToActualSize},
        {QStringLiteral("zoomToFitMap:"), &VLMainWindowController::zoomToFitMap},
        {QStringLiteral("zoomToFitSelection:"), &VLMainWindowController::zoomToFitSelection},
        {QStringLiteral("expandChildrenLevels:"), &VLMainWindowController::expandChildrenLevels},
        {QStringLiteral("addAttachedFile:"), &VLMainWindowController::addAttachedFile},
        {QStringLiteral("addHyperlink:"), &VLMainWindowController::addHyperlink},
        {QStringLiteral("changeTopicShape:"), &VLMainWindowController::changeTopicShape},
        {QStringLiteral("resetTopicFormatting:"), &VLMainWindowController::resetTopicFormatting},
        {QStringLiteral("revertToDefaultLayout:"), &VLMainWindowController::revertToDefaultLayout},
        {QStringLiteral("resetTopicLocation:"), &VLMainWindowController::resetTopicLocation},
        {QStringLiteral("arrangeSubTopics:"), &VLMainWindowController::arrangeSubTopics},
        {QStringLiteral("editSelectedTopic:"), &VLMainWindowController::editSelectedTopic},
        {QStringLiteral("editTopicNotes:"), &VLMainWindowController::editTopicNotes},
        {QStringLiteral("copy:"), &VLMainWindowController::copy},
        {QStringLiteral("cut:"), &VLMainWindowController::cut},
        {QStringLiteral("copyMindMap:"), &VLMainWindowController::copyMindMap},
        {QStringLiteral("editDocumentProperties:"), &VLMainWindowController::editDocumentProperties},
        {QStringLiteral("presenterCreateSlideFromSelection:"),
         &VLMainWindowController::presenterCreateSlideFromSelection},
        {QStringLiteral("presenterStartPresentation:"), &VLMainWindowController::presenterStartPresentation},
        {QStringLiteral("presenterStartPresentationFromSelectedSlide:"),
         &VLMainWindowController::presenterStartPresentationFromSelectedSlide},
        {QStringLiteral("presenterStartWalkthrough:"), &VLMainWindowController::presenterStartWalkthrough},
        {QStringLiteral("presenterChooseWindowedViewSize:"), &VLMainWindowController::presenterChooseWindowedViewSize},
        {QStringLiteral("presenterSetPresentationMode:"), &VLMainWindowController::presenterSetPresentationMode},
        {QStringLiteral("presenterNextSlide:"), &VLMainWindowController::presenterNextSlide},
        {QStringLiteral("presenterPreviousSlide:"), &VLMainWindowController::presenterPreviousSlide},
        {QStringLiteral("presenterIntroSlide:"), &VLMainWindowController::presenterIntroSlide},
        {QStringLiteral("presenterFirstSlide:"), &VLMainWindowController::presenterFirstSlide},
        {QStringLiteral("presenterLastSlide:"), &VLMainWindowController::presenterLastSlide},
        {QStringLiteral("presenterShowSlideSelector:"), &VLMainWindowController::presenterShowSlideSelector},
        {QStringLiteral("presenterPrintSlides:"), &VLMainWindowController::presenterPrintSlides},
        {QStringLiteral("showTaskReports:"), &VLMainWindowController::showTaskReports},
        {QStringLiteral("syncWithICal:"), &VLMainWindowController::syncWithICal},
        {QStringLiteral("editRoundtripData:"), &VLMainWindowController::editRoundtripData},
        {QStringLiteral("removeRoundtripData:"), &VLMainWindowController::removeRoundtripData},
        {QStringLiteral("paste:"), &VLMainWindowController::paste},
        {QStringLiteral("pastePlainTextAsContents:"), &VLMainWindowController::pastePlainTextAsContents},
        {QStringLiteral("pasteRichTextAsContents:"), &VLMainWindowController::pasteRichTextAsContents},
        {QStringLiteral("pastePlainTextAsSubtopics:"), &VLMainWindowController::pastePlainTextAsSubtopics},
        {QStringLiteral("pastePlainTextAsCallouts:"), &VLMainWindowController::pastePlainTextAsCallouts},
        {QStringLiteral("pasteRichTextAsSubtopics:"), &VLMainWindowController::pasteRichTextAsSubtopics},
        {QStringLiteral("pasteRichTextAsCallouts:"), &VLMainWindowController::pasteRichTextAsCallouts},
    };
    return commands;
}

// The name is localized here, so callers pass the untranslated English text. Without an undo
// manager the call does nothing. It has to follow the change it describes, once that change is
// known to have happened.
void nameUndoStep(VLUndoManager *manager, const QString &name)
{
    if (manager)
        manager->setActionName(VLLocalizedString(name));
}

} // namespace

// --- Command routing -------------------------------------------------------------------------------

const QStringList &VLMainWindowController::windowSelectors()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList selectors = [] {
        QStringList list = windowCommands().keys();
        // QHash gives its keys in no fixed order; sorting makes the list the same from one run to
        // the next.
        list.sort();
        return list;
    }();
    return selectors;
}

// True means the window has a method for the selector, not that the command can act at the moment.
// Each method checks its own preconditions when it runs.
bool VLMainWindowController::respondsToSelector(const QString &selector) const
{
    return windowCommands().contains(selector);
}

void VLMainWindowController::performSelector(const QString &selector, QAction *sender)
{
    // For an unknown selector value() returns a null member pointer, so the call is silently
    // dropped. Callers that need to know beforehand ask respondsToSelector.
    if (const CreateMethod method = windowCommands().value(selector))
        (this->*method)(sender);
}

// --- Targets ------------------------------------------------------------------------------------------

VLDTopicNode *VLMainWindowController::lastSelectedNode() const
{
    // No document, no selected map and an empty selection all give null, so callers need a single
    // check. The returned pointer is borrowed: the caller does not share ownership of the topic.
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    if (!map || map->selectedTopicNodes().isEmpty())
        return nullptr;
    return map->selectedTopicNodes().last();
}

// Decides which topic a command acts on. The topic carried in the action's data wins over the
// selection, so a context menu can act on a topic that is not selected. The result may be null and
// does not keep the topic alive.
VLDTopicNode *VLMainWindowController::targetNode(QAction *sender) const
{
    // A context menu names the clicked topic.
    if (sender) {
        // qobject_cast gives null when the data holds some other kind of object, and the selection
        // is then used instead.
        if (auto *node = qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(sender->data())))
            return node;
    }
    return lastSelectedNode();
}

// --- The shared steps -------------------------------------------------------------------------------------

std::shared_ptr<VLDTopicNode> VLMainWindowController::createNode(Creation kind, int type, const QString &text,
                                                                 QAction *sender,
                                                                 const std::function<void(VLDTopicNode &)> &settings,
                                                                 const QString &undoName)
{
    // The shared path for new topics: end any open edit, find the target, derive parent and index
    // from the kind, create the child, set it up, lay out, then select it, scroll to it and name
    // the undo step. A null result means that no topic was made, and callers may test for it.
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    if (!map || !map->rootTopicNode())
        return nullptr;
    VLCanvasViewController *canvas = selectedMapViewController();

    // Typing in the outline goes on there after the new topic is made.
    QWidget *outlineFocus = nullptr;
    // The focus is noted before finishEditingVisual, which may move it. Shapes and boundaries are
    // left out, so making one does not hand the focus back to the outline.
    if (kind == Creation::Subtopic || kind == Creation::SiblingAfter || kind == Creation::SiblingBefore
        || kind == Creation::Callout || kind == Creation::FloatingTopic) {
        QWidget *focus = QApplication::focusWidget();
        QAbstractItemView *outline = m_outlineViewController ? m_outlineViewController->outlineView() : nullptr;
        // An open cell editor is a child widget inside the outline and holds the focus itself,
        // hence the ancestor test beside the direct comparison.
        if (focus && outline && (focus == outline || outline->isAncestorOf(focus)))
            outlineFocus = outline;
    }
    if (canvas)
        canvas->finishEditingVisual();
    if (outlineFocus)
        outlineFocus->setFocus(Qt::OtherFocusReason);

    // The shared pointer keeps the root alive while target points at it. A floating topic hangs
    // from the root whatever is selected or clicked, so the sender has no say for that kind.
    const std::shared_ptr<VLDTopicNode> root = map->rootTopicNode();
    VLDTopicNode *target = kind == Creation::FloatingTopic ? root.get() : targetNode(sender);
    if (!target)
        return nullptr;
    std::shared_ptr<VLDTopicNode> parent;
    // An index of -1 means no particular place: the new topic is then created through the overload
    // that takes no index.
    int index = -1;
    switch (kind) {
    case Creation::Subtopic:
    case Creation::Callout:
    case Creation::Boundary:
    case Creation::FloatingTopic:
        // shared_from_this joins the ownership the topic already has. Building a new shared_ptr
        // from the raw pointer would create a second owner count and delete the topic twice.
        parent = std::static_pointer_cast<VLDTopicNode>(target->shared_from_this());
        break;
    case Creation::Shape:
        // A shape made while another shape is the target goes beside it, under the same parent,
        // rather than inside it. A shape without a parent takes the new one as its child.
        parent = target->isShape() && target->parent()
                     ? target->parent()
                     : std::static_pointer_cast<VLDTopicNode>(target->shared_from_this());
        break;
    case Creation::SiblingAfter:
        parent = target->parent();
        if (parent) {
            const int at =
                int(parent->children().indexOf(std::static_pointer_cast<VLDTopicNode>(target->shared_from_this())));
            // With three children and the target at 0, the new topic gets index 1. With the target
            // at 2, 2 + 1 is not below 3, so index becomes -1 and the topic goes in without an
            // index. A target missing from the list gives -1 as well.
            index = at >= 0 && at + 1 < parent->countOfChildren() ? at + 1 : -1;
        } else {
            // The central topic has no parent and so can have no sibling; the new topic becomes
            // its child, with index still at -1.
            parent = std::static_pointer_cast<VLDTopicNode>(target->shared_from_this());
        }
        break;
    case Creation::SiblingBefore:
        parent = target->parent();
        if (!parent)
            return nullptr; // the central topic has no place before it
        // The new topic asks for the target's own index: a target at 1 means creation at 1.
        index = int(parent->children().indexOf(std::static_pointer_cast<VLDTopicNode>(target->shared_from_this())));
        // Stopping here matters, because an index of -1 further down would quietly create the
        // topic without a position instead of before the target.
        if (index < 0)
            return nullptr;
        break;
    }
    if (!parent)
        return nullptr;
    // A sibling has to stay on the target's side of the map, so the side is read from the target
    // here and applied to the new topic's view below.
    const bool leftGroup = (kind == Creation::SiblingAfter || kind == Creation::SiblingBefore) && target->view()
                           && target->view()->isInSecondLayoutGroup();
    // Identifies the new topic's parent for the grow animation: the target itself for a subtopic,
    // the target's parent for a sibling. When the target is the central topic and a sibling was
    // asked for, the id stays empty.
    const QString relatedId = kind == Creation::Subtopic ? target->vlObjectId()
                              : target->parent()         ? target->parent()->vlObjectId()
                                                         : QString();

    // Passing -1 on as a real index is avoided by choosing the overload here; 0 is a valid index
    // and means the first place.
    const std::shared_ptr<VLDTopicNode> node =
        index >= 0 ? parent->createChildOfType(type, index, text) : parent->createChildOfType(type, text);
    if (node) {
        // Callouts, boundaries, shapes and floating topics get no grow intent. It is set before
        // the forced layout below, so that pass already finds it.
        if (kind == Creation::Subtopic || kind == Creation::SiblingAfter || kind == Creation::SiblingBefore)
            node->setAnimationIntent(
                VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentGrow, relatedId));
        if (leftGroup && node->view())
            node->view()->setIsInSecondLayoutGroup(true);
        // An empty function tests as false, which is why callers with nothing to set pass {}. It
        // runs here, before the layout, so a shape type or a missing stroke is in place when the
        // topic is first laid out.
        if (settings)
            settings(*node);
    }
    // Done even when creation failed: the old selection goes and the canvas is laid out again. The
    // layout has to come before the bounds are asked for below, since a new topic has no position
    // until then.
    map->clearSelectedTopicNodes();
    if (canvas)
        canvas->layoutSynchronouslyForcingImmediateProcessing();
    if (!node) {
        // Nothing was made, so no undo step is named: the name would go to
        // whatever the user did before.
        return nullptr;
    }
    // createImageShape sets the same value on its own path; change both together or image shapes
    // will stack differently from the others.
    if (kind == Creation::Shape && node->view())
        node->view()->setZIndex(100);
    // Selecting must come before the scroll step, which takes its bounds from the map's current
    // selection.
    if (node->view())
        node->view()->setIsSelected(true);
    if (canvas && canvas->mapView()) {
        if (VLVMapVisualController *visuals = canvas->mapView()->mapVisualController()) {
            const QRectF bounds = visuals->boundsOfTopicNodes(map->selectedTopicNodes());
            // The topic must lie wholly inside the visible area to be left alone. If the view
            // shows x from 0 to 800 and the topic runs from 780 to 860, the view is centred on x
            // 820. Empty bounds give nothing to scroll to.
            if (!bounds.isEmpty() && !canvas->mapView()->visibleRect().contains(bounds))
                canvas->mapView()->scrollPointToCentre(bounds.center());
        }
    }
    nameUndoStep(undoManager(), undoName);
    return node;
}

// --- Topics -------------------------------------------------------------------------------------------

void VLMainWindowController::createChildNode(QAction *sender)
{
    createNode(Creation::Subtopic, VLDTopicNode::TopicType, VLLocalizedString("Subtopic"), sender, {},
               QStringLiteral("Create Subtopic"));
}

// What counts as a sibling depends on the target: beside a floating topic it is another floating
// topic, and for a callout it is a subtopic of that callout. The same sender is passed on, so
// createChildNode finds the same target again.
void VLMainWindowController::createSiblingNode(QAction *sender)
{
    VLDTopicNode *target = targetNode(sender);
    if (target && target->isFloatingTopic()) {
        createFloatingTopic(sender);
        return;
    }
    if (target && target->isCallout()) {
        createChildNode(sender);
        return;
    }
    // The outline is reloaded when a topic was really made; a null result leaves it as it is.
    if (createNode(Creation::SiblingAfter, VLDTopicNode::TopicType, VLLocalizedString("Subtopic"), sender, {},
                   QStringLiteral("Create Sibling Topic"))
        && m_outlineViewController)
        m_outlineViewController->reloadData();
}

// Does nothing for the central topic, because createNode returns before changing the map when the
// target has no parent.
void VLMainWindowController::createSiblingBefore(QAction *sender)
{
    createNode(Creation::SiblingBefore, VLDTopicNode::TopicType, VLLocalizedString("Subtopic"), sender, {},
               QStringLiteral("Create Sibling Topic"));
}

// The callout becomes a child of the target, so asking for one on a callout nests it beneath that
// callout.
void VLMainWindowController::createCallout(QAction *sender)
{
    createNode(Creation::Callout, VLDTopicNode::CalloutType, VLLocalizedString("Callout"), sender, {},
               QStringLiteral("Create Callout"));
}

void VLMainWindowController::createFloatingTopic(QAction *sender)
{
    // A theme document takes no floating topics. The check sits here, ahead of createNode, so it
    // also holds when createSiblingNode redirects to this method.
    if (m_document && m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
        return;
    createNode(Creation::FloatingTopic, VLDTopicNode::FloatingTopicType, VLLocalizedString("Floating Topic"), sender,
               {}, QStringLiteral("Create Floating Topic"));
}

// --- Shapes and boundaries -----------------------------------------------------------------------------

void VLMainWindowController::createShape(int shapeType, const QString &text, bool plain, const QString &undoName,
                                         QAction *sender)
{
    // The lambda runs inside createNode, after the topic exists and before it is laid out. With
    // plain false the stroke and fill are left as creation set them.
    createNode(
        Creation::Shape, VLDTopicNode::ShapeType, text, sender,
        [shapeType, plain](VLDTopicNode &node) {
            if (!node.view())
                return;
            node.view()->setShapeType(shapeType);
            if (plain) {
                node.view()->setDrawsStroke(false);
                node.view()->setDrawsFill(false);
            }
        },
        undoName);
}

void VLMainWindowController::createOvalShape(QAction *sender)
{
    createShape(4, QString(), false, QStringLiteral("Create Oval Shape"), sender);
}

void VLMainWindowController::createRectangleShape(QAction *sender)
{
    createShape(1, QString(), false, QStringLiteral("Create Rectangle Shape"), sender);
}

void VLMainWindowController::createCloudShape(QAction *sender)
{
    createShape(5, QString(), false, QStringLiteral("Create Cloud Shape"), sender);
}

// Uses the same shape type as the rectangle, but with stroke and fill switched off, so that the
// text is what shows.
void VLMainWindowController::createTextShape(QAction *sender)
{
    createShape(1, VLLocalizedString("New Text Shape"), true, QStringLiteral("Create Text Shape"), sender);
}

// Works apart from createNode because the image has to be chosen and read first. A cancelled panel
// or a file that Qt cannot read ends the command before the map, its selection or an open edit is
// touched.
void VLMainWindowController::createImageShape(QAction *sender)
{
    VLFilePanelRequest request;
    request.allowsMultipleSelection = false;
    // The filter is built from the formats Qt can read at run time, so image plugins that are
    // installed widen the choice without a change here.
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        request.extensions << QString::fromLatin1(format);
    request.typeDescription = VLLocalizedString("Images");
    const QStringList chosen = VLFilePanelPresenter::sharedPresenter()->runOpenPanel(request, m_window);
    if (chosen.isEmpty())
        return;
    const QString path = chosen.first();
    const QImage image(path);
    // QImage reports a missing, damaged or unsupported file as a null image, not as an error.
    if (image.isNull())
        return;

    // The map and target are looked up after the panel has returned, so no borrowed pointer is
    // held while the user is choosing a file.
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    VLDTopicNode *target = targetNode(sender);
    if (!map || !target)
        return;
    VLCanvasViewController *canvas = selectedMapViewController();
    if (canvas)
        canvas->finishEditingVisual();
    // The same parent rule as the Shape case in createNode; the two have to be kept in step.
    const std::shared_ptr<VLDTopicNode> parent =
        target->isShape() && target->parent() ? target->parent()
                                              : std::static_pointer_cast<VLDTopicNode>(target->shared_from_this());
    const std::shared_ptr<VLDTopicNode> node = parent->createChildOfType(VLDTopicNode::ShapeType, QString());
    // As in createNode, a failed creation still lays out the canvas and clears the selection, and
    // names no undo step.
    if (!node) {
        if (canvas)
            canvas->layoutSynchronouslyForcingImmediateProcessing();
        map->clearSelectedTopicNodes();
        return;
    }
    if (node->view()) {
        node->view()->setShapeType(1);
        node->view()->setDrawsStroke(false);
        node->view()->setDrawsFill(false);
    }
    // Stores the pixels already read together with the file's URL. This comes before the forced
    // layout, so the bounds used for scrolling below are measured with the image in place.
    node->setImageFromDictionary({{QStringLiteral("image"), QVariant::fromValue(image)},
                                  {QStringLiteral("fullyQualifiedURL"), QUrl::fromLocalFile(path).toString()}},
                                 0);
    if (canvas)
        canvas->layoutSynchronouslyForcingImmediateProcessing();
    map->clearSelectedTopicNodes();
    if (node->view()) {
        node->view()->setZIndex(100);
        node->view()->setIsSelected(true);
    }
    if (canvas && canvas->mapView()) {
        if (VLVMapVisualController *visuals = canvas->mapView()->mapVisualController()) {
            // The new topic is passed directly, so the bounds do not depend on the selection as
            // they do in createNode.
            const QRectF bounds = visuals->boundsOfTopicNodes({node.get()});
            if (!bounds.isEmpty() && !canvas->mapView()->visibleRect().contains(bounds))
                canvas->mapView()->scrollPointToCentre(bounds.center());
        }
    }
    nameUndoStep(undoManager(), QStringLiteral("Create Image Shape"));
}

// A topic holds at most one boundary through this command: a second request beeps and leaves the
// map as it is. An open edit is ended first, even if the request is then refused. With no target
// at all, createNode returns without a sound.
void VLMainWindowController::createBoundary(QAction *sender)
{
    if (VLCanvasViewController *canvas = selectedMapViewController())
        canvas->finishEditingVisual();
    VLDTopicNode *target = targetNode(sender);
    if (target && target->hasBoundaryChild()) {
        QApplication::beep();
        return;
    }
    createNode(
        Creation::Boundary, VLDTopicNode::BoundaryType, QString(), sender,
        [](VLDTopicNode &node) {
            if (node.view())
                node.view()->setShapeType(8);
        },
        QStringLiteral("Create Boundary"));
}

// --- Maps -------------------------------------------------------------------------------------------------

void VLMainWindowController::createMap(QAction *)
{
    // Theme documents take no further maps. The test for m_document lets a window without one go
    // on, as long as there is a model.
    VLDDocument *model = vellumarDocument();
    if (!model || (m_document && m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType))
        return;
    if (VLCanvasViewController *canvas = selectedMapViewController())
        canvas->finishEditingVisual();
    const std::shared_ptr<VLDMap> map = model->createMap();
    if (!map)
        return;
    // The new map is made current before its tab is looked up and labelled. If there is no tab
    // item for it, the label is skipped and the map stays selected.
    model->setSelectedMap(map.get());
    if (VLTabViewItem *item = tabViewItemForMap(map.get()))
        item->setLabel(map->effectiveMapName());
    nameUndoStep(undoManager(), QStringLiteral("Create Mind Map"));
}

// --- Levels ---------------------------------------------------------------------------------------------

void VLMainWindowController::expandChildrenLevels(QAction *sender)
{
    // The selected map's canvas acts; an item naming no topic means the selection.
    VLCanvasViewController *canvas = selectedMapViewController();
    if (VLSCanvasView *view = canvas ? canvas->mapView() : nullptr)
        view->expandChildrenLevels(sender);
}

// --- Link lines -------------------------------------------------------------------------------------------

void VLMainWindowController::createLinkLine(QAction *)
{
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    VLCanvasViewController *canvas = selectedMapViewController();
    VLSCanvasView *view = canvas ? canvas->mapView() : nullptr;
    // One link line is drawn at a time: while an earlier overlay is still open, a second request
    // is ignored. view is non-null only when canvas is, so passing this test also covers the use
    // of canvas below.
    if (!map || !view || !view->mapVisualController() || (m_newLinkLineOverlay && !m_newLinkLineOverlay->isClosed()))
        return;
    canvas->finishEditingVisual();
    map->clearSelectedTopicNodes();
    // A transparent child of the canvas's viewport, never a window of its own.
    auto *overlay = new VLSNewLinkLineOverlayView(view, view->mapVisualController());
    // Recorded before initializationComplete, so whatever that call sets off already finds the
    // overlay in the member. No undo step is named, since this method creates no link line itself.
    m_newLinkLineOverlay = overlay;
    overlay->initializationComplete();
}

// --- Full screen -------------------------------------------------------------------------------------------

void VLMainWindowController::toggleFullScreen(QAction *sender)
{
    if (!m_window)
        return;
    if (m_window->isFullScreen())
        m_window->showNormal();
    else
        m_window->showFullScreen();
    // The title is read after the switch, so the item offers the way back: on entering full screen
    // it becomes "Exit Full Screen".
    if (sender)
        sender->setText(fullScreenMenuItemTitle());
}

void VLMainWindowController::toggleToolbarShown(QAction *sender)
{
    if (!m_toolbar || !m_window)
        return;
    // isVisibleTo asks whether the toolbar would show if the window did. Plain isVisible is false
    // whenever the window is hidden, and the toggle would then show the toolbar instead of hiding
    // it.
    m_toolbar->setVisible(!m_toolbar->isVisibleTo(m_window));
    // The string has to match the key in the command table, colon included.
    if (sender)
        validateUserInterfaceItem(QStringLiteral("toggleToolbarShown:"), sender);
}

// Names what the command would do next, not the present state. Without a window the answer is the
// title for entering.
QString VLMainWindowController::fullScreenMenuItemTitle() const
{
    return m_window && m_window->isFullScreen() ? VLLocalizedString("Exit Full Screen")
                                                : VLLocalizedString("Enter Full Screen");
}

// --- Ungrouping's display refresh --------------------------------------------------------------------------

void VLMainWindowController::refreshDisplayForReparentedNodes(const QList<std::shared_ptr<VLDTopicNode>> &nodes)
{
    // Queues a children-changed notice, rebuilds the view models of the given topics, then
    // registers itself for undo. The notice names the root topic rather than the topics passed in.
    // Each of the three steps is skipped on its own if what it needs is absent.
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    if (map && map->rootTopicNode()) {
        VLNotification notice(
            VLTopicNodeDidModifyChildrenNotification, map,
            {{QStringLiteral("topicNodes"), QVariantList{VLObject::variantFromObject(map->rootTopicNode().get())}}});
        VLNotificationQueue::defaultQueue().enqueueNotification(notice, VLPostingStyle::WhenIdle);
    }
    VLCanvasViewController *canvas = selectedMapViewController();
    VLVMapVisualController *visuals = canvas && canvas->mapView() ? canvas->mapView()->mapVisualController() : nullptr;
    // The visual controller may hold another kind of layout source. The cast then gives null and
    // the rebuild is skipped, while the undo registration below still takes place.
    auto *source = visuals ? dynamic_cast<VLVMapViewModelLayoutSource *>(visuals->viewModel()) : nullptr;
    if (VLMMapViewModel *viewModel = source ? source->mapViewModel() : nullptr) {
        for (const auto &node : nodes) {
            if (!node)
                continue;
            for (const auto &each : node->selfAndAllSubtopics()) {
                // The order counts: the old model is removed first, a new one is built, and then
                // its layout is marked stale. Whole subtrees are covered, because the descendants
                // of a moved topic move with it. The parent passed is the topic's present one, and
                // null for a topic without a parent.
                viewModel->removeModelForTopicNode(each.get(), each->parent().get(), true);
                viewModel->buildTopicNodeViewModelForTopicNode(each.get());
                viewModel->invalidateLayoutForTopicNode(each.get());
            }
        }
    }
    if (VLUndoManager *manager = undoManager()) {
        QPointer<VLMainWindowController> self(this);
        // Running this step calls the method again, which registers the next one, so the display
        // follows undo and redo in turn. The captured list shares ownership and keeps the topics
        // alive while the step exists. The QPointer turns null if the controller is destroyed
        // first, and the step then does nothing.
        manager->registerUndo(this, [self, nodes] {
            if (self)
                self->refreshDisplayForReparentedNodes(nodes);
        });
    }
}
