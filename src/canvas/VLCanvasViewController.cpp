/*
 * Builds and tears down the widgets around one map canvas and passes map, editing, layout and view
 * commands on to them. loadView must run before a map reaches the canvas; from then on
 * setRepresentedObject hands each map over. Most methods look up the canvas's visual controller
 * anew and do nothing when it is absent, because the widgets are held weakly and may die with
 * their window first. Ending an edit, by direct call or by notification, runs through one method.
 * The menu commands share a target lookup and write to the target node's view object, not to the
 * visuals.
 */
#include "canvas/VLCanvasViewController.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLColorPanel.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLTextEditingSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QPalette>
#include <QRegularExpression>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

VL_LOGGER(VLCanvasViewController)

namespace {

// The zoom field reads what is typed as a percentage; text that is no
// number reads as 0, which the canvas raises to its smallest scale.
class VLZoomTextField : public QDoubleSpinBox
{
public:
    explicit VLZoomTextField(QWidget *parent) : QDoubleSpinBox(parent) {}

    // Accepts everything, so the spin box blocks no keystroke; the text is interpreted only in
    // valueFromText.
    QValidator::State validate(QString &, int &) const override { return QValidator::Acceptable; }
    double valueFromText(const QString &text) const override
    {
        // Takes the number at the start and ignores what follows, so the "%" suffix or a stray
        // unit does no harm: " 62,5 %" captures "62,5", and ".5" is accepted as well.
        static const QRegularExpression leadingNumber(QStringLiteral("^\\s*([+-]?(\\d+([.,]\\d*)?|[.,]\\d+))"));
        const QRegularExpressionMatch match = leadingNumber.match(text);
        if (!match.hasMatch())
            return 0;
        QString number = match.captured(1);
        number.replace(QLatin1Char(','), QLatin1Char('.'));
        return number.toDouble();
    }
};

} // namespace

VLCanvasViewController::VLCanvasViewController() = default;

VLCanvasViewController::~VLCanvasViewController()
{
    // The canvas pointer is null when the window has already deleted the widgets; then there is
    // nothing left to detach.
    if (m_vlViewIsLoaded && m_canvas) {
        // Comes first, so that the canvas no longer refers to this controller while the steps
        // below take the visuals apart.
        m_canvas->setMapViewController(nullptr);
        // The callback may be unset, hence the test before the call. When the application is
        // quitting, the teardown of editors, visuals and canvas is skipped.
        const auto terminating = VLDocumentServices::shared().applicationIsTerminating;
        if (!(terminating && terminating())) {
            if (VLVMapVisualController *controller = m_canvas->mapVisualController()) {
                // Goes through all visuals, not just the selected ones as finishEditingVisual
                // does, so an editor on an unselected topic is detached too.
                for (VLVTopicNodeVisual *visual : controller->allVisuals()) {
                    if (QWidget *editor = visual->editingView()) {
                        // Posted while the editor is still attached, so that observers can still
                        // use the widget they are handed.
                        VLNotificationCenter::defaultCenter().postNotificationName(
                            NSTextViewDidChangeSelectionNotification, editor);
                        visual->setEditingView(nullptr);
                    }
                }
                controller->prepareForRemoval();
            }
            m_canvas->prepareForRemoval();
        }
    }
    // Runs even if the view was never loaded. An observer left registered would be called on a
    // destroyed object at the next post.
    VLNotificationCenter::defaultCenter().removeObserver(this);
    // Released only after the teardown above, so this reference keeps the map alive while its
    // visuals are being let go.
    m_representedObject.reset();
    // A view never placed in a window is ours to delete.
    if (m_view && !m_view->parent())
        delete m_view.data();
}

// The name is ignored and no widget is made here; the caller still has to call loadView. The
// layout flag is fixed at this point and goes along with each later setMap.
std::shared_ptr<VLCanvasViewController> VLCanvasViewController::initWithNibName(const QString &, bool immediateLayout)
{
    auto controller = std::make_shared<VLCanvasViewController>();
    controller->m_immediateLayout = immediateLayout;
    return controller;
}

void VLCanvasViewController::loadView()
{
    // A second call would build a second set of widgets and register the observers again.
    if (m_vlViewIsLoaded)
        return;
    auto *container = new QWidget();
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_canvas = new VLSCanvasView(container);
    layout->addWidget(m_canvas, 1);
    m_placard = new QWidget(container);
    auto *placardLayout = new QHBoxLayout(m_placard);
    placardLayout->setContentsMargins(2, 0, 2, 0);
    m_zoomPopupButton = new QComboBox(m_placard);
    // Each item's data is its tag: a zoom level in percent, or a fit.
    for (const int percent : {25, 50, 75, 100, 125, 150, 200, 300, 400, 500})
        m_zoomPopupButton->addItem(QStringLiteral("%1%").arg(percent), percent);
    m_zoomPopupButton->insertSeparator(m_zoomPopupButton->count());
    m_zoomPopupButton->addItem(VLLocalizedString("Zoom to Fit Map"), int(ZoomToFitMapTag));
    m_zoomPopupButton->addItem(VLLocalizedString("Zoom to Fit Selection"), int(ZoomToFitSelectionTag));
    m_zoomPopupButton->insertSeparator(m_zoomPopupButton->count());
    m_zoomPopupButton->addItem(VLLocalizedString("Other..."), int(ZoomTypeValueTag));
    // Chosen by tag, not by position: 100 sits at index 3 now, and changing the list of levels
    // would move it.
    m_zoomPopupButton->setCurrentIndex(m_zoomPopupButton->findData(100));
    // Keeps a click on the pop-up from taking the keyboard focus away from the canvas.
    m_zoomPopupButton->setFocusPolicy(Qt::NoFocus);
    // A scale between the levels is the pop-up's placeholder title: shown
    // like any title, not greyed as a hint would be.
    QPalette titles = m_zoomPopupButton->palette();
    titles.setColor(QPalette::PlaceholderText, titles.color(QPalette::ButtonText));
    m_zoomPopupButton->setPalette(titles);
    m_zoomTextField = new VLZoomTextField(m_placard);
    m_zoomTextField->setDecimals(0);
    // Up to the scale a running presentation allows; the canvas clamps.
    m_zoomTextField->setRange(1, 10000);
    m_zoomTextField->setSuffix(QStringLiteral("%"));
    m_zoomTextField->setValue(100);
    // The value counts when typing ends (Return, leaving the field) or an
    // arrow steps it, not at every key.
    m_zoomTextField->setKeyboardTracking(false);
    placardLayout->addWidget(m_zoomPopupButton);
    placardLayout->addWidget(m_zoomTextField);
    // Shown in the pop-up's place while the user types a scale; the placard
    // keeps the height that holds either.
    m_placard->setMinimumHeight(m_placard->sizeHint().height());
    m_zoomTextField->hide();
    placardLayout->addStretch(1);
    layout->addWidget(m_placard);
    m_view = container;

    m_canvas->setMapViewController(this);
    // A large map shows its window at once and binds from the event loop.
    m_canvas->setBindsLargeMapsInSlices(true);
    auto &center = VLNotificationCenter::defaultCenter();
    // Both notifications end the edit; they differ only in whether the canvas then takes the
    // focus. The destructor removes both.
    center.addObserver(this, &VLCanvasViewController::finishEditingVisualNotification,
                       VLPersistentDocument::FinishEditingVisualNotification);
    center.addObserver(this, &VLCanvasViewController::finishEditingVisualWithoutSettingFirstResponderNotification,
                       VLFinishEditingVisualWithoutSettingFirstResponder);
    // Set last: setRepresentedObject and the destructor touch the canvas only once this is true.
    m_vlViewIsLoaded = true;
}

QWidget *VLCanvasViewController::view() const
{
    return m_view.data();
}

VLSCanvasView *VLCanvasViewController::mapView() const
{
    return m_canvas.data();
}

QWidget *VLCanvasViewController::placard() const
{
    return m_placard.data();
}

QComboBox *VLCanvasViewController::zoomPopupButton() const
{
    return m_zoomPopupButton.data();
}

QDoubleSpinBox *VLCanvasViewController::zoomTextField() const
{
    return m_zoomTextField.data();
}

void VLCanvasViewController::setRepresentedObject(const std::shared_ptr<VLDMap> &map)
{
    // Stored before the canvas is told, so map() already returns the new map while setMap runs.
    // The same map set twice is bound twice, as nothing compares it with the old one.
    m_representedObject = map;
    // Before the view is loaded the map only waits here.
    if (m_vlViewIsLoaded && m_canvas)
        m_canvas->setMap(map, m_immediateLayout);
}

QString VLCanvasViewController::description() const
{
    VLDMap *shown = map();
    const QString mapText = shown ? shown->vlObjectId() : QStringLiteral("(null)");
    const QString rootText =
        shown && shown->rootTopicNode() ? shown->rootTopicNode()->vlObjectId() : QStringLiteral("(null)");
    // The two ids go in through one arg call, which replaces both places in a single pass; a "%4"
    // inside the map's id would therefore stay as it is.
    return QStringLiteral("<%1: %2> Map: %3 (root %4)")
        .arg(QString::fromLatin1(metaObject()->className()))
        .arg(quintptr(this), 0, 16)
        .arg(mapText, rootText);
}

// Searches the selected visuals only and returns the first with an editor; an editor on an
// unselected topic is not found.
VLVTopicNodeVisual *VLCanvasViewController::editingVisual() const
{
    VLVMapVisualController *controller = m_canvas ? m_canvas->mapVisualController() : nullptr;
    if (!controller)
        return nullptr;
    for (VLVTopicNodeVisual *visual : controller->selectedVisuals()) {
        if (visual->editingView())
            return visual;
    }
    return nullptr;
}

void VLCanvasViewController::finishEditingVisualNotification(const VLNotification &notification)
{
    // A notification without an object concerns every controller; one with an object concerns only
    // the controller showing that map. With no map set, map() is null and matches no named object.
    if (notification.object() && notification.object() != static_cast<QObject *>(map()))
        return;
    finishEditingVisual();
}

void VLCanvasViewController::finishEditingVisualWithoutSettingFirstResponderNotification(
    const VLNotification &notification)
{
    if (notification.object() && notification.object() != static_cast<QObject *>(map()))
        return;
    finishEditingVisualSettingFirstResponder(false);
}

void VLCanvasViewController::finishEditingVisual()
{
    finishEditingVisualSettingFirstResponder(true);
}

// Ends the edit on every selected visual that has an editor. Overlay windows are removed and the
// focus is set even if none was being edited.
void VLCanvasViewController::finishEditingVisualSettingFirstResponder(bool setFirstResponder)
{
    // The controller's own flag outranks the argument, so not even finishEditingVisual moves the
    // focus while it is set.
    if (m_disableSettingFirstResponder)
        setFirstResponder = false;
    VLVMapVisualController *controller = m_canvas ? m_canvas->mapVisualController() : nullptr;
    if (controller) {
        for (VLVTopicNodeVisual *visual : controller->selectedVisuals()) {
            QWidget *editor = visual->editingView();
            if (!editor)
                continue;
            if (auto *text = qobject_cast<QTextEdit *>(editor)) {
                // Moving the cursor to 0 without an anchor also clears the selection, so observers
                // of the notification below find nothing selected. Editors of other widget types
                // skip this step.
                QTextCursor cursor = text->textCursor();
                cursor.setPosition(0);
                text->setTextCursor(cursor);
            }
            VLColorWell::deactivateAllColorWells();
            VLNotificationCenter::defaultCenter().postNotificationName(NSTextViewDidChangeSelectionNotification,
                                                                       editor);
            // Detached last, since the steps above still need the editor.
            visual->setEditingView(nullptr);
        }
    }
    if (m_canvas)
        m_canvas->removeOverlayWindowsActivatingWindow(false);
    // Focus moves only after the editors and overlays are gone.
    if (setFirstResponder && m_canvas)
        m_canvas->setFocus(Qt::OtherFocusReason);
}

void VLCanvasViewController::layoutSynchronously()
{
    if (VLVMapVisualController *controller = m_canvas ? m_canvas->mapVisualController() : nullptr)
        controller->layoutSynchronously();
}

void VLCanvasViewController::layoutSynchronouslyForcingImmediateProcessing()
{
    if (VLVMapVisualController *controller = m_canvas ? m_canvas->mapVisualController() : nullptr)
        controller->layoutSynchronouslyForcingImmediateProcessing();
}

VLVTopicNodeVisual *VLCanvasViewController::visualForTopicNode(VLDTopicNode *node) const
{
    VLVMapVisualController *controller = m_canvas ? m_canvas->mapVisualController() : nullptr;
    return controller ? controller->getTopicVisualForTopicNode(node) : nullptr;
}

// Keeps the order of the nodes but drops those without a visual: three nodes, the second without
// one, give two entries. Don't pair the results with the input by index.
QList<VLVTopicNodeVisual *> VLCanvasViewController::visualsForTopicNodes(const QList<VLDTopicNode *> &nodes) const
{
    QList<VLVTopicNodeVisual *> result;
    for (VLDTopicNode *node : nodes) {
        if (VLVTopicNodeVisual *visual = visualForTopicNode(node))
            result.append(visual);
    }
    return result;
}

VLDTopicNode *VLCanvasViewController::targetNodeForSender(QAction *sender) const
{
    if (sender) {
        // The cast gives null for empty data or another kind of object, and the search then falls
        // through to the selection.
        if (auto *node = qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(sender->data())))
            return node;
    }
    VLDMap *shown = map();
    if (!shown || shown->selectedTopicNodes().isEmpty())
        return nullptr;
    return shown->selectedTopicNodes().last();
}

namespace {
void setTextPosition(VLDTopicNode *node, const QString &position)
{
    if (node && node->view())
        node->view()->setTopicTextVerticalPosition(position);
}
// Applies the change only if the node exists and has a view object, so a command without a target
// does nothing.
void setViewValue(VLDTopicNode *node, const std::function<void(VLDTopicMapView &)> &change)
{
    if (node && node->view())
        change(*node->view());
}
} // namespace

void VLCanvasViewController::setTextVerticalPositionTop(QAction *sender)
{
    setTextPosition(targetNodeForSender(sender), QStringLiteral("Top"));
}

void VLCanvasViewController::setTextVerticalPositionMiddle(QAction *sender)
{
    // The stored word is "Center", although the command says middle.
    setTextPosition(targetNodeForSender(sender), QStringLiteral("Center"));
}

void VLCanvasViewController::setTextVerticalPositionBottom(QAction *sender)
{
    setTextPosition(targetNodeForSender(sender), QStringLiteral("Bottom"));
}

void VLCanvasViewController::includeShapeInLayout(QAction *sender)
{
    setViewValue(targetNodeForSender(sender), [](VLDTopicMapView &view) { view.setIgnoreShapeInLayout(false); });
}

void VLCanvasViewController::ignoreShapeInLayout(QAction *sender)
{
    setViewValue(targetNodeForSender(sender), [](VLDTopicMapView &view) { view.setIgnoreShapeInLayout(true); });
}

void VLCanvasViewController::bringShapeToFront(QAction *sender)
{
    // A fixed level, not one above the current highest: two shapes brought to front both end at
    // 100, and repeating the command changes nothing.
    setViewValue(targetNodeForSender(sender), [](VLDTopicMapView &view) { view.setZIndex(100); });
}

void VLCanvasViewController::sendShapeToBack(QAction *sender)
{
    setViewValue(targetNodeForSender(sender), [](VLDTopicMapView &view) { view.setZIndex(-100); });
}

// Writes to the map, not to this controller, so another controller showing the same map can
// restore the values.
void VLCanvasViewController::saveScrollAndZoomInfo()
{
    VLDMap *shown = map();
    if (!shown || !m_canvas)
        return;
    shown->setSavedScaleFactor(float(m_canvas->viewScale()));
    shown->setSavedVisibleRect(m_canvas->visibleRect());
}

void VLCanvasViewController::restoreScrollAndZoomInfo()
{
    // Without a saved scale nothing is restored, not even the scroll position.
    VLDMap *shown = map();
    if (!shown || !m_canvas || !shown->savedScaleFactor())
        return;
    // Cleared before the zoom, so that no intent set earlier is still on a link line when the
    // scale changes.
    for (const auto &linkLine : shown->linkLines())
        linkLine->setAnimationIntent(nullptr);
    // At once: an animated zoom would end at the centre it started from and
    // undo the scroll below.
    m_canvas->zoomViewToAbsoluteScale(*shown->savedScaleFactor(), false);
    // Only the middle of the saved rectangle counts, so a canvas of another size still centres on
    // the same spot: origin (100, 50) and size 400 x 300 give (300, 200).
    m_canvas->scrollPointToCentre(shown->savedVisibleRect().center());
}
