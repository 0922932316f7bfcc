// The canvas's context menu: which menu a right click (or a Control-click)
// opens for the place under the pointer, and the topic menu built item by
// item.  The menu reads the model when it is built and is not kept; its
// commands are carried out by the topic visual (image items), the canvas
// (the layout style) and, for every item without a target of its own, the
// window's command chain.

#include "canvas/VLSCanvasView.h"

#include "canvas/VLSTopicControl.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "shapes/VLSLinkLineLayer.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLDShapeStyle.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSlider>
#include <QWidgetAction>

VL_LOGGER(VLSCanvasContextMenu)

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// The side of an image under the pointer, by content code 1 to 4.
struct ContextMenuImageSide
{
    // Numbered in this file as 0 top, 1 bottom, 2 left and 3 right, which is not the order of the
    // content codes.
    int quadrant;        // the topic visual's quadrant
    const char *modeKey; // view-record keys
    const char *opacityKey;
};

// Turns the content code of the clicked place into its quadrant and view-record keys. Anything
// that is not one of the four images gives nullopt, and topicContextMenu uses that to choose
// between the image section and the texture and text section.
std::optional<ContextMenuImageSide> contextMenuImageSide(int content)
{
    switch (content) {
    case VLVTopicNodeVisual::LeftImageContent:
        return ContextMenuImageSide{2, "imageLeftLayoutMode", "imageLeftOpacity"};
    case VLVTopicNodeVisual::RightImageContent:
        return ContextMenuImageSide{3, "imageRightLayoutMode", "imageRightOpacity"};
    case VLVTopicNodeVisual::TopImageContent:
        return ContextMenuImageSide{0, "imageTopLayoutMode", "imageTopOpacity"};
    case VLVTopicNodeVisual::BottomImageContent:
        return ContextMenuImageSide{1, "imageBottomLayoutMode", "imageBottomOpacity"};
    default:
        return std::nullopt;
    }
}

// The router is looked up among the application object's direct children at each call; the empty
// name matches a child of any name. Null when there is no application object or it has no router,
// so callers test the result.
VLCommandRouter *contextMenuRouter()
{
    return qApp ? qApp->findChild<VLCommandRouter *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Who answers an item without a target: the application's command chain,
// or, where the chain does not know the selector (no application runs),
// the controller of the map's window.
VLCommandTarget *contextMenuWindowTarget(VLDMap *map)
{
    // A map without a document, or a window controller that is not a command target, ends in null
    // here, so callers need only one test.
    VLPersistentDocument *document = map ? map->persistentDocument() : nullptr;
    return document ? dynamic_cast<VLCommandTarget *>(document->mainWindowController()) : nullptr;
}

// Enables or disables an item by asking whoever would carry it out. The order (router chain first,
// then the window's controller) has to stay the same as in contextMenuSend; otherwise one object
// would decide about the item and another would perform it.
void contextMenuValidate(QAction *action, VLDMap *map)
{
    const QString selector = VLCommandRouter::selectorOfAction(action);
    VLCommandRouter *router = contextMenuRouter();
    if (router && router->targetForSelector(selector)) {
        router->validateAction(action);
        return;
    }
    VLCommandTarget *target = contextMenuWindowTarget(map);
    if (target && target->respondsToSelector(selector)) {
        action->setEnabled(target->validateUserInterfaceItem(selector, action));
        return;
    }
    if (router)
        router->validateAction(action); // nobody answers: the router's rule
    else
        action->setEnabled(false);
}

// Carries out a chosen item, found again by the selector that configure() stored on the action.
// The map is held weakly: if it has gone, the window target is null and the command can still go
// through the router, or else is just logged.
void contextMenuSend(QAction *action, const std::weak_ptr<VLObject> &mapHold)
{
    const QString selector = VLCommandRouter::selectorOfAction(action);
    auto map = std::dynamic_pointer_cast<VLDMap>(mapHold.lock());
    VLCommandRouter *router = contextMenuRouter();
    if (router && router->targetForSelector(selector)) {
        router->sendAction(selector, action);
        return;
    }
    if (VLCommandTarget *target = contextMenuWindowTarget(map.get()); target && target->respondsToSelector(selector)) {
        // Asked again at the moment of choosing, because items built without automatic enabling
        // were not validated before, and the state may have changed since the others were. A
        // refusal still returns, so it is not logged as a command nobody answers.
        if (target->validateUserInterfaceItem(selector, action))
            target->performSelector(selector, action);
        return;
    }
    VLLogDebug(QStringLiteral("Nobody answers %1").arg(selector));
}

// Makes the items of one menu: those for the window's command chain carry
// their represented object and are sent along the chain when chosen.
class ContextMenuBuilder
{
public:
    explicit ContextMenuBuilder(VLDMap *map) : m_map(map) {}

    // An item for the window's command chain (target nil).
    QAction *routed(QMenu *menu, const char *title, const QString &selector, bool automaticEnabling,
                    VLObject *represented, int tag = 0, bool checked = false)
    {
        // The title is a localization key, so texts made at run time cannot come through here;
        // contextMenuAddLiveLinkItems adds those itself and calls configure() directly.
        QAction *action = menu->addAction(VLLocalizedString(title));
        configure(action, selector, represented, tag, checked);
        // Must follow configure(), since validation looks up the selector on the action. With
        // automatic enabling off the item keeps QAction's default, which is enabled.
        if (automaticEnabling)
            contextMenuValidate(action, m_map);
        return action;
    }
    void configure(QAction *action, const QString &selector, VLObject *represented, int tag, bool checked)
    {
        action->setObjectName(selector);
        action->setProperty("selector", selector);
        // The tag tells apart items that share a selector, such as the entries of the shape menu,
        // which all send "changeTopicShape:".
        VLCommandRouter::setTagOfAction(action, tag);
        if (represented)
            action->setData(VLObject::variantFromObject(represented));
        // Items that are not checked stay uncheckable as well, so the menu shows a mark for the
        // current value and no empty check boxes.
        if (checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The connection has the action as its context and ends with it, so the captured pointer
        // is valid whenever the lambda runs. The weak reference keeps an action from prolonging
        // the life of the map.
        std::weak_ptr<VLObject> mapHold = m_map ? m_map->weak_from_this() : std::weak_ptr<VLObject>();
        QObject::connect(action, &QAction::triggered, action, [action, mapHold] { contextMenuSend(action, mapHold); });
    }
    // An item whose target is an object of the canvas.
    QAction *direct(QMenu *menu, const char *title, int tag, bool checked, std::function<void()> act)
    {
        // No selector and no validation here: the item is enabled as made, and its function runs
        // without passing through contextMenuSend.
        QAction *action = menu->addAction(VLLocalizedString(title));
        VLCommandRouter::setTagOfAction(action, tag);
        if (checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // An empty function leaves the action unconnected, for a caller whose handler needs the
        // action itself; the "Revert To Default Layout Style" item is made that way.
        if (act)
            QObject::connect(action, &QAction::triggered, action, std::move(act));
        return action;
    }

private:
    VLDMap *m_map;
};

// The texts of a live link: the title of its edit command and the source
// application's name, from the link's own data.
QString contextMenuLiveLinkEditTitle(const VLDResource &image)
{
    // A missing key yields an empty string, which falls back to the general title.
    const QString title = image.roundtripData().value(QStringLiteral("editMenuTitle")).toString();
    return title.isEmpty() ? VLLocalizedString("Edit Image") : title;
}

QString contextMenuLiveLinkApplication(const VLDResource &image)
{
    return image.roundtripData().value(QStringLiteral("applicationName")).toString();
}

bool contextMenuLinkedLive(const std::shared_ptr<VLDResource> &image)
{
    return image && image->hasRoundtripData();
}

// Adds the edit and remove commands of a linked image to the given menu. Both name the image as
// their represented object, so the caller has to keep the image alive as long as the menu;
// topicContextMenu does this with a capture on the menu's destroyed signal.
void contextMenuAddLiveLinkItems(ContextMenuBuilder &build, QMenu *menu, VLDResource *image)
{
    QAction *edit = menu->addAction(contextMenuLiveLinkEditTitle(*image));
    build.configure(edit, QStringLiteral("editRoundtripData:"), image, 0, false);
    QAction *remove = menu->addAction(VLLocalizedString("Remove roundtrip to %@")
                                          .replace(QStringLiteral("%@"), contextMenuLiveLinkApplication(*image)));
    build.configure(remove, QStringLiteral("removeRoundtripData:"), image, 0, false);
    // The link cannot be removed while the image is being edited through it. Neither item is
    // validated, so this is the one thing that disables it in the menu.
    remove->setEnabled(!image->isBeingEditedInRoundtrip());
}

// The label and slider of the opacity row.
QWidgetAction *contextMenuOpacityItem(QMenu *menu, VLVTopicNodeVisual *visual, int quadrant, double opacity)
{
    auto *item = new QWidgetAction(menu);
    auto *container = new QWidget(menu);
    container->setObjectName(QStringLiteral("opacityView"));
    auto *label = new QLabel(VLLocalizedString("Opacity:"), container);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() + 1);
    label->setFont(font);
    label->adjustSize();
    auto *slider = new QSlider(Qt::Horizontal, container);
    slider->setObjectName(QStringLiteral("opacitySlider"));
    // Hundredths: QSlider counts in whole steps.
    slider->setRange(25, 100);
    // Set after the range, because a new QSlider ends at 99 and would cut 100 down. Rounding
    // matters as well: 0.29 * 100 is slightly below 29 in floating point and would truncate to 28.
    // Values under 25 show as 25, but as the signal is connected further down, opening the menu
    // does not write that back to the topic.
    slider->setValue(int(std::lround(opacity * 100)));
    slider->setFixedSize(100, 19);
    const int height = std::max(label->height(), slider->height());
    // The 27 is the left margin of 19, the gap of 3 and a right margin of 5. A label 50 wide gives
    // a container of 177, with the slider running from 72 to 172.
    container->setFixedSize(label->width() + slider->width() + 27, height);
    label->move(19, 0);
    slider->move(label->x() + label->width() + 3, height / 2 - slider->height() / 2);
    // The visual can be destroyed while the menu is open, so the slider checks for it at each
    // change. A slider value of 75 reaches the visual as 0.75, and this happens with every step of
    // a drag, not just at its end.
    QPointer<VLVTopicNodeVisual> target(visual);
    QObject::connect(slider, &QSlider::valueChanged, slider, [target, quadrant](int value) {
        if (target)
            target->setImageOpacityFromContextMenu(quadrant, value / 100.0);
    });
    // The widget action takes ownership of the container, and with it of the label and slider.
    item->setDefaultWidget(container);
    menu->addAction(item);
    return item;
}

} // namespace

// --- Which menu ---------------------------------------------------------------------------------------

void VLSCanvasView::doContextMenusForEvent(const VLSMouseEvent &event)
{
    // The event only says that a menu is wanted; the pointer says where.
    Q_UNUSED(event);
    VLVMapVisualController *controller = mapVisualController();
    if (!controller || !m_map)
        return;
    // Where the pointer is now, not where the event happened.
    const QPointF P = mapToScene(viewport()->mapFromGlobal(QCursor::pos()));
    // P is in map coordinates and L is the same place in layer coordinates, which grow with the
    // zoom: at scale 2, P (100, 50) becomes L (200, 100). Control frames and topicContextMenu take
    // L, while the search for nodes takes P; mixing them up goes unnoticed at scale 1.
    const double s = controller->scaleFactor();
    const QPointF L = P * s;

    // Over the focused topic's collapse or expand control: the levels menu.
    if (VLDTopicNode *F = currentFocussedTopicNode()) {
        if (VLVTopicNodeVisual *visual = controller->getTopicVisualForTopicNode(F)) {
            const auto view = F->view();
            // The frames of the controls depend on whether the topic is selected, so the test has
            // to use the state that is on screen.
            const bool selected = view && view->isSelected();
            for (const auto &control : visual->topicControls()) {
                if (control
                    && (control->controlId() == VLSTopicControl::Collapse
                        || control->controlId() == VLSTopicControl::Expand)
                    && control->frameWhenSelected(selected).contains(L)) {
                    // Returning here gives the control precedence over any topic under the
                    // pointer. The test also comes before the presentation checks, so the levels
                    // menu is reached in every mode.
                    showLevelsContextMenu();
                    return;
                }
            }
        }
    }
    const int mode = m_mouseDispatch->runningPresentationMode();
    if (mode == 1)
        return;
    const QList<VLDTopicNode *> nodes = m_mouseDispatch->nodesUnderMapPoint(P);
    if (nodes.isEmpty())
        return;
    // The first node decides alone; when it has no menu, the nodes after it are not tried.
    VLDTopicNode *N = nodes.first();
    if (N->isLinkLine()) {
        if (mode == 0)
            return;
        if (VLSLinkLineLayer *layer = controller->getLinkLineVisualForTopicNode(N)) {
            // The selection is brought up to date before the layer opens its menu. A link line
            // without a layer gets no menu at all and does not fall through to the topic menu.
            m_mouseDispatch->updateLinkLineSelection();
            layer->doContextMenusForEvent(P, QCursor::pos(), this);
        }
        return;
    }
    QMenu *menu = topicContextMenu(N, L, this);
    if (!menu)
        return;
    // Happens for a boundary during mode 0: the image, text and shape sections are left out while
    // presenting, and "Select" is not offered for boundaries. The menu is a child of the canvas
    // and would stay until the canvas goes if it were not deleted here.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    popUpContextMenu(menu);
}

// --- The topic menu -----------------------------------------------------------------------------------

QMenu *VLSCanvasView::topicContextMenu(VLDTopicNode *N, const QPointF &layerPoint, QWidget *parent)
{
    // Builds the menu for one node without showing it. Null when the node has no visual or no
    // view; otherwise the caller gets a menu, possibly empty, that belongs to the given parent.
    VLVMapVisualController *controller = mapVisualController();
    VLVTopicNodeVisual *V = controller && N ? controller->getTopicVisualForTopicNode(N) : nullptr;
    const auto view = N ? N->view() : nullptr;
    if (!V || !view)
        return nullptr;
    const int mode = m_mouseDispatch->runningPresentationMode();
    const bool presenting = mode == 0 || mode == 1;
    // The content under the pointer is looked up in the topic's own coordinates, hence the
    // conversion from the layer point.
    const int c = V->contentTypeAtPoint(m_mouseDispatch->topicPointForLayerPoint(layerPoint, N));

    auto *M = new QMenu(parent);
    // The items name the node; the menu keeps it (and its map) alive while open.
    const std::shared_ptr<VLObject> hold = N->shared_from_this();
    const std::shared_ptr<VLObject> mapHold = m_map;
    // The slot does nothing; it exists for its captures. The connection owns the shared pointers
    // and releases them when the menu is destroyed.
    QObject::connect(M, &QObject::destroyed, M, [hold, mapHold] {});
    ContextMenuBuilder build(m_map.get());
    // Applies to routed items placed directly in the menu. The entries of the Select, Paste and
    // Topic Shape submenus pass true themselves and are validated even after the image section has
    // switched this off.
    bool automaticEnabling = true;
    QPointer<VLVTopicNodeVisual> visual(V);

    // Image section.
    const auto side = contextMenuImageSide(c);
    if (!presenting && side) {
        const int q = side->quadrant;
        // An image without a stored mode reads as 0, so "Scale To Fit" is checked.
        const int layoutMode = view->valueForKey(QString::fromLatin1(side->modeKey)).toInt();
        // The position in this array is both the tag and the layout mode handed to the visual, so
        // the order must not change.
        static const char *const modes[] = {"Scale To Fit", "Scale To Fill", "Stretch To Fill"};
        for (int tag = 0; tag < 3; ++tag) {
            build.direct(M, modes[tag], tag, layoutMode == tag, [visual, q, tag] {
                if (visual)
                    visual->setImageLayoutModeFromContextMenu(q, tag);
            });
        }
        // A missing value means fully opaque. It has to be told apart from a stored number,
        // because converting an invalid variant would give 0.
        const QVariant opacity = view->valueForKey(QString::fromLatin1(side->opacityKey));
        contextMenuOpacityItem(M, V, q, opacity.isValid() ? opacity.toDouble() : 1.0);
        M->addSeparator();
        build.direct(M, "Reset Image to Defaults", 3, false, [visual, q] {
            if (visual)
                visual->resetImageFromContextMenu(q);
        });
        build.direct(M, "Make Image Natural Size", 4, false, [visual, q] {
            if (visual)
                visual->makeImageNaturalSize(q);
        });
        const auto image = VLVTopicNodeVisual::imageInQuadrant(N, q);
        if (contextMenuLinkedLive(image)) {
            contextMenuAddLiveLinkItems(build, M, image.get());
            // Keeps the image alive for the represented objects of the two link items, even if the
            // topic drops it while the menu is open.
            QObject::connect(M, &QObject::destroyed, M, [image] {});
        }
        M->addSeparator();
        // From here on every item of the menu is enabled unless disabled above.
        automaticEnabling = false;
    }

    // Texture and text section.
    if (!presenting && !side) {
        const auto texture = view->textureImage();
        if (contextMenuLinkedLive(texture)) {
            QMenu *textureMenu = M->addMenu(VLLocalizedString("Texture Image"));
            contextMenuAddLiveLinkItems(build, textureMenu, texture.get());
            QObject::connect(M, &QObject::destroyed, M, [texture] {});
        }
        QMenu *position = M->addMenu(VLLocalizedString("Text Vertical Position"));
        position->menuAction()->setData(VLObject::variantFromObject(N));
        // The stored word for the middle position is "Center", although the item and its selector
        // say "Middle". A value other than these three leaves all the items unchecked.
        const QString current = view->topicTextVerticalPosition();
        build.routed(position, "Top", QStringLiteral("setTextVerticalPositionTop:"), true, N, 0,
                     current == QLatin1String("Top"));
        build.routed(position, "Middle", QStringLiteral("setTextVerticalPositionMiddle:"), true, N, 0,
                     current == QLatin1String("Center"));
        build.routed(position, "Bottom", QStringLiteral("setTextVerticalPositionBottom:"), true, N, 0,
                     current == QLatin1String("Bottom"));
        // Offered for any texture, linked or not, unlike the submenu above.
        if (texture) {
            build.direct(M, "Remove Texture Image", 0, false, [visual] {
                if (visual)
                    visual->removeTextureImageFromContextMenu();
            });
        }
    }

    if (!N->isBoundary() && !N->isLinkLine()) {
        // "Select", also during a slide show.
        QMenu *select = M->addMenu(VLLocalizedString("Select"));
        select->menuAction()->setData(VLObject::variantFromObject(N));
        build.routed(select, "This Topic Only", QStringLiteral("selectThisTopic:"), true, N);
        if (N->isDefaultTopicType())
            build.routed(select, "This Topic And Its Siblings", QStringLiteral("selectThisTopicAndSiblings:"), true, N);
        // A collapsed topic does not offer its children for selection, as they are not showing.
        const bool showsChildren = !N->children().isEmpty() && view->isExpanded();
        if (showsChildren)
            build.routed(select, "This Topic And Its Children", QStringLiteral("selectThisTopicAndChildren:"), true, N);
        // Needs at least one child that is an ordinary topic, is expanded and has children of its
        // own. With three children of which one shows two subtopics, both the Children and the
        // Descendants items appear; collapse that one child and only the Children item remains.
        const bool grandchildren =
            showsChildren && std::any_of(N->children().cbegin(), N->children().cend(), [](const NodePtr &child) {
                const auto childView = child->view();
                return child->isDefaultTopicType() && childView && childView->isExpanded() && child->hasChildren();
            });
        if (grandchildren)
            build.routed(select, "This Topic And Its Descendants", QStringLiteral("selectThisTopicAndDescendants:"),
                         true, N);

        if (!presenting)
            addTopicCommandItems(M, N, automaticEnabling);
    }

    // Shape section.
    if (N->isShape() && !presenting) {
        M->addSeparator();
        // One of two opposite items, depending on the current state, so no check mark is needed.
        if (view->ignoreShapeInLayout())
            build.routed(M, "Include this Shape in Layout", QStringLiteral("includeShapeInLayout:"), automaticEnabling,
                         N);
        else
            build.routed(M, "Ignore this Shape in Layout", QStringLiteral("ignoreShapeInLayout:"), automaticEnabling,
                         N);
        build.routed(M, "Bring to Front", QStringLiteral("bringShapeToFront:"), automaticEnabling, N);
        build.routed(M, "Send to Back", QStringLiteral("sendShapeToBack:"), automaticEnabling, N);
    }
    return M;
}

// Adds the editing commands: Paste, Topic Shape, formatting and Layout. The node must have a view,
// which topicContextMenu has checked; it calls this outside presentations and for nodes that are
// neither boundaries nor link lines.
void VLSCanvasView::addTopicCommandItems(QMenu *M, VLDTopicNode *N, bool automaticEnabling)
{
    const auto view = N->view();
    ContextMenuBuilder build(m_map.get());

    // Paste, by what the clipboard holds now.
    QMenu *paste = M->addMenu(VLLocalizedString("Paste"));
    paste->menuAction()->setData(VLObject::variantFromObject(N));
    build.routed(paste, "Paste", QStringLiteral("paste:"), true, N);
    const QMimeData *clipboard = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    // The plain and the formatted group are independent. A clipboard holding both text and HTML
    // gives seven entries: Paste, three plain and three formatted ones.
    if (clipboard && clipboard->hasText()) {
        paste->addSeparator();
        build.routed(paste, "Text as Topic Title", QStringLiteral("pastePlainTextAsContents:"), true, N);
        build.routed(paste, "Text as Subtopics", QStringLiteral("pastePlainTextAsSubtopics:"), true, N);
        build.routed(paste, "Text as Callouts", QStringLiteral("pastePlainTextAsCallouts:"), true, N);
    }
    // Rich text goes by two MIME types, and applications differ in which one they offer, so both
    // are tested.
    if (clipboard
        && (clipboard->hasHtml() || clipboard->hasFormat(QStringLiteral("text/rtf"))
            || clipboard->hasFormat(QStringLiteral("application/rtf")))) {
        paste->addSeparator();
        build.routed(paste, "Formatted Text as Topic Title", QStringLiteral("pasteRichTextAsContents:"), true, N);
        build.routed(paste, "Formatted Text as Subtopics", QStringLiteral("pasteRichTextAsSubtopics:"), true, N);
        build.routed(paste, "Formatted Text as Callouts", QStringLiteral("pasteRichTextAsCallouts:"), true, N);
    }

    // Topic shape: "Default" when the topic has no shape of its own.
    QMenu *shape = M->addMenu(VLLocalizedString("Topic Shape"));
    shape->menuAction()->setData(VLObject::variantFromObject(N));
    const auto ownShape = view->shapeStyle();
    // A style record can exist without a shape type, for example when it only holds other values;
    // such a topic still counts as having the default shape.
    const bool ownShapeType = ownShape && !ownShape->shapeType().isEmpty();
    build.routed(shape, "Default", QStringLiteral("changeTopicShape:"), true, N, 0, !ownShapeType);
    shape->addSeparator();
    struct Shape
    {
        const char *title;
        int tag;
    };
    // Listed in menu order, which is not the order of the tags. The tags are compared with the
    // view's shapeType() below, so they have to keep matching its numbers.
    static constexpr Shape shapes[] = {{"Rectangle", 1},
                                       {"Rounded Rectangle", 8},
                                       {"Chamfered Rectangle", 9},
                                       {"Oval", 4},
                                       {"Parallelogram Left", 6},
                                       {"Parallelogram Right", 7},
                                       {"Arrow Left", 10},
                                       {"Arrow Right", 11},
                                       {"Line", 2},
                                       {"Cloud", 5},
                                       {"Custom", 12}};
    // Counts only together with an own shape type: with one and the number 4, "Oval" is checked;
    // without one, "Default" is the single checked item whatever number comes back.
    const int shapeType = view->shapeType();
    for (const Shape &each : shapes)
        build.routed(shape, each.title, QStringLiteral("changeTopicShape:"), true, N, each.tag,
                     ownShapeType && shapeType == each.tag);

    if (N->isDefaultTopicType() || N->isCallout() || N->isFloatingTopic())
        build.routed(M, "Create Mind Map from Topic", QStringLiteral("createMindMapFromTopic:"), automaticEnabling, N);
    build.routed(M, "Reset Formatting", QStringLiteral("resetTopicFormatting:"), automaticEnabling, N);

    // Layout, with automatic enabling off.
    const bool ownLayout = hasOwnLayoutStyle(N);
    // Children as the window's arranging counts them: topics.
    const bool hasChildren = N->hasChildren();
    // The value is a variant; one that was never set reads as false.
    const bool moved = view->hasBeenMoved().toBool();
    // The submenu is made only when at least one of its items will be, so it never opens empty.
    if (ownLayout || hasChildren || moved) {
        QMenu *layout = M->addMenu(VLLocalizedString("Layout"));
        if (hasChildren)
            build.routed(layout, "Arrange Subtopics", QStringLiteral("arrangeSubTopics:"), false, N);
        if (moved)
            build.routed(layout, "Reset Topic Location", QStringLiteral("resetTopicLocation:"), false, N);
        // Separates the revert item from those above it; when it is the sole entry there is
        // nothing to separate.
        if (ownLayout && !layout->isEmpty())
            layout->addSeparator();
        if (ownLayout) {
            QPointer<VLSCanvasView> canvas(this);
            // Carried out by this canvas and not by the command chain, so configure() is bypassed
            // and the name and node are set by hand. The node is required: revertToDefaultLayout
            // reads it back from the action.
            QAction *revert = build.direct(layout, "Revert To Default Layout Style", 0, false, {});
            revert->setObjectName(QStringLiteral("revertToDefaultLayout:"));
            revert->setData(VLObject::variantFromObject(N));
            QObject::connect(revert, &QAction::triggered, revert, [canvas, revert] {
                if (canvas)
                    canvas->revertToDefaultLayout(revert);
            });
        }
    }
}

// True when at least one of four layout values is set; a style record with none of them counts as
// no style. These are the same four that revertToDefaultLayout clears, so a value added to one
// function belongs in the other too, or the item would remain after a revert.
bool VLSCanvasView::hasOwnLayoutStyle(VLDTopicNode *node)
{
    const auto view = node ? node->view() : nullptr;
    const auto style = view ? view->childrenLayoutStyle() : nullptr;
    return style
           && (style->layoutAngle().isValid() || !style->layoutMode().isEmpty() || style->repelDistance().isValid()
               || style->childrenOffset().isValid());
}

void VLSCanvasView::revertToDefaultLayout(QAction *sender)
{
    auto *node = sender ? qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(sender->data())) : nullptr;
    // The topic may have been removed from the map between building the menu and choosing the
    // item; the menu keeps the node alive, but not in the map.
    if (!isTopicNodeInMap(node))
        return;
    const auto view = node->view();
    const auto style = view ? view->childrenLayoutStyle() : nullptr;
    if (!style)
        return;
    // Each value through its own undoable setter, in this order.
    style->setLayoutAngle(QVariant());
    // An empty mode, like an invalid variant for the other three, stands for "not set" in
    // hasOwnLayoutStyle.
    style->setLayoutMode(QString());
    style->setRepelDistance(QVariant());
    style->setChildrenOffset(QVariant());
}
