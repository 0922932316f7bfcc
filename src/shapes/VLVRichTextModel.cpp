/*
 * Measures a topic's title, keeps the resulting size and line count, and writes edits of the text
 * back to the topic. The title is read into a text storage, laid out off screen and turned into a
 * part size. The lasting storage is built when first asked for; until then a temporary one serves
 * each measurement. The last measurement is kept with its key, so a refresh that alters no line
 * needs no new layout. Observation follows the node: its view and topic are exchanged as they
 * change, and their notices lead to regenerating, measuring or both, until stopObserving ends it
 * and drops the shape model.
 */
#include "shapes/VLVRichTextModel.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLKVOKeyForwarder.h"
#include "foundation/VLKVONotification.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAttributedString.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLNotificationRelay.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QScopedValueRollback>
#include <QTextLayout>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

VL_LOGGER(VLVRichTextModel)

const QString VLPositionChanged = QStringLiteral("VLPositionChanged");
const QString VLRichTextDisappearingNotification = QStringLiteral("RichTextDisappearing");

namespace {

namespace A = VLTextAttribute;
constexpr quint64 kTextPartInitialPrior = VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior;

// What one layout of a title gives: the used rectangle of its lines (line
// fragment padding included) and the number of lines.
struct TitleMeasurement
{
    double usedWidth = 0;
    double usedHeight = 0;
    int lineCount = 0;
};

QFont titleBaseFont(const VLTextStorage &storage)
{
    // The base attributes may be absent or hold no font; the user font then stands in, so the
    // layout has a font either way.
    const auto &base = storage.baseAttributes();
    if (base && base->value(A::Font).canConvert<QFont>())
        return base->value(A::Font).value<QFont>();
    return VLTextStorage::userFont();
}

// Lays the text out in lines of the container width, as the text system draws
// it: paragraph ends and line separators break lines, long words break
// anywhere, each line keeps the fragment padding at both ends.
TitleMeasurement measureTitle(const VLAttributedString &text, const QFont &baseFont, double containerWidth)
{
    QString string = text.string();
    // QTextLayout takes its string as one paragraph and breaks it at line separators, not at
    // newlines. Each replacement is one character for one, so the attribute ranges read from the
    // original text below still fit the changed string.
    for (QChar &c : string) {
        if (c == QLatin1Char('\n') || c == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
    }
    QTextLayout layout(string, baseFont);
    QList<QTextLayout::FormatRange> formats;
    text.enumerateAttributes(text.fullRange(), [&](const QVariantMap &attributes, const VLRange &range, bool &) {
        const QVariant value = attributes.value(A::Font);
        const bool ownFont = value.canConvert<QFont>() && value.value<QFont>() != baseFont;
        // Kerning widens the text as the drawing spaces it.
        const double kern = attributes.value(A::Kern).toDouble();
        // A run in the base font without kerning needs no format of its own, since the layout's
        // font already covers it.
        if (!ownFont && kern == 0.0)
            return;
        QTextLayout::FormatRange format;
        format.start = range.location;
        format.length = range.length;
        if (ownFont)
            format.format.setFont(value.value<QFont>());
        if (kern != 0.0) {
            format.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.format.setFontLetterSpacing(kern);
        }
        formats.append(format);
    });
    if (!formats.isEmpty())
        layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    const double padding = VLVRichTextModel::LineFragmentPadding;
    // The padding is taken off both ends here and added back to the used width below, so widths
    // are reported in terms of the container. The clamp keeps a container narrower than its two
    // paddings from giving a negative line width.
    const double lineWidth = qMax(0.0, containerWidth - 2 * padding);
    TitleMeasurement result;
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(padding, y));
        // Three lines of height 18 are placed at y 0, 18 and 36, and the used height ends at 54.
        y += line.height();
        result.usedWidth = qMax(result.usedWidth, line.naturalTextWidth() + 2 * padding);
        result.usedHeight = qMax(result.usedHeight, y);
        ++result.lineCount;
    }
    layout.endLayout();
    return result;
}

} // namespace

VLVRichTextModel::VLVRichTextModel() = default;

VLVRichTextModel::~VLVRichTextModel()
{
    // The typing run is closed here as well as in setTextView, because a part can go away while an
    // editor is still attached to it.
    VLDTopic::endTypingTitle(m_typingUndoManager, m_typingRun);
    if (m_textStorage)
        m_textStorage->stopObserving();
    // A shape model going with its whole map ends its forwarder without
    // taking its record off the title: that record observes nothing and
    // does not count.
    const bool stillObserved = hasObservers();
    // A part stopped earlier has given up its shape model, so this second call does not touch it.
    // A part that was not stopped before still calls into its shape model, which therefore has to
    // be alive at this point.
    stopObserving();
    if (stillObserved) {
        VLLogWarn(QStringLiteral("Text part going away while observed: %1")
                      .arg(allVLKVOObservations().join(QLatin1Char('\n'))));
        logStackTraceToLogAtLevel(30);
        VLNotificationCenter::defaultCenter().postNotificationName(VLRichTextDisappearingNotification, this);
    }
}

// The title's base attributes: the view record's resolved text style.
std::optional<QVariantMap> VLVRichTextModel::topicTextStyleDictionary(VLDTopicNode *node)
{
    const auto view = node ? node->view() : nullptr;
    return view ? view->topicTextStyleDictionary() : std::nullopt;
}

std::shared_ptr<VLVRichTextModel> VLVRichTextModel::initWithShapeModel(VLMTopicShapeModelBase *shapeModel,
                                                                       VLDTopicNode *topicNode)
{
    auto model = std::make_shared<VLVRichTextModel>();
    model->m_topicNode = topicNode;
    model->m_hasTitle = true;
    // The first measurement is made without the shape model: the part is
    // tied to it only afterwards.
    model->recalculateSize();
    // Up to here backgroundColor() answers white and setSize() has no shape model to turn to, so
    // the first size is stored without asking for a redraw.
    model->m_shapeModel = shapeModel;
    return model;
}

VLTextStorage *VLVRichTextModel::textStorage() const
{
    if (m_textStorage || !m_hasTitle)
        return m_textStorage.get();
    // The storage is filled before the connection below is made. Otherwise the first fill would
    // arrive as a processed edit while the title is only being read.
    m_textStorage = filledStorage();
    // The part is its storage's delegate: every processed edit (the in-canvas
    // editor's, the outline's mirrored ones) is written back to the topic.
    auto *part = const_cast<VLVRichTextModel *>(this);
    // The part is also the connection's context object, so Qt drops the connection when the part
    // is destroyed and the captured pointer is not used after that.
    QObject::connect(m_textStorage.get(), &VLTextStorage::didProcessEditing, part,
                     [part](int, int, int, int) { part->textStorageWillProcessEditing(); });
    return m_textStorage.get();
}

int VLVRichTextModel::textLength() const
{
    // Without a storage the length noted by the last applied measurement answers, so asking for it
    // does not build one. minTextSize() works the same way.
    return m_textStorage ? m_textStorage->length() : m_measuredLength;
}

double VLVRichTextModel::minTextSize() const
{
    return m_textStorage ? m_textStorage->minTextSize() : m_measuredMinTextSize;
}

std::unique_ptr<VLTextStorage> VLVRichTextModel::filledStorage() const
{
    auto storage = std::make_unique<VLTextStorage>();
    prepareStorage(*storage);
    const auto topic = m_topicNode ? m_topicNode->topic() : nullptr;
    storage->regenerateFromXMLElement(topic ? topic->richTextElement() : nullptr, backgroundColor(), 0.0);
    return storage;
}

void VLVRichTextModel::prepareStorage(VLTextStorage &storage) const
{
    if (!m_topicNode)
        return;
    // shared_from_this() needs a node that is already owned by a shared_ptr.
    storage.setTopicNode(std::static_pointer_cast<VLDTopicNode>(m_topicNode->shared_from_this()));
    storage.setColorSet(VLTextStorage::derivedColorSetForNode(m_topicNode));
    storage.setFontSet(VLTextStorage::derivedFontSetForNode(m_topicNode));
    storage.setBaseAttributes(topicTextStyleDictionary(m_topicNode));
}

QColor VLVRichTextModel::backgroundColor() const
{
    VLMTopicNodeViewModel *controller = m_shapeModel ? m_shapeModel->controller() : nullptr;
    return controller ? controller->backgroundColor() : QColor(Qt::white);
}

void VLVRichTextModel::regenerate()
{
    if (!m_textStorage)
        return;
    const auto topic = m_topicNode ? m_topicNode->topic() : nullptr;
    m_textStorage->regenerateFromXMLElement(topic ? topic->richTextElement() : nullptr, backgroundColor(), 0.0);
}

// --- Size ------------------------------------------------------------------------------------

void VLVRichTextModel::setSize(QSizeF size)
{
    // Taken before anything is stored, because both branches below depend on it. While the title
    // is being edited an event goes out even for an equal size, but it is VLPositionChanged
    // instead of "SizeChanged". Outside editing an equal size only asks for a redraw.
    const bool equal = size == this->size();
    if (isBeingEdited()) {
        if (m_shapeModel)
            m_shapeModel->setUpdateImmediately(true);
        if (!equal)
            storeSize(size);
        else if (m_shapeModel)
            m_shapeModel->invalidateRender();
        raiseWindowsStyleEventWithName(equal ? VLPositionChanged : VLPartSizeChangedEvent);
        // The immediate-update flag stays set while the event above is handled and is cleared once
        // control is back in the event loop. The timer is bound to this part and does not fire
        // after its destruction; doItNow() checks the shape model again because stopObserving()
        // may have cleared it in between.
        QTimer::singleShot(0, this, [this]() { doItNow(); });
        return;
    }
    if (equal) {
        if (m_shapeModel)
            m_shapeModel->invalidateRender();
        return;
    }
    storeSize(size);
    raiseWindowsStyleEventWithName(VLPartSizeChangedEvent);
}

void VLVRichTextModel::forceSetHeight(double height)
{
    // Bypasses setSize(), so neither an event nor a redraw request follows. The width stays as it
    // is.
    storeSize(QSizeF(size().width(), height));
}

void VLVRichTextModel::doItNow()
{
    if (m_shapeModel)
        m_shapeModel->setUpdateImmediately(false);
}

void VLVRichTextModel::notifyPositionChanged()
{
    raiseWindowsStyleEventWithName(VLPositionChanged);
}

namespace {

// A preferred size counts when present and not zero as an integer.
bool titlePreferredValue(const QVariant &value, double &out)
{
    // A preference of 0.4 is 0 as an integer and counts as not set, while 120.5 counts and is
    // handed on with its fraction. When the answer is false, out keeps its former value.
    if (!value.isValid() || value.isNull() || value.toInt() == 0)
        return false;
    out = value.toDouble();
    return true;
}

} // namespace

// What one measurement of a title needs, copied from the live objects so that
// the layout itself may run on any thread.
struct VLVRichTextModel::MeasureRequest
{
    VLAttributedString text;
    double minTextSize = 1000.0;
    // What the lines depend on: the text, its fonts and the container width.
    MeasureKey key;
    QFont baseFont;
    bool hasPW = false;
    bool hasPH = false;
    double pw = 0;
    double ph = 0;
    bool hasImages = false;
};

struct VLVRichTextModel::MeasureResult
{
    TitleMeasurementValue used;
};

VLVRichTextModel::MeasureRequest VLVRichTextModel::measureRequest() const
{
    MeasureRequest request;
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    request.hasPW = view && titlePreferredValue(view->preferredTextWidth(), request.pw);
    request.hasPH = view && titlePreferredValue(view->preferredTextHeight(), request.ph);
    // A title without its storage is read from one filled for the moment.
    std::unique_ptr<VLTextStorage> passing;
    const VLTextStorage *storage = m_textStorage.get();
    if (!storage) {
        // The temporary storage lives until this method returns and storage merely points to it,
        // so everything the layout needs is put into the request before then.
        passing = filledStorage();
        storage = passing.get();
    }
    request.baseFont = titleBaseFont(*storage);
    request.text = storage->attributedString();
    request.minTextSize = storage->minTextSize();
    request.key.text = request.text.string();
    request.key.baseFont = request.baseFont;
    // Setting or clearing a preferred width changes the key and forces a new layout. The preferred
    // height is deliberately no part of the key: it does not move line breaks, and
    // applyMeasurement() takes it from the request, so a change of height alone reuses the kept
    // lines.
    request.key.width = request.hasPW ? request.pw : DefaultWrapWidth;
    request.text.enumerateAttribute(A::Font, request.text.fullRange(),
                                    [&request](const QVariant &value, const VLRange &range, bool &) {
                                        request.key.fonts.append({range, value.value<QFont>()});
                                    });
    // Most titles are one run in their base font: their key says so by
    // holding no runs, and the measurement kept with the part holds no list.
    if (request.key.fonts.size() == 1 && request.key.fonts.front().first == request.text.fullRange()
        && request.key.fonts.front().second == request.baseFont)
        request.key.fonts = {};
    // Runs without kerning are left out, as measureTitle() ignores them too. Two texts that differ
    // only in an explicit zero kerning therefore share one measurement.
    request.text.enumerateAttribute(A::Kern, request.text.fullRange(),
                                    [&request](const QVariant &value, const VLRange &range, bool &) {
                                        if (value.isValid() && value.toDouble() != 0.0)
                                            request.key.kerns.append({range, value.toDouble()});
                                    });
    const auto topic = m_topicNode ? m_topicNode->topic() : nullptr;
    request.hasImages = topic && topic->hasImages();
    return request;
}

VLVRichTextModel::MeasureResult VLVRichTextModel::measure(const MeasureRequest &request)
{
    MeasureResult result;
    // An empty title is measured as the letter A to get the height of one line in its base font.
    // The width of that letter is not used: applyMeasurement() builds the width of an empty title
    // from the margins and the preferred width.
    const TitleMeasurement used =
        request.text.isEmpty()
            ? measureTitle(VLAttributedString(QStringLiteral("A")), request.baseFont, DefaultWrapWidth)
            : measureTitle(request.text, request.baseFont, request.hasPW ? request.pw : DefaultWrapWidth);
    result.used = {used.usedWidth, used.usedHeight, used.lineCount};
    return result;
}

void VLVRichTextModel::applyMeasurement(const MeasureRequest &request, const MeasureResult &result)
{
    const VLVThickness &p = s_contentMargin;
    const TitleMeasurementValue &used = result.used;
    m_measuredLength = request.text.length();
    m_measuredMinTextSize = request.minTextSize;
    if (request.text.isEmpty()) {
        m_textMinHeight = p.top() + used.height + p.bottom();
        // With a line height of 18, a preferred height of 30 gives 30 and one of 10 gives 18. The
        // image test comes last and so overrides both: an empty title next to images takes no
        // height, though it keeps its width and its minimum height.
        double height = used.height;
        if (request.hasPH && request.ph > height)
            height = request.ph;
        if (request.hasImages)
            height = 0;
        const double width = p.left() + p.right() + (request.hasPW ? request.pw : 0);
        m_lineCount = 0;
        m_layoutWidth = request.hasPW ? request.pw : DefaultWrapWidth;
        setSize(QSizeF(width, height));
        return;
    }
    m_alteringDimensionsInternally = true;
    m_lineCount = used.lineCount;
    // A wrapped title is laid out again exactly as wide as its longest line;
    // every line fits there as before, so the measurement stands.
    m_layoutWidth = !request.hasPW && used.lineCount > 1 ? used.width : (request.hasPW ? request.pw : DefaultWrapWidth);
    // A preferred width replaces the measured one whether it is larger or smaller, bounded below
    // by MinimumTextWidth. A preferred height can only enlarge: a used height of 40 stays 40 with
    // a preference of 30 and becomes 60 with a preference of 60. Text is thus not cut off at the
    // bottom by the preference.
    double textWidth = request.hasPW ? request.pw : used.width;
    if (textWidth < MinimumTextWidth)
        textWidth = MinimumTextWidth;
    m_textMinHeight = p.top() + used.height + p.bottom();
    double textHeight = used.height;
    if (request.hasPH && request.ph > textHeight)
        textHeight = request.ph;
    m_alteringDimensionsInternally = false;
    // The margins are added last, so the preferred sizes describe the text alone and not the whole
    // part.
    setSize(QSizeF(p.left() + textWidth + p.right(), p.top() + textHeight + p.bottom()));
}

void VLVRichTextModel::recalculateSize()
{
    if (!m_hasTitle)
        return;
    // The request is built even when the lines can be reused, because the preferred height, the
    // image state and the smallest text size in it may have changed without changing the key.
    const MeasureRequest request = measureRequest();
    // A title measured before with the same text, fonts and width keeps its
    // lines: colour and theme refreshes do not lay it out again.
    if (m_lastMeasurement && m_lastMeasurement->first == request.key) {
        applyMeasurement(request, MeasureResult{m_lastMeasurement->second});
        return;
    }
    const MeasureResult result = measure(request);
    // Kept before it is applied: applying can raise an event, and a listener that asks for another
    // recalculation then finds this measurement instead of laying the title out again.
    m_lastMeasurement = std::make_pair(request.key, result.used);
    applyMeasurement(request, result);
}

void VLVRichTextModel::invalidateMeasurement()
{
    // Dropping the kept result makes the next recalculation lay the title out even if its key is
    // unchanged. The present size stays until then.
    m_lastMeasurement.reset();
}

void VLVRichTextModel::recalculateSizes(const QList<VLVRichTextModel *> &parts)
{
    QList<VLVRichTextModel *> live;
    QList<MeasureRequest> requests;
    live.reserve(parts.size());
    requests.reserve(parts.size());
    for (VLVRichTextModel *part : parts) {
        // Null entries and parts without a title are skipped, and parts whose key still matches
        // are finished right here, so just the remaining ones cost a layout.
        if (!part || !part->m_hasTitle)
            continue;
        MeasureRequest request = part->measureRequest();
        if (part->m_lastMeasurement && part->m_lastMeasurement->first == request.key) {
            part->applyMeasurement(request, MeasureResult{part->m_lastMeasurement->second});
            continue;
        }
        // Both lists grow together, so the same index names a part and its request.
        live.append(part);
        requests.append(std::move(request));
    }
    // The copies are laid out on the pool's threads; only this thread touches
    // the parts.
    const QList<MeasureResult> results = QtConcurrent::blockingMapped(requests, &VLVRichTextModel::measure);
    // blockingMapped() returns when all layouts are done and keeps the order of its input, so
    // result i belongs to part i. Applying raises events on this thread; the part pointers have to
    // stay valid until the loop ends, whatever the listeners do.
    for (qsizetype i = 0; i < live.size(); ++i) {
        live.at(i)->m_lastMeasurement = std::make_pair(requests.at(i).key, results.at(i).used);
        live.at(i)->applyMeasurement(requests.at(i), results.at(i));
    }
}

double VLVRichTextModel::unwrappedTextWidth() const
{
    if (!m_hasTitle || textLength() == 0)
        return 0;
    // Only the text and base font of the request are used. In so wide a container, lines end in
    // practice just at explicit breaks, so the answer is the width of the longest of them. Neither
    // the kept measurement nor the part's size changes.
    const MeasureRequest request = measureRequest();
    return measureTitle(request.text, request.baseFont, 10000000.0).usedWidth;
}

// --- Observation --------------------------------------------------------------------------------

namespace {

using TextHandler = VLKVOForwardedMethod<VLVRichTextModel>;

// The handlers of the node's, the view's and the topic's keys, made once.
struct TextModelHandlers
{
    using M = VLVRichTextModel;
    TextHandler view{&M::viewChangedForKeyPath};
    TextHandler topic{&M::topicChangedForKeyPath};
    TextHandler willBeRemoved{&M::topicNodeWillBeRemovedForKeyPath};
    TextHandler preferredSize{&M::preferredSizeChangedForKeyPath};
    TextHandler text{&M::textChangedForKeyPath};
};

const TextModelHandlers &textModelHandlers()
{
    // The key lists below hold pointers to these handlers, so the handlers must keep their address
    // for as long as any registration may use them.
    static const TextModelHandlers *handlers = new TextModelHandlers; // never destroyed
    return *handlers;
}

// The keys registered together: the node's view and topic, and the view's
// preferred sizes.  Made once, never destroyed.
const VLKVOForwardedKeys &textModelNodeKeys()
{
    static const VLKVOForwardedKeys *keys = new VLKVOForwardedKeys(
        {{QStringLiteral("view"), &textModelHandlers().view}, {QStringLiteral("topic"), &textModelHandlers().topic}});
    return *keys;
}

const VLKVOForwardedKeys &textModelViewKeys()
{
    static const VLKVOForwardedKeys *keys =
        new VLKVOForwardedKeys({{QStringLiteral("preferredTextWidth"), &textModelHandlers().preferredSize},
                                {QStringLiteral("preferredTextHeight"), &textModelHandlers().preferredSize}});
    return *keys;
}

} // namespace

void VLVRichTextModel::startObserving()
{
    if (m_observing || !m_topicNode)
        return;
    m_observing = true;
    // The forwarder must exist before the registration below. The initial option runs the view and
    // topic handlers during that call, and they return without observing anything while there is
    // no forwarder.
    m_keys = VLKVOKeyForwarder::forObserver(this);
    m_observedNode = m_topicNode->weak_from_this();
    const TextModelHandlers &handlers = textModelHandlers();
    // The prior option brings a notice before each change as well as after it, which lets the
    // handlers leave the old view or topic and then take up the new one.
    m_keys->addObserver(m_topicNode, textModelNodeKeys(), kTextPartInitialPrior);
    VLNotificationRelay::addObserver<&VLVRichTextModel::sizeNeedsRecalculation>(
        this, VLTextSizeNeedsRecalculationNotification, m_topicNode);
    m_keys->addObserver(m_topicNode, VLTopicNodeWillBeRemoved, handlers.willBeRemoved);
}

void VLVRichTextModel::stopObserving()
{
    // Clears the flag that setSize() may have set during editing. A doItNow() still waiting in the
    // event loop will find no shape model and could not clear it any more. This happens even if
    // the part was not observing.
    if (m_shapeModel)
        m_shapeModel->setUpdateImmediately(false);
    m_shapeModel = nullptr;
    if (!m_observing)
        return;
    m_observing = false;
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    VLNotificationRelay::removeObserver(this);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    // The member is emptied first, so a handler reached during the teardown finds no forwarder and
    // cannot register again.
    if (const auto keys = std::exchange(m_keys, nullptr)) {
        // Nothing reaches this model from here on, whatever is still being
        // announced.
        keys->end();
        const auto node = std::exchange(m_observedNode, {}).lock();
        if (VLKVOKeyForwarder::keysNeedRemoving()) {
            // The view and topic are reached through weak pointers to what was registered; a
            // record that is already gone is passed over.
            if (const auto view = m_observedView.lock())
                removeViewKeys(*keys, view.get());
            if (const auto topic = m_observedTopic.lock())
                keys->removeObserver(topic.get(), QStringLiteral("richTextElement"));
            // A node going away takes its registrations with it.
            if (node) {
                keys->removeObserver(node.get(), textModelNodeKeys());
                keys->removeObserver(node.get(), VLTopicNodeWillBeRemoved);
            }
        }
    }
    m_observedView.reset();
    m_observedTopic.reset();
}

void VLVRichTextModel::startObservingView()
{
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    if (!view || !m_keys)
        return;
    m_keys->addObserver(view.get(), textModelViewKeys());
    m_observedView = view;
}

void VLVRichTextModel::removeViewKeys(VLKVOKeyForwarder &keys, VLObject *view)
{
    keys.removeObserver(view, textModelViewKeys());
}

void VLVRichTextModel::stopObservingView()
{
    // The view that was registered is used here, not the node's present one, so the registration
    // comes off the right record even if the node has moved on.
    const auto view = m_observedView.lock();
    m_observedView.reset();
    if (view && m_keys)
        removeViewKeys(*m_keys, view.get());
}

void VLVRichTextModel::startObservingTopic()
{
    const auto topic = m_topicNode ? m_topicNode->topic() : nullptr;
    if (!topic || !m_keys)
        return;
    m_keys->addObserver(topic.get(), QStringLiteral("richTextElement"), textModelHandlers().text);
    // The two notifications are limited to this topic as sender. They have to be taken off again
    // in stopObservingTopic(), or a replaced topic would go on triggering measurements of this
    // title.
    VLNotificationRelay::addObserver<&VLVRichTextModel::textChangedProgrammatically>(
        this, VLRichTextChangedProgrammaticallyNotification, topic.get());
    VLNotificationRelay::addObserver<&VLVRichTextModel::textChangedDuringUndo>(
        this, VLRichTextChangedDuringUndoNotification, topic.get());
    m_observedTopic = topic;
}

void VLVRichTextModel::stopObservingTopic()
{
    const auto topic = m_observedTopic.lock();
    m_observedTopic.reset();
    if (!topic)
        return;
    if (m_keys)
        m_keys->removeObserver(topic.get(), QStringLiteral("richTextElement"));
    VLNotificationRelay::removeObserver(this, VLRichTextChangedProgrammaticallyNotification, topic.get());
    VLNotificationRelay::removeObserver(this, VLRichTextChangedDuringUndoNotification, topic.get());
}

void VLVRichTextModel::viewChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                             const QVariant &)
{
    // The notice before the change leaves the old view and the one after it takes up the new one.
    // The initial notice is not a prior one, so it simply starts. topicChangedForKeyPath() follows
    // the same pattern.
    if (change.isPrior)
        stopObservingView();
    else
        startObservingView();
}

void VLVRichTextModel::topicChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                              const QVariant &)
{
    if (change.isPrior)
        stopObservingTopic();
    else
        startObservingTopic();
}

void VLVRichTextModel::topicNodeWillBeRemovedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                        const QVariant &)
{
    stopObserving();
}

void VLVRichTextModel::preferredSizeChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                      const QVariant &)
{
    // invalidate() can return without measuring when the stored text and the topic's text differ
    // in length, so the size is asked for again here. If it did measure, the second call finds the
    // kept result and does no layout.
    invalidate(true);
    recalculateSize();
}

void VLVRichTextModel::textChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                             const QVariant &)
{
    if (change.isPrior)
        return;
    // The editor's own changes are measured when it asks; any other change of
    // the title is taken over and measured here.
    if (!isBeingEdited()) {
        // During a write-back the storage is the source of the new title, so it is not filled
        // again, but the size is still measured.
        if (!m_writingTitleBack)
            regenerate();
        recalculateSize();
    }
    m_textChangedSinceLastRender = true;
}

void VLVRichTextModel::sizeNeedsRecalculation(const VLNotification &)
{
    recalculateSize();
}

void VLVRichTextModel::textChangedDuringUndo(const VLNotification &)
{
    // Unlike textChangedForKeyPath(), this does not ask whether the title is being edited, so the
    // text restored by undo also reaches a storage with an open editor.
    if (m_textStorage) {
        prepareStorage(*m_textStorage);
        regenerate();
    }
    recalculateSize();
}

void VLVRichTextModel::textChangedProgrammatically(const VLNotification &)
{
    invalidate(true);
}

void VLVRichTextModel::invalidate(bool force)
{
    if (!m_hasTitle || !m_topicNode)
        return;
    // A title without its storage has only its size to keep: the storage,
    // once built, is filled as the title is then.
    if (!m_textStorage) {
        recalculateSize();
        return;
    }
    const auto colorSet = VLTextStorage::derivedColorSetForNode(m_topicNode);
    const auto fontSet = VLTextStorage::derivedFontSetForNode(m_topicNode);
    const bool setsChanged = colorSet != m_textStorage->colorSet() || fontSet != m_textStorage->fontSet();
    if (force || setsChanged) {
        prepareStorage(*m_textStorage);
        regenerate();
    }
    // A second storage is filled from the topic as it is now and serves purely for comparison. It
    // is told to stop observing on both ways out of this method.
    VLTextStorage fresh;
    prepareStorage(fresh);
    const auto topic = m_topicNode->topic();
    fresh.regenerateFromXMLElement(topic ? topic->richTextElement() : nullptr, backgroundColor(), 0.0);
    if (fresh.length() != m_textStorage->length()) {
        fresh.stopObserving();
        // Differing lengths mean differing text, which is not a matter of colours. With 5
        // characters stored and 7 in the topic the stored text is left alone; with none stored it
        // is filled from the topic and measured.
        if (m_textStorage->length() != 0)
            return;
        regenerate();
        recalculateSize();
        return;
    }
    if (m_textStorage->length() != 0) {
        // Only the colours follow a new background: compare them run by run.
        const VLAttributedString current = m_textStorage->attributedString();
        const VLAttributedString wanted = fresh.attributedString();
        bool agree = true;
        for (const QString &name : {A::ForegroundColor, A::UnderlineColor, A::StrikethroughColor}) {
            QList<std::pair<VLRange, QVariant>> have;
            QList<std::pair<VLRange, QVariant>> want;
            current.enumerateAttribute(name, current.fullRange(), [&](const QVariant &v, const VLRange &r, bool &) {
                have.append({r, v});
            });
            wanted.enumerateAttribute(name, wanted.fullRange(), [&](const QVariant &v, const VLRange &r, bool &) {
                want.append({r, v});
            });
            // Runs are compared in order, so a different number of runs already counts as a
            // difference. A forced pass treats the foreground colour as different even where it
            // matches, which leads to a regeneration below unless an editor holds other
            // characters.
            bool same = have.size() == want.size() && !(force && name == A::ForegroundColor);
            for (qsizetype i = 0; same && i < have.size(); ++i) {
                const QVariant &a = have.at(i).second;
                const QVariant &b = want.at(i).second;
                // Two runs agree when they cover the same range and both lack the colour, or both
                // have it with the same RGBA value.
                same = have.at(i).first == want.at(i).first && a.isValid() == b.isValid()
                       && (!a.isValid() || a.value<QColor>().rgba() == b.value<QColor>().rgba());
            }
            agree = agree && same;
        }
        // Regenerating the same characters only resets the attributes of the
        // runs that differ, in place: an open editor keeps its text, selection
        // and layout.  Under a composition the characters differ: left alone.
        if (!agree && (!isBeingEdited() || fresh.string() == m_textStorage->string()))
            regenerate();
    }
    fresh.stopObserving();
    recalculateSize();
}

void VLVRichTextModel::refreshColors()
{
    // Without a storage there are no colours to refresh; a storage built later reads the
    // background at that time.
    if (!m_textStorage || !m_topicNode)
        return;
    // Outside editing, an unchanged background, colour set and font set end the refresh here and
    // spare the comparison of a freshly filled storage. During editing that comparison is made
    // regardless.
    if (!isBeingEdited() && backgroundColor() == m_textStorage->currentBackgroundColor()
        && VLTextStorage::derivedColorSetForNode(m_topicNode) == m_textStorage->colorSet()
        && VLTextStorage::derivedFontSetForNode(m_topicNode) == m_textStorage->fontSet())
        return;
    invalidate();
}

// --- Writing edits back ------------------------------------------------------------------------

void VLVRichTextModel::setTextView(QObject *textView)
{
    if (m_textView == textView)
        return;
    // The old run is ended with the undo manager it was begun on, which is kept for this purpose,
    // before a new view starts its own run. Passing null ends the run and begins none.
    VLDTopic::endTypingTitle(m_typingUndoManager, m_typingRun);
    m_typingUndoManager = nullptr;
    m_typingRun = 0;
    m_textView = textView;
    const auto topic = textView && m_topicNode ? m_topicNode->topic() : nullptr;
    if (topic) {
        m_typingUndoManager = topic->undoManager();
        m_typingRun = topic->beginTypingTitle();
    }
}

void VLVRichTextModel::textStorageWillProcessEditing()
{
    // Internal updates are the storage being filled from the topic, and writing those back would
    // set the title from itself. Edits made while text is marked are held back too, so an
    // unfinished composition does not reach the topic.
    if (!m_textStorage || m_textStorage->processingInternalUpdates() || m_hasMarkedText || !m_topicNode)
        return;
    const auto topic = m_topicNode->topic();
    if (!topic)
        return;
    {
        // The storage already holds what it writes: the title's change
        // notice need not read it back.
        const QScopedValueRollback writing(m_writingTitleBack, true);
        topic->setRichTextElement(m_textStorage->convertToXMLElement());
    }
    // A keystroke that joined the step of the one before opened no group:
    // the step keeps its name.
    VLUndoManager *undo = m_topicNode->undoManager();
    if (undo && !undo->isUndoing() && !undo->isRedoing() && undo->groupingLevel() > 0)
        undo->setActionName(VLLocalizedString("Edit Topic Title"));
}
