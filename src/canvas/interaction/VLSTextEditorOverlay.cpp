/*
 * Edits a topic's title in place on the canvas. The rich text editor sits in a proxy inside a
 * private scene, and a view of that scene, which lets the mouse through, is laid over the canvas's
 * viewport. beginEditingVisual checks the topic and creates the overlay; initializationComplete
 * then shows the view and starts observing. From there the event filter passes the canvas's focus,
 * tab and pointer events to the editor, while layout, scroll and zoom changes all lead to
 * placeEditorView. Ending goes through stopObserving, which commits pending composition before it
 * detaches and destroys the editor.
 */
#include "canvas/interaction/VLSTextEditorOverlay.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLKVONotificationCenter.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLColorPanel.h"
#include "platform/VLFontManager.h"
#include "platform/VLKeyValueChange.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLTextVisualEditorView.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVRichTextModel.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

VL_LOGGER(VLSTextEditorOverlay)

const QString RepositionTextViewNotification = QStringLiteral("RepositionTextViewNotification");

namespace {

const char *const kReportThisError =
    "Please report this error using the 'send defect report' menu option - please give any information you can "
    "give about what you were doing prior to receiving this message.";

// The editors of every canvas, for the text editors' "finish editing" hook.
QList<QPointer<VLSTextEditorOverlay>> &liveTextEditorOverlays()
{
    // A function-local static is built on first use, so it does not depend on the order in which
    // statics of different files are initialised. The entries turn null when an overlay dies,
    // which is why readers test each one.
    static QList<QPointer<VLSTextEditorOverlay>> overlays;
    return overlays;
}

// The class name is appended after translation, so it appears in the alert exactly as logged.
void showIncorrectModelClassAlert(const QString &className)
{
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = VLLocalizedString("Incorrect Model Class");
    alert.informativeText = VLLocalizedString(kReportThisError) + QStringLiteral("\n\nClass: ") + className;
    alert.buttonTitles = {VLLocalizedString("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

// Gives null when the visual, its view model or a shape of the expected class is missing, so
// callers need a single check. The pointer is borrowed and does not keep the shape alive.
VLMTopicShapeModelBase *shapeModelOfEditedVisual(VLVTopicNodeVisual *visual)
{
    VLMTopicNodeViewModel *viewModel = visual ? visual->topicNodeViewModel() : nullptr;
    return viewModel ? dynamic_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get()) : nullptr;
}

// The editors' view of the edited topic.
class VLEditedTitleOwner : public VLTextOwnerVisual
{
public:
    // Holds the topic weakly, so an open editor does not prolong the life of a deleted topic.
    // topicNode() gives null from then on.
    explicit VLEditedTitleOwner(std::weak_ptr<VLDTopicNode> node) : m_node(std::move(node)) {}
    std::shared_ptr<VLDTopicNode> topicNode() const override { return m_node.lock(); }

private:
    std::weak_ptr<VLDTopicNode> m_node;
};

// Goes through weak_from_this because the callers have a plain pointer: building a shared_ptr from
// that directly would start a second reference count and delete the node twice. Gives null for a
// node that no shared_ptr owns.
std::shared_ptr<VLDTopicNode> sharedNode(VLDTopicNode *node)
{
    return node ? std::dynamic_pointer_cast<VLDTopicNode>(node->weak_from_this().lock()) : nullptr;
}

} // namespace

// --- Opening ---------------------------------------------------------------------------------------

VLSTextEditorOverlay *VLSTextEditorOverlay::create(VLSCanvasView *canvas, VLVTopicNodeVisual *visual,
                                                   VLVPartsPlaceholder *part)
{
    // The constructor hands the storage to the editor without a check, so a part of another class
    // or without a storage is turned away here. That case, a null part included, is logged, shown
    // to the user and answered with null.
    auto *text = qobject_cast<VLVRichTextModel *>(part);
    if (!text || !text->textStorage()) {
        const QString className = part ? QString::fromLatin1(part->metaObject()->className()) : QStringLiteral("nil");
        VLLogError(QStringLiteral("This model is of the wrong class! %1").arg(className));
        if (part)
            part->logStackTraceToLogAtLevel(40);
        showIncorrectModelClassAlert(className);
        return nullptr;
    }
    return new VLSTextEditorOverlay(canvas, visual, text);
}

// Builds everything but leaves the view hidden and the canvas unobserved until
// initializationComplete. The visual is dereferenced in the initialiser list, so it must not be
// null.
VLSTextEditorOverlay::VLSTextEditorOverlay(VLSCanvasView *canvas, VLVTopicNodeVisual *visual, VLVRichTextModel *part)
    : VLSCanvasOverlay(canvas), m_visual(visual), m_textModel(part), m_node(sharedNode(visual->topicNode()))
{
    // The editor works on the part's own storage rather than on a copy, so no step at the end of
    // editing has to copy the text back.
    auto *editor = new VLTextVisualEditorView(part->textStorage());
    m_editor = editor;
    editor->setFrameStyle(QFrame::NoFrame);
    // No scroll bars are needed: resizeTextView grows the editor with its text.
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With this off, the QTextDocument keeps no undo stack of its own.
    editor->setUndoRedoEnabled(false);
    editor->setAcceptRichText(true);
    // The widget, its viewport and the palette's Base would each paint behind the text. All three
    // are cleared so that the topic's fill on the canvas shows through.
    editor->setAttribute(Qt::WA_TranslucentBackground);
    editor->viewport()->setAutoFillBackground(false);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(palette);
    // resizeTextView reads this margin back and adds it on both sides when it works out the used
    // width.
    editor->document()->setDocumentMargin(VLVRichTextModel::LineFragmentPadding);
    // placeEditor may ask for as little as 1 by 1. Without an explicit minimum the proxy would
    // hold to the text widget's minimum size hint, which is larger than a short title.
    editor->setMinimumSize(1, 1);
    editor->setMaximumSize(100000, 100000);
    // Kept in a member so that the owner lives as long as the overlay, whatever kind of reference
    // the editor holds.
    m_owner = std::make_shared<VLEditedTitleOwner>(m_node);
    editor->setOwnerVisual(m_owner);
    // The first key typed replaces the whole title; a click that opened the editor replaces this
    // selection afterwards through placeSelectionAtViewportPoint.
    editor->selectAll();
    // Lets eventFilter see the input method events on the editor itself, from which it tracks the
    // composition.
    editor->installEventFilter(this);
    // Comes after the transparent palette is set, because it reads that palette, changes the
    // highlight and writes the whole palette back.
    applySelectionColor();
    // The panels format the editor's selection; what the editor does not
    // take goes on to the canvas.
    VLPanelResponder::setResponderForWidget(editor, this, this);
    VLPanelResponder::setNextResponder(editor, canvas);
    connect(editor, &QTextEdit::cursorPositionChanged, this, &VLSTextEditorOverlay::showSelectionFontInFontPanel);

    // The scene is the overlay's child, but the view below is a child of the canvas's viewport, so
    // the destructor deletes the view itself.
    m_editorScene = new QGraphicsScene(this);
    // The scene holds a single item that moves often, so an index would cost upkeep and save no
    // search time.
    m_editorScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    // A proxy accepts only a widget without a parent, which is why the editor was created without
    // one.
    m_proxy = new QGraphicsProxyWidget();
    m_proxy->setWidget(editor);
    // QGraphicsScene::setFocusItem ignores items without this flag, and the keyboard would not
    // reach the editor.
    m_proxy->setFlag(QGraphicsItem::ItemIsFocusable);
    m_editorScene->addItem(m_proxy);
    // Drawn only: clicks and the wheel go through to the canvas, which keeps
    // the keyboard focus.
    auto *view = new QGraphicsView(m_editorScene, canvas->viewport());
    m_editorView = view;
    view->setFrameStyle(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFocusPolicy(Qt::NoFocus);
    view->viewport()->setFocusPolicy(Qt::NoFocus);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
    view->setBackgroundBrush(Qt::NoBrush);
    // Taken from the canvas so that the text looks the same while it is edited as when the canvas
    // draws it.
    view->setRenderHints(canvas->renderHints());
    view->setOptimizationFlags(canvas->optimizationFlags());
    // placeEditorView sets the scroll position itself. An anchor would shift the view on its own
    // at each change of zoom or size.
    view->setTransformationAnchor(QGraphicsView::NoAnchor);
    view->setResizeAnchor(QGraphicsView::NoAnchor);
    view->hide();
    part->setTextView(editor);
    // Gives the proxy a first geometry. placeEditor leaves the canvas's scroll position alone
    // while the overlay is not initialised.
    resizeTextView();
}

// May run after editing has ended or without it having begun, so each step here must do no harm
// when repeated.
VLSTextEditorOverlay::~VLSTextEditorOverlay()
{
    stopObserving();
    // stopObserving returns early when the overlay is not observing, so the branch mark and the
    // list entry are cleared here as well.
    setAnimationIntentsOfSubtree(false);
    liveTextEditorOverlays().removeAll(this);
    // The view may already have gone with the canvas's viewport; the guarded pointer is null then
    // and delete does nothing.
    delete m_editorView.data();
}

void VLSTextEditorOverlay::initializationComplete()
{
    VLSCanvasOverlay::initializationComplete();
    // Drops entries that have become null before this overlay is added.
    liveTextEditorOverlays().removeAll(nullptr);
    liveTextEditorOverlays().append(this);
    startObserving();
    if (m_editorView) {
        // Placed before it is shown, so that it does not appear at its default position first.
        placeEditorView();
        m_editorView->show();
    }
    if (VLSCanvasView *canvas = mapView()) {
        // The order matters. startObserving has already installed the filter that passes the
        // canvas's focus on to the private scene, so the canvas takes the focus first, then the
        // proxy becomes that scene's focus item, and last the editor gets it inside the proxy.
        canvas->setFocus(Qt::OtherFocusReason);
        m_editorScene->setFocusItem(m_proxy, Qt::OtherFocusReason);
    }
    if (m_editor)
        m_editor->setFocus(Qt::OtherFocusReason);
}

void VLSTextEditorOverlay::startObserving()
{
    // A second pass would register each observer and connection twice, and every change would then
    // be handled twice.
    if (m_observing)
        return;
    m_observing = true;
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    // The editor works on this part's storage, so it must not outlast the part's text.
    center.addObserver(this, VLRichTextDisappearingNotification, m_textModel.data(),
                       [this](const VLNotification &) { endEditing(); });
    center.addObserver(this, RepositionTextViewNotification, m_visual.data(),
                       [this](const VLNotification &) { repositionTextView(); });
    if (VLSCanvasView *canvas = mapView()) {
        center.addObserver(this, VLViewModelLayoutChanged, canvas->map(),
                           [this](const VLNotification &) { resizeTextView(); });
    }
    if (m_textModel) {
        // Both are events without a value behind them: asking for old or new
        // values would look up keys the part does not have.
        m_textModel->addObserver(
            this, VLPartSizeChangedEvent,
            VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &) { resizeTextView(); }), 0);
        m_textModel->addObserver(
            this, VLPositionChanged,
            VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &) { repositionTextView(); }), 0);
    }
    // After each edit the text part measures the title again; the layout
    // then grows the topic and the part reports its new size.
    if (m_editor) {
        // The editor is resized at once from its own document, without waiting for a new layout.
        // The locked pointer keeps the topic alive while the notification is handled.
        connect(m_editor.data(), &QTextEdit::textChanged, this, [this] {
            auto node = m_node.lock();
            if (node)
                VLNotificationCenter::defaultCenter().postNotificationName(VLTextSizeNeedsRecalculationNotification,
                                                                           node.get());
            resizeTextView();
        });
    }
    // The topic's visual going away (its topic deleted, the map unbound)
    // ends editing; what was typed is in the topic already.
    if (m_visual)
        connect(m_visual.data(), &QObject::destroyed, this, &VLSTextEditorOverlay::endEditing);
    setAnimationIntentsOfSubtree(true);
    if (VLSCanvasView *canvas = mapView()) {
        // The editor's view follows the canvas's scrolls and zooms, and its
        // scene the canvas's keyboard focus.
        center.addObserver(this, VLViewScaleChangedNotification, canvas,
                           [this](const VLNotification &) { placeEditorView(); });
        // A changed range can move what is shown while the value stays the same, for example when
        // the scene begins to fit the viewport and is aligned inside it. Both signals are
        // therefore needed.
        for (QScrollBar *bar : {canvas->horizontalScrollBar(), canvas->verticalScrollBar()}) {
            connect(bar, &QScrollBar::valueChanged, this, &VLSTextEditorOverlay::placeEditorView);
            connect(bar, &QScrollBar::rangeChanged, this, &VLSTextEditorOverlay::placeEditorView);
        }
        // Keys and focus changes arrive at the canvas itself, whereas presses, moves, context
        // menus and resizes arrive at its viewport, so the filter goes on both.
        canvas->installEventFilter(this);
        canvas->viewport()->installEventFilter(this);
        VLPanelResponder::setKeyTargetOfView(canvas, m_editor);
        // The window coming back to the front (from a panel, another
        // application) gives the keyboard back to the editor.
        m_window = canvas->window();
        // m_window remembers which window got the filter, so stopObserving takes it off that one
        // even if the canvas has moved to another window by then.
        m_window->installEventFilter(this);
    }
}

void VLSTextEditorOverlay::bringEditorToFrontWhenIdle()
{
    // Waits for the next turn of the event loop, so that the activation or press being handled
    // finishes its own focus changes first. Editing may have ended in the meantime, so the
    // overlay, its observing state and the editor are all tested again.
    QPointer<VLSTextEditorOverlay> guarded = this;
    QTimer::singleShot(0, this, [guarded] {
        if (!guarded || !guarded->m_observing || !guarded->m_editor)
            return;
        VLSCanvasView *canvas = guarded->mapView();
        if (!canvas)
            return;
        canvas->setFocus(Qt::ActiveWindowFocusReason);
        guarded->m_editorScene->setFocusItem(guarded->m_proxy, Qt::ActiveWindowFocusReason);
        guarded->m_editor->setFocus(Qt::ActiveWindowFocusReason);
    });
}

// --- Placing the editor ---------------------------------------------------------------------------

QRectF VLSTextEditorOverlay::textRectOfVisual(VLVTopicNodeVisual *visual)
{
    // Gives the text's area in map coordinates: the part's frame moved by the topic's absolute
    // location, less the content margins. A frame at (10, 5) of 100 by 40, a topic at (200, 300)
    // and margins of 8 at the sides and 4 above and below give (218, 309) of 84 by 32. The
    // rectangle is null when something is missing or the margins use up the whole frame, and
    // callers then leave the editor where it is.
    VLMTopicShapeModelBase *shape = shapeModelOfEditedVisual(visual);
    VLVRichTextModel *text = shape ? shape->textPart() : nullptr;
    const auto layout = visual ? visual->latestLayoutData() : std::nullopt;
    if (!text || !layout)
        return {};
    const VLVThickness &margin = text->contentMargin();
    const QRectF frame = text->frame().translated(layout->absoluteLocation);
    return QRectF(frame.x() + margin.left(), frame.y() + margin.top(),
                  std::max(0.0, frame.width() - margin.left() - margin.right()),
                  std::max(0.0, frame.height() - margin.top() - margin.bottom()));
}

QString VLSTextEditorOverlay::verticalPosition() const
{
    // An empty result is normal: callers compare with "Center" and "Bottom" and treat everything
    // else as top.
    VLDTopicNode *node = m_visual ? m_visual->topicNode() : nullptr;
    auto view = node ? node->view() : nullptr;
    return view ? view->topicTextVerticalPosition() : QString();
}

bool VLSTextEditorOverlay::fixedWidth(double *width) const
{
    // Unset, null and anything that truncates to 0 all count as no fixed width, so 0.4 is treated
    // like 0. In that case *width is left untouched, and callers must look at the result first.
    VLDTopicNode *node = m_visual ? m_visual->topicNode() : nullptr;
    auto view = node ? node->view() : nullptr;
    const QVariant preferred = view ? view->preferredTextWidth() : QVariant();
    if (!preferred.isValid() || preferred.isNull() || int(preferred.toDouble()) == 0)
        return false;
    *width = double(float(preferred.toDouble()));
    return true;
}

void VLSTextEditorOverlay::resizeTextView()
{
    if (!m_textModel || !m_editor || !m_visual)
        return;
    const QRectF r = textRectOfVisual(m_visual);
    if (r.isNull())
        return;
    double width = 0;
    const bool fixed = fixedWidth(&width);
    // The editor wraps where the title wraps on the canvas.
    m_editor->setLineWrapMode(QTextEdit::FixedPixelWidth);
    // Rounded up because the editor takes whole pixels: 120.3 becomes 121. Rounding down could
    // wrap a line in the editor that still fits on the canvas.
    m_editor->setLineWrapColumnOrWidth(int(std::ceil(fixed ? width : m_textModel->layoutWidth())));
    // The used rectangle: as wide as the longest line (the wrap width at
    // most), as tall as the text.
    QTextDocument *document = m_editor->document();
    // Read after the wrap width is set, since the wrapping decides how tall the document is.
    QSizeF used = document->size();
    const double margins = 2 * document->documentMargin();
    // Without a fixed width, a document wrapped at 200 with an ideal width of 90 and margins of 10
    // gives min(200, 100) = 100, and a text area 80 wide then leaves the result at 100. A text
    // area 130 wide would win instead.
    used.setWidth(fixed ? width : std::max(r.width(), std::min(used.width(), document->idealWidth() + margins)));
    used.setHeight(std::max(r.height(), used.height()));
    QRectF u(QPointF(r.x(), r.y()), used);
    // The used height is at least the area's height, so a taller text spreads according to the
    // alignment. With the area at y 100, 40 high, and a text 60 high, "Center" starts at 90,
    // "Bottom" at 80 and the default at 100.
    const QString position = verticalPosition();
    if (position == QLatin1String("Center"))
        u.moveTop(r.y() + r.height() / 2 - u.height() / 2);
    else if (position == QLatin1String("Bottom"))
        u.moveTop(r.y() + r.height() - u.height());
    placeEditor(u);
}

// For changes of place without a change of text: the proxy keeps its size and only its position is
// worked out again, with the same alignment rule as resizeTextView.
void VLSTextEditorOverlay::repositionTextView()
{
    if (!m_textModel || !m_editor || !m_visual || !m_proxy)
        return;
    const QRectF r = textRectOfVisual(m_visual);
    if (r.isNull())
        return;
    // The proxy's geometry counts as the current one, because placeEditor sets the geometry there
    // and the editor follows.
    QRectF f(m_proxy->pos(), m_proxy->size());
    f.moveLeft(r.x());
    const QString position = verticalPosition();
    if (position == QLatin1String("Center"))
        f.moveTop(r.y() + r.height() / 2 - f.height() / 2);
    else if (position == QLatin1String("Bottom"))
        f.moveTop(r.y() + r.height() - f.height());
    else
        f.moveTop(r.y());
    placeEditor(f);
}

// The last step of both resizing and repositioning. The corner is rounded down and the size up,
// with at least 1 unit each way: (10.6, 20.2) of 50.3 by 18 becomes (10, 20) of 51 by 18.
void VLSTextEditorOverlay::placeEditor(const QRectF &rect)
{
    // Whole units of the map, which the zoom scales.
    const QRect aligned(QPoint(int(std::floor(rect.x())), int(std::floor(rect.y()))),
                        QSize(std::max(1, int(std::ceil(rect.width()))), std::max(1, int(std::ceil(rect.height())))));
    // The proxy places the editor; the editor's own geometry follows it.
    m_proxy->setGeometry(QRectF(aligned));
    m_editor->viewport()->update();
    // Keeps the edited text in sight as it grows. Before initialisation the canvas is not
    // scrolled, so merely building the overlay does not move the map.
    if (VLSCanvasView *canvas = mapView()) {
        if (isInitialized())
            canvas->ensureVisible(QRectF(aligned), 0, 0);
    }
    // Scrolling the canvas already brings the view along through the scroll bars' signals; this
    // call covers the case where nothing had to scroll.
    placeEditorView();
}

void VLSTextEditorOverlay::placeEditorView()
{
    VLSCanvasView *canvas = mapView();
    if (!canvas || !m_editorView || !m_proxy)
        return;
    // The canvas shows map point p at viewport point p·s − scroll, the
    // scroll in whole pixels; the view shows it at p·s − its own scroll, so
    // standing at `pixels` it scrolls by the canvas's scroll plus its place.
    const QTransform shown = canvas->viewportTransform();
    const QTransform scale = canvas->transform();
    // The horizontal scale stands for both directions. Written as !(s > 0), the test below also
    // turns away NaN, and s is a divisor further down.
    const double s = scale.m11();
    if (!(s > 0))
        return;
    // A pixel more on every side for the antialiased edges of the text.
    const QRect pixels = shown.mapRect(m_proxy->sceneBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    // With the canvas scrolled by 300 at zoom 2, map x 200 stands at viewport x 400 − 300 = 100.
    // An editor starting there has its view at 99 because of the extra pixel, and the scroll is
    // 300 + 99 = 399. The view then draws the point at 400 − 399 = 1, which is viewport x 100
    // again.
    const QPoint scroll(qRound(-shown.dx()) + pixels.left(), qRound(-shown.dy()) + pixels.top());
    if (m_editorView->geometry() != pixels)
        m_editorView->setGeometry(pixels);
    if (m_editorView->transform() != scale)
        m_editorView->setTransform(scale);
    // Scrolls range over the map and a viewport beyond it on every side.
    const QRectF area = canvas->sceneRect()
                            .united(m_proxy->sceneBoundingRect())
                            .adjusted(-canvas->viewport()->width() / s, -canvas->viewport()->height() / s,
                                      canvas->viewport()->width() / s, canvas->viewport()->height() / s);
    // Compared first, like the geometry and transform above, so that a call that changes nothing
    // does not set off more updates.
    if (m_editorView->sceneRect() != area)
        m_editorView->setSceneRect(area);
    // The scroll values come last. Geometry, transform and scene rectangle decide the ranges of
    // the scroll bars, and a value set before them would be clamped to the old range. Hidden
    // scroll bars still scroll the view.
    m_editorView->horizontalScrollBar()->setValue(scroll.x());
    m_editorView->verticalScrollBar()->setValue(scroll.y());
}

// Gives the range that belongs to a position at the current granularity: 0 is a caret, 1 a word, 2
// a paragraph. At granularity 1 a position without a word falls through to the empty range at the
// end.
VLRange VLSTextEditorOverlay::selectionUnitAt(int position) const
{
    if (!m_editor)
        return {};
    QTextDocument *document = m_editor->document();
    if (m_dragGranularity >= 2) {
        // The paragraph, without its separator.
        const QTextBlock block = document->findBlock(position);
        if (!block.isValid())
            return {position, 0};
        // QTextBlock::length counts the separator. A paragraph "Hello" starting at 10 has length 6
        // and gives {10, 5}; an empty paragraph gives length 0.
        return {block.position(), std::max(0, block.length() - 1)};
    }
    if (m_dragGranularity == 1) {
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.select(QTextCursor::WordUnderCursor);
        if (cursor.hasSelection())
            return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    }
    return {position, 0};
}

void VLSTextEditorOverlay::placeSelectionAtViewportPoint(const QPointF &viewportPoint, int clickCount)
{
    VLSCanvasView *canvas = mapView();
    if (!canvas || !m_editor || !m_proxy)
        return;
    const QPointF inEditor = m_proxy->mapFromScene(canvas->mapToScene(viewportPoint.toPoint()));
    const int position = m_editor->cursorForPosition(inEditor.toPoint()).position();
    // Must be set before selectionUnitAt, which reads it. More than three clicks count as three.
    m_dragGranularity = clickCount >= 3 ? 2 : clickCount == 2 ? 1 : 0;
    m_dragAnchor = selectionUnitAt(position);
    m_dragSelecting = true;
    // The anchor goes to the start of the unit and the caret to its end, so extending with the
    // keyboard continues to the right.
    QTextCursor cursor(m_editor->document());
    cursor.setPosition(m_dragAnchor.location);
    cursor.setPosition(m_dragAnchor.end(), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
}

void VLSTextEditorOverlay::extendSelectionToViewportPoint(const QPointF &viewportPoint)
{
    VLSCanvasView *canvas = mapView();
    if (!canvas || !m_editor || !m_proxy || !m_dragSelecting)
        return;
    const QPointF inEditor = m_proxy->mapFromScene(canvas->mapToScene(viewportPoint.toPoint()));
    const VLRange unit = selectionUnitAt(m_editor->cursorForPosition(inEditor.toPoint()).position());
    // The unit first selected stays selected; the selection grows to the
    // whole unit under the pointer, on whichever side of it that is.
    QTextCursor cursor(m_editor->document());
    // In "one two three", a double click on "two" anchors {4, 3}. Dragging to "three" selects 4 to
    // 13; dragging to "one" selects from 7 back to 0, with the caret at 0. The max in the other
    // branch keeps the first unit whole when the pointer's unit ends inside it.
    if (unit.location < m_dragAnchor.location) {
        cursor.setPosition(m_dragAnchor.end());
        cursor.setPosition(unit.location, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(m_dragAnchor.location);
        cursor.setPosition(std::max(unit.end(), m_dragAnchor.end()), QTextCursor::KeepAnchor);
    }
    m_editor->setTextCursor(cursor);
}

// --- Selection colour ----------------------------------------------------------------------------

double VLSTextEditorOverlay::perceivedBrightness(const QColor &color)
{
    // A colour given in another model, such as HSV, is converted first so that the components
    // below can be read.
    const QColor rgb = color.toRgb();
    const double r = rgb.redF();
    const double g = rgb.greenF();
    const double b = rgb.blueF();
    // The weights add up to 1, so the result runs from 0 for black to 1 for white. Pure green
    // gives about 0.83 and pure blue about 0.26, which shows how differently the channels count.
    return std::sqrt(0.241 * r * r + 0.691 * g * g + 0.068 * b * b);
}

QColor VLSTextEditorOverlay::keyboardFocusIndicatorColor()
{
    // The focus ring's blue, half transparent so that the text shows
    // through on any fill.
    return QColor::fromRgbF(0.23f, 0.6f, 0.99f, 0.5f);
}

// Replaces the system's selection colour when it would hardly stand out from the topic. Brightness
// 0.86 against a topic at 0.80 differs by 0.06, so the focus colour is used; against 0.70 the
// system colour stays. An invalid background also keeps the system colour.
QColor VLSTextEditorOverlay::selectionColorForBackground(const QColor &systemSelection, const QColor &topicBackground)
{
    if (topicBackground.isValid()
        && std::abs(perceivedBrightness(systemSelection) - perceivedBrightness(topicBackground)) < 0.1)
        return keyboardFocusIndicatorColor();
    return systemSelection;
}

void VLSTextEditorOverlay::applySelectionColor()
{
    if (!m_editor)
        return;
    VLMTopicNodeViewModel *viewModel = m_visual ? m_visual->topicNodeViewModel() : nullptr;
    const QColor background = viewModel ? viewModel->backgroundColor() : QColor();
    QPalette palette = m_editor->palette();
    // Read from the editor's own palette, so this has to run while the palette still holds the
    // system's highlight, as it does when the constructor calls it.
    const QColor system = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor chosen = selectionColorForBackground(system, background);
    if (chosen == system)
        return;
    // The inactive group is set as well, so that the selection keeps its colour while a panel's
    // window is in front.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Highlight, chosen);
    m_editor->setPalette(palette);
}

// --- Colour and font panels -----------------------------------------------------------------------

void VLSTextEditorOverlay::convertFontsInRange(VLTextStorage *storage, const VLRange &range,
                                               const std::function<QFont(const QFont &)> &convert)
{
    if (!storage || !convert)
        return;
    // The range is clipped to the storage. An empty range, a negative start or a start past the
    // end changes nothing.
    const int end = std::min(range.end(), storage->length());
    if (range.location < 0 || range.location >= end)
        return;
    // Run by run, so that only what the user changed in the panel changes
    // (a family chosen keeps each run's size).
    QList<QPair<VLRange, QFont>> converted;
    int index = range.location;
    while (index < end) {
        VLRange run;
        const QVariantMap attributes = storage->attributesAtIndex(index, &run);
        int runEnd = run.end();
        // Clips the run to the range and makes sure that the loop moves on. For the range 2 to 10
        // over runs 0 to 5 and 5 to 12, the pieces are {2, 3} and {5, 5}. A run that does not
        // reach past index would otherwise loop forever, so the rest of the range is taken as one
        // piece.
        if (runEnd <= index || runEnd > end)
            runEnd = end;
        const QVariant font = attributes.value(VLTextAttribute::Font);
        // Text without a font attribute is converted from the user font, so it also receives the
        // panel's change.
        const QFont start = font.typeId() == QMetaType::QFont ? font.value<QFont>() : VLTextStorage::userFont();
        converted.append({VLRange{index, runEnd - index}, convert(start)});
        index = runEnd;
    }
    // Applied after the walk, because setting fonts while reading could split or merge the runs
    // still to be visited. The bracket groups the changes into one edit of the storage.
    storage->beginEditing();
    for (const auto &[runRange, font] : converted)
        storage->addAttribute(VLTextAttribute::Font, font, runRange);
    storage->endEditing();
}

// The result tells the sender whether the message was taken: true stops it here, even if the text
// did not change, and false lets it go on to the canvas.
bool VLSTextEditorOverlay::changeColor(VLColorPanel *sender)
{
    if (!m_editor || !sender)
        return false;
    // Without an active well the colour is taken as meant for the text. With one, the first well's
    // action decides.
    const QList<VLColorWell *> wells = VLColorWell::activeColorWells();
    VLColorWell *well = wells.isEmpty() ? nullptr : wells.first();
    // The message is consumed without recolouring the text while the well is still being
    // activated.
    if (well && well->isActivating())
        return true;
    // A colour for another inspector's well is the canvas's to pass on.
    if (well && well->action() != QLatin1String("updateTextColor:"))
        return false;
    // A colour without a themed counterpart leaves the text alone, and the message still counts as
    // taken.
    if (const std::optional<VLThemedColor> themed = VLThemedColor::themedColorForColor(sender->color()))
        m_editor->setThemedColor(*themed);
    return true;
}

bool VLSTextEditorOverlay::changeFont(VLFontManager *sender)
{
    if (!m_editor || !m_textModel || !sender)
        return false;
    VLTextStorage *storage = m_textModel->textStorage();
    const VLRange selection = m_editor->selectedRange();
    if (!storage)
        return false;
    if (selection.length == 0) {
        // A caret: only what is typed next changes.
        QTextCharFormat format;
        // FontPropertiesAll writes every property of the font into the format, not just those set
        // explicitly on the QFont, so the merge replaces the old font completely.
        format.setFont(sender->convertFont(m_editor->currentCharFormat().font()), QTextCharFormat::FontPropertiesAll);
        m_editor->mergeCurrentCharFormat(format);
        return true;
    }
    convertFontsInRange(storage, selection, [sender](const QFont &font) { return sender->convertFont(font); });
    // Selects the same characters again after the storage was edited, so that the next change in
    // the panel applies to the same text.
    m_editor->setSelectedRange(selection);
    return true;
}

// Must agree with the handlers: the first two selectors belong to changeColor and changeFont, the
// other three to takeThemedValue.
bool VLSTextEditorOverlay::respondsToPanelSelector(const QString &selector) const
{
    return m_editor
           && (selector == QLatin1String("changeColor:") || selector == QLatin1String("changeFont:")
               || selector == QLatin1String("setAutomaticThemedColor") || selector == QLatin1String("setThemedColor:")
               || selector == QLatin1String("setThemedFont:"));
}

bool VLSTextEditorOverlay::takeThemedValue(const QString &selector, const QVariant &value)
{
    if (!m_editor)
        return false;
    // A value that cannot be converted to a themed colour drops through to the final else and is
    // refused like an unknown selector.
    if (selector == QLatin1String("setThemedColor:") && value.canConvert<VLThemedColor>())
        m_editor->setThemedColor(value.value<VLThemedColor>());
    else if (selector == QLatin1String("setAutomaticThemedColor"))
        m_editor->setAutomaticThemedColor();
    else if (selector == QLatin1String("setThemedFont:"))
        m_editor->setThemedFont(value.value<std::shared_ptr<VLThemedFont>>());
    else
        return false;
    return true;
}

void VLSTextEditorOverlay::showSelectionFontInFontPanel()
{
    // Cursor changes made while the editor is without focus must not overwrite what the font panel
    // shows.
    if (!m_editor || !m_editor->hasFocus())
        return;
    const QTextCursor cursor = m_editor->textCursor();
    bool multiple = false;
    QFont font = cursor.charFormat().font();
    if (cursor.hasSelection()) {
        QTextCursor probe(m_editor->document());
        // charFormat describes the character before the cursor, hence the + 1. A selection from 3
        // to 6 is probed at 4, 5 and 6 for the characters 3, 4 and 5, and the loop stops at the
        // first font that differs.
        probe.setPosition(cursor.selectionStart() + 1);
        font = probe.charFormat().font();
        for (int at = cursor.selectionStart() + 2; at <= cursor.selectionEnd() && !multiple; ++at) {
            probe.setPosition(at);
            multiple = probe.charFormat().font() != font;
        }
    }
    VLFontManager::sharedFontManager()->setPanelFont(font, multiple);
}

// --- Input methods --------------------------------------------------------------------------------

void VLSTextEditorOverlay::sendInputMethodEvent(QInputMethodEvent *event)
{
    if (!m_editor)
        return;
    // The filter tracks the composition.
    forwardEvent(event);
}

void VLSTextEditorOverlay::forwardEvent(QEvent *event)
{
    if (!m_editor)
        return;
    // While the flag is set, stopObserving deletes the editor later instead of at once, because
    // the editor's own code is still running. Calls can nest, so only the outermost one clears the
    // flag.
    const bool outer = !m_inEditorEvent;
    m_inEditorEvent = true;
    QCoreApplication::sendEvent(m_editor, event);
    if (outer)
        m_inEditorEvent = false;
}

QVariant VLSTextEditorOverlay::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (!m_editor)
        return QVariant();
    const QVariant answer = m_editor->inputMethodQuery(query);
    VLSCanvasView *canvas = mapView();
    // Only the two rectangles need converting. With them in the canvas's viewport coordinates, the
    // input method's candidate window opens next to the text; other answers carry no position on
    // screen and pass unchanged.
    if (!canvas || !m_proxy || (query != Qt::ImCursorRectangle && query != Qt::ImAnchorRectangle))
        return answer;
    // Editor coordinates → map → the canvas's viewport.
    const QRectF inEditor = answer.toRectF();
    const QRectF inMap = m_proxy->mapRectToScene(inEditor);
    return QRectF(canvas->mapFromScene(inMap).boundingRect());
}

// Four objects are watched: the canvas for focus and keys, its viewport for the pointer and
// resizing, the window for activation, and the editor for composition. Returning true keeps the
// event from the watched object. Some branches fall through on purpose, so that a mouse release
// can both restore the selection and end a drag.
bool VLSTextEditorOverlay::eventFilter(QObject *watched, QEvent *event)
{
    VLSCanvasView *canvas = mapView();
    if (canvas && watched == canvas && m_observing && m_editorScene
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The editor has the keyboard while the canvas has it.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // With a tab reason the scene would step through its own focus chain instead of giving the
        // focus back to the item that had it, so those reasons are replaced.
        QFocusEvent copy(event->type(), reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                                            ? Qt::OtherFocusReason
                                            : reason);
        QCoreApplication::sendEvent(m_editorScene, &copy);
        return false;
    }
    if (canvas && watched == canvas && m_observing && m_editor) {
        // What a view hands its scene's focus item, the editor gets: whether
        // a key is its own rather than a shortcut's, and the tab keys.
        const auto *key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(event) : nullptr;
        if (event->type() == QEvent::ShortcutOverride) {
            forwardEvent(event);
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // running a shortcut. An override that the editor leaves unaccepted goes on to the
            // canvas.
            return event->isAccepted();
        }
        // QWidget uses the tab keys to move the focus before keyPressEvent sees them, so they are
        // handed over and consumed here.
        if (key && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            forwardEvent(event);
            return true;
        }
    }
    if (canvas && watched == canvas->viewport() && event->type() == QEvent::ContextMenu && m_observing && m_editor
        && m_proxy) {
        // A right click on the editor is the editor's (its spelling menu).
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const QPointF mapPoint = canvas->mapToScene(menuEvent->pos());
        if (m_proxy->sceneBoundingRect().contains(mapPoint)) {
            QWidget *inner = m_editor->viewport();
            // Two steps are needed: the proxy gives a point in the editor's coordinates, but the
            // event goes to the editor's viewport, which has its own origin.
            const QPoint local = inner->mapFrom(m_editor.data(), m_proxy->mapFromScene(mapPoint).toPoint());
            QContextMenuEvent forwarded(menuEvent->reason(), local, menuEvent->globalPos(), menuEvent->modifiers());
            // A context menu can run its own event loop, and editing may end inside it. As in
            // forwardEvent, the flag then delays the editor's deletion.
            const bool outer = !m_inEditorEvent;
            m_inEditorEvent = true;
            QCoreApplication::sendEvent(inner, &forwarded);
            if (outer)
                m_inEditorEvent = false;
            return true;
        }
    }
    if (canvas && watched == canvas->viewport() && event->type() == QEvent::Resize && m_observing) {
        placeEditorView();
        return false;
    }
    if (canvas && watched == canvas->viewport() && event->type() == QEvent::MouseButtonPress && m_observing) {
        // A press elsewhere on the canvas ends editing before the canvas
        // handles it; the edited topic's handles and controls keep it open.
        const QPointF point = static_cast<QMouseEvent *>(event)->position();
        const QPointF mapPoint = canvas->mapToScene(point.toPoint());
        const bool inEditor = m_proxy && m_proxy->sceneBoundingRect().contains(mapPoint);
        bool keep = inEditor;
        if (!keep && m_visual) {
            // The topic's controls (but the graft control, which starts a
            // drag of the topic tree) and resize handles act on the edited
            // topic: the canvas handles them and editing goes on.
            const QPointF layerPoint = mapPoint * canvas->viewScale();
            // Control frames are compared in map coordinates multiplied by the zoom: at zoom 2 the
            // map point (50, 30) is tested as (100, 60).
            const auto controls = m_visual->topicControls();
            for (const auto &control : controls) {
                const int id = control ? control->controlId() : -1;
                // The range test relies on the order of the control ids: whatever should keep
                // editing open has to lie between Move and Expand.
                if (id < VLSTopicControl::Move || id > VLSTopicControl::Expand
                    || !control->frameWhenSelected(true).contains(layerPoint))
                    continue;
                // The first control under the pointer decides. Over the graft control, editing can
                // still stay open if a resize handle lies under the same point.
                keep = id != VLSTopicControl::Graft;
                break;
            }
            if (!keep)
                keep = m_visual->resizeHandleUnderPoint(layerPoint) != VLVTopicNodeVisual::NoHandle;
        }
        if (keep && !inEditor && m_editor) {
            // The editor gets the keyboard and its selection back once the
            // canvas is done with the press.
            m_selectionBeforeControl = m_editor->selectedRange();
            // Stays set until the mouse button is released; the release branch below clears it and
            // puts the selection back.
            m_restoreAfterControl = true;
        }
        if (!keep)
            endEditing();
        // The press is not consumed in either case, so the canvas also handles a click that has
        // just ended editing.
        return false;
    }
    if (m_window && watched == m_window.data() && event->type() == QEvent::WindowActivate && m_observing) {
        bringEditorToFrontWhenIdle();
        return false;
    }
    if (canvas && watched == canvas->viewport() && event->type() == QEvent::MouseButtonRelease
        && m_restoreAfterControl) {
        m_restoreAfterControl = false;
        const VLRange selection = m_selectionBeforeControl;
        QPointer<VLSTextEditorOverlay> guarded = this;
        QTimer::singleShot(0, this, [guarded, selection] {
            if (!guarded || !guarded->m_observing || !guarded->m_editor)
                return;
            // This queues a timer of its own, so the focus returns one turn after the selection is
            // restored.
            guarded->bringEditorToFrontWhenIdle();
            // characterCount includes the final paragraph separator: "abc" counts 4 and its last
            // position is 3. If the control shortened the text, a selection reaching beyond the
            // end is dropped.
            if (selection.end() <= guarded->m_editor->document()->characterCount() - 1)
                guarded->m_editor->setSelectedRange(selection);
        });
    }
    if (canvas && watched == canvas->viewport() && m_dragSelecting) {
        if (event->type() == QEvent::MouseMove) {
            auto *move = static_cast<QMouseEvent *>(event);
            if (move->buttons() & Qt::LeftButton) {
                extendSelectionToViewportPoint(move->position());
                return true;
            }
            // A move without the left button means that the release went elsewhere, so the drag
            // ends here instead of going on selecting.
            m_dragSelecting = false;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_dragSelecting = false;
        }
    }
    if (event->type() == QEvent::InputMethod && m_editor && watched == m_editor.data()) {
        auto *input = static_cast<QInputMethodEvent *>(event);
        // An empty preedit string means that the composition was committed or cancelled, which
        // also clears the mark. The event is not consumed here, so the editor still handles it.
        m_preedit = input->preeditString();
        // The title is written back only once the composition is committed.
        if (m_textModel)
            m_textModel->setHasMarkedText(!m_preedit.isEmpty());
    }
    return VLSCanvasOverlay::eventFilter(watched, event);
}

void VLSTextEditorOverlay::commitPendingComposition()
{
    if (m_preedit.isEmpty() || !m_editor)
        return;
    // Copied and cleared before the event is sent, because the commit passes through eventFilter
    // again and could lead back here.
    const QString pending = m_preedit;
    m_preedit.clear();
    // Cleared before the commit, so that the text change it causes already counts as final for the
    // title.
    if (m_textModel)
        m_textModel->setHasMarkedText(false);
    QInputMethodEvent commit;
    // The commit carries no preedit string, so the editor replaces the composed text with the
    // final text.
    commit.setCommitString(pending);
    QCoreApplication::sendEvent(m_editor, &commit);
}

// --- Ending ---------------------------------------------------------------------------------------

void VLSTextEditorOverlay::setAnimationIntentsOfSubtree(bool jump)
{
    // The branch is marked at its top: nothing is written on its topics, so
    // beginning and ending an edit cost the same on any map.
    if (jump) {
        VLDTopicNode *node = m_visual ? m_visual->topicNode() : nullptr;
        if (!node)
            node = m_node.lock().get();
        // Remembers which topic was marked, so the mark comes off that same one even if the visual
        // has gone by then.
        m_jumpingBranch = node;
        VLAnimationIntent::setBranchJumps(node, true);
    } else if (m_jumpingBranch) {
        VLAnimationIntent::setBranchJumps(m_jumpingBranch, false);
        m_jumpingBranch = nullptr;
    }
}

void VLSTextEditorOverlay::stopObserving()
{
    // An overlay dropped before it started observing was still registered with the text part by
    // its constructor. The comparison leaves another editor's registration alone.
    if (!m_observing) {
        if (m_textModel && m_textModel->textView() == m_editor.data())
            m_textModel->setTextView(nullptr);
        return;
    }
    // Whatever is still being composed is typed text: it goes into the title.
    commitPendingComposition();
    // The commit above needs the connections and the storage in place, so that its text change is
    // measured like any other. Detaching therefore begins only here.
    m_observing = false;
    VLNotificationCenter::defaultCenter().removeObserver(this);
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    // Otherwise the later destruction of the visual would still call endEditing on an overlay that
    // has finished.
    if (m_visual)
        disconnect(m_visual.data(), &QObject::destroyed, this, nullptr);
    if (VLSCanvasView *canvas = mapView()) {
        canvas->removeEventFilter(this);
        canvas->viewport()->removeEventFilter(this);
        VLPanelResponder::setKeyTargetOfView(canvas, nullptr);
        disconnect(canvas->horizontalScrollBar(), nullptr, this, nullptr);
        disconnect(canvas->verticalScrollBar(), nullptr, this, nullptr);
    }
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = nullptr;
    m_dragSelecting = false;
    setAnimationIntentsOfSubtree(false);
    // Cleared only while it still points to this editor, so a newer editor of the same visual is
    // not unregistered.
    if (m_visual && m_visual->editingView() == m_editor.data())
        m_visual->setEditingView(nullptr);
    if (m_textModel) {
        m_textModel->setHasMarkedText(false);
        if (m_textModel->textView() == m_editor.data())
            m_textModel->setTextView(nullptr);
    }
    if (m_proxy)
        m_proxy->hide();
    if (m_editorView)
        m_editorView->hide();
    if (m_editor) {
        m_editor->removeEventFilter(this);
        m_editor->setOwnerVisual(nullptr);
        // The editor works on the text part's storage, which may go with the
        // topic right after this: it goes now (later when it is inside one
        // of its own events).
        VLTextVisualEditorView *editor = m_editor.data();
        // Proxy and embedded widget destroy each other, so the editor is taken out first to let
        // the proxy live on with its scene.
        if (m_proxy && m_proxy->widget() == editor)
            m_proxy->setWidget(nullptr);
        editor->hide();
        if (m_inEditorEvent)
            editor->deleteLater();
        else
            delete editor;
        // An editor waiting for deleteLater still exists for a while. Clearing the pointer makes
        // the other methods treat it as gone at once.
        m_editor = nullptr;
    }
    liveTextEditorOverlays().removeAll(this);
}

void VLSTextEditorOverlay::endEditing()
{
    // Ending can set off the very notifications that call this method. The flag is not reset,
    // because an overlay serves a single edit.
    if (m_ending)
        return;
    m_ending = true;
    VLSCanvasView *canvas = mapView();
    if (canvas && canvas->overlays().contains(this)) {
        // The lines that follow use only the local canvas, so they still work if removing the
        // overlay destroys this object.
        canvas->removeOverlayWindowsActivatingWindow(true);
        if (VLVMapVisualController *controller = canvas->mapVisualController()) {
            for (VLVTopicNodeVisual *visual : controller->selectedVisuals())
                visual->refreshTopicControls();
        }
    } else {
        // Not among the canvas's overlays, so there is nothing to remove and detaching is enough.
        stopObserving();
    }
}

// A null node finishes every open editor; otherwise only those whose visual shows that node.
void VLSTextEditorOverlay::finishEditingTopicNode(VLDTopicNode *node)
{
    // A copy, because finishing an edit takes entries out of the list during the loop. Copied
    // entries turn null if their overlay is destroyed along the way.
    const QList<QPointer<VLSTextEditorOverlay>> overlays = liveTextEditorOverlays();
    for (const QPointer<VLSTextEditorOverlay> &overlay : overlays) {
        if (!overlay)
            continue;
        VLVTopicNodeVisual *visual = overlay->visual();
        if (node && (!visual || visual->topicNode() != node))
            continue;
        VLSCanvasView *canvas = overlay->mapView();
        if (canvas && canvas->mapViewController())
            canvas->mapViewController()->finishEditingVisual();
        else if (overlay)
            overlay->endEditing();
    }
}

// --- The canvas's side ----------------------------------------------------------------------------

VLSTextEditorOverlay *VLSCanvasView::textEditorOverlay() const
{
    // An overlay that has stopped observing may still be in the list, so it is passed over.
    for (VLSCanvasOverlay *overlay : overlays()) {
        auto *editor = qobject_cast<VLSTextEditorOverlay *>(overlay);
        if (editor && editor->isObserving())
            return editor;
    }
    return nullptr;
}

// Returns true only when a new editor was opened. False covers a refusal as well as a visual that
// is already being edited, which merely gets the focus back.
bool VLSCanvasView::beginEditingVisual(VLVTopicNodeVisual *visual)
{
    if (!visual) {
        VLLogError(QStringLiteral("No visual selected for editing"));
        if (m_map)
            m_map->logStackTraceToLogAtLevel(40);
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Critical;
        alert.messageText = VLLocalizedString("No visual selected for editing");
        alert.informativeText = VLLocalizedString(kReportThisError);
        alert.buttonTitles = {VLLocalizedString("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        return false;
    }
    // Any link of this chain may be missing. Without a window there is no presentation to
    // consider, and editing goes ahead.
    VLPersistentDocument *document = m_map ? m_map->persistentDocument() : nullptr;
    VLDocumentWindowControlling *window = document ? document->mainWindowController() : nullptr;
    VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
    if (presentation && presentation->isRunningPresentation() && presentation->presentationMode() != 2)
        return false;
    if (QWidget *editor = visual->editingView()) {
        setFocus(Qt::OtherFocusReason);
        editor->setFocus(Qt::OtherFocusReason);
        return false;
    }
    VLDTopicNode *node = visual->topicNode();
    if (!node || node->isLinkLine() || !m_map)
        return false;
    // Only one title is edited at a time.
    if (textEditorOverlay()) {
        // The first responder is left alone here, because the new editor takes the keyboard a
        // moment later.
        if (m_mapViewController)
            m_mapViewController->finishEditingVisualSettingFirstResponder(false);
        else
            removeOverlayWindowsActivatingWindow(false);
    }
    // The selection is rewritten only if it is not already exactly this topic, which spares
    // observers a needless change.
    const QList<VLDTopicNode *> selected = m_map->selectedTopicNodes();
    if (selected.size() != 1 || selected.first() != node) {
        m_map->clearSelectedTopicNodes();
        m_map->addTopicNodeToSelection(node);
    }
    // Colours picked while the title is edited are for its text.
    VLColorWell::deactivateAllColorWells();
    if (!visual->topicNodeViewModel())
        VLLogError(QStringLiteral("This visual is not attached to a topic node view model"));
    VLMTopicShapeModelBase *shape = shapeModelOfEditedVisual(visual);
    if (!shape)
        VLLogError(QStringLiteral("This visual has no parts dictionary."));
    // A missing view model or shape is only logged above. The part stays null in that case, and
    // the class check below ends the attempt with an alert.
    VLVPartsPlaceholder *part = nullptr;
    if (shape) {
        // The part stored under key 1 is the one whose text is edited.
        const auto found = shape->partsDictionary().constFind(1);
        if (found != shape->partsDictionary().constEnd())
            part = found->get();
    }
    if (!qobject_cast<VLVRichTextModel *>(part)) {
        const QString className = part ? QString::fromLatin1(part->metaObject()->className()) : QStringLiteral("nil");
        VLLogError(QStringLiteral("This text model is of the wrong class! %1").arg(className));
        visual->logStackTraceToLogAtLevel(40);
        showIncorrectModelClassAlert(className);
        return false;
    }
    VLSTextEditorOverlay *overlay = VLSTextEditorOverlay::create(this, visual, part);
    if (!overlay)
        return false;
    // Return in any title editor ends editing through the canvas that shows it.
    VLTextEditorWindowHooks hooks = VLNotesEditorView::windowHooks();
    // Installed once and only if no handler is set. The hooks are read, changed and written back,
    // so the other entries are kept.
    if (!hooks.finishEditingVisual) {
        hooks.finishEditingVisual = &VLSTextEditorOverlay::finishEditingTopicNode;
        VLNotesEditorView::setWindowHooks(hooks);
    }
    // Recorded before the overlay is added, so that a further call for this visual finds the
    // editor and just moves the focus. The controls are refreshed after it for the same reason:
    // they can then see that editing has begun.
    visual->setEditingView(overlay->editingView());
    visual->refreshTopicControls();
    addOverlay(overlay);
    return true;
}

bool VLSCanvasView::beginEditingVisual(VLVTopicNodeVisual *visual, const QPointF &viewportPoint, int clickCount)
{
    // A click on the title being edited places the caret in it.
    VLSTextEditorOverlay *open = textEditorOverlay();
    if (visual && open && open->visual() == visual) {
        open->placeSelectionAtViewportPoint(viewportPoint, clickCount);
        // The visual has its editor already, so this call goes no further than giving it the
        // focus. The result is false because no new edit was started.
        beginEditingVisual(visual);
        return false;
    }
    if (!beginEditingVisual(visual))
        return false;
    // Replaces the constructor's selection of the whole title with what was clicked: a caret, a
    // word or a paragraph. The overlay is looked up again because the call above returns only
    // whether it succeeded.
    if (VLSTextEditorOverlay *overlay = textEditorOverlay())
        overlay->placeSelectionAtViewportPoint(viewportPoint, clickCount);
    return true;
}
