#include "model/VLDTopicMapView.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "model/VLDTopicNodeElementNames.h"
#include "model/VLDTopicNodeOutlineNumbering.h"
#include "model/VLStringPointConverter.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLImpliedContent.h"
#include "styles/VLDColoringModeStyle.h"
#include "styles/VLDConnectionStyle.h"
#include "styles/VLDEffectStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDOutlineStyle.h"
#include "styles/VLDShapeStyle.h"

#include <QHash>
#include <QScopeGuard>
#include <QtAlgorithms>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

VL_LOGGER(VLDTopicMapView)

const QString VLTopicNodeIsExpandedChanged = QStringLiteral("VLTopicNodeIsExpandedChanged");
const QString VLDisplayLayerForTopicIfNeeded = QStringLiteral("VLDisplayLayerForTopicIfNeeded");
const QString InvalidateLayoutNotification = QStringLiteral("InvalidateLayoutNotification");

namespace {

const QString kChildrenLayoutState = QStringLiteral("children-layout-state");
const QString kLayoutState = QStringLiteral("layout-state");
const QString kShapeLayout = QStringLiteral("topic-shape-layout");
const QString kHeight = QStringLiteral("height");
const QString kWidth = QStringLiteral("width");
const QString kLayoutMode = QStringLiteral("layout-mode");
const QString kViewOpacityAttribute = QStringLiteral("opacity");
const QString kPadding = QStringLiteral("padding");
const QString kLeft = QStringLiteral("Left");
const QString kRight = QStringLiteral("Right");

const QString &sideName(int side)
{
    static const QString names[4] = {QStringLiteral("top-image"), QStringLiteral("bottom-image"),
                                     QStringLiteral("left-image"), QStringLiteral("right-image")};
    return names[side];
}

QVariant number(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? QVariant(value.toDouble()) : QVariant();
}

QVariant booleanNumber(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? QVariant(value.toBool()) : QVariant();
}

QVariant pointValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    return QVariant(value.toPointF());
}

QString attributeOf(const VLDataObject::ElementPtr &element, const QString &name)
{
    return element ? element->attributeForName(name) : QString();
}

QVariant pointFromText(QStringView text)
{
    if (text.isEmpty())
        return QVariant();
    VLError error;
    const QPointF point = VLStringPointConverter::pointFromStringView(text, &error);
    if (!error.isNull())
        return QVariant();
    return QVariant(point);
}

// The side's image element under the view element's shape layout, made when
// missing; `made` is the outermost element this made (none when both were
// there).
VLDataObject::ElementPtr sideElementMade(const VLDataObject::ElementPtr &view, int side, VLDataObject::ElementPtr *made)
{
    *made = nullptr;
    if (!view)
        return nullptr;
    const VLDataObject::ElementPtr shapeLayoutBefore = VLXMLImpliedContent::childForName(view, kShapeLayout, false);
    const VLDataObject::ElementPtr sideBefore =
        shapeLayoutBefore ? VLXMLImpliedContent::childForName(shapeLayoutBefore, sideName(side), false) : nullptr;
    if (sideBefore)
        return sideBefore;
    const VLDataObject::ElementPtr shapeLayout = VLXMLImpliedContent::childForName(view, kShapeLayout, true);
    const VLDataObject::ElementPtr target = VLXMLImpliedContent::childForName(shapeLayout, sideName(side), true);
    *made = shapeLayoutBefore ? target : shapeLayout;
    return target;
}

// How many view records name each node as the one that pushed them.  One
// table for all threads: a document read on a reading thread is used on the
// main thread afterwards, and its counts must go with it.
struct PushedCounts
{
    std::mutex mutex;
    QHash<const VLDTopicNode *, int> counts;
};

PushedCounts &pushedCounts()
{
    static PushedCounts *table = new PushedCounts; // never destroyed: views may go at exit
    return *table;
}

int pushedCount(const VLDTopicNode *node)
{
    PushedCounts &table = pushedCounts();
    std::lock_guard lock(table.mutex);
    return table.counts.value(node);
}

void changePushedCount(const VLDTopicNode *node, int delta)
{
    PushedCounts &table = pushedCounts();
    std::lock_guard lock(table.mutex);
    int &count = table.counts[node];
    count += delta;
    if (count <= 0)
        table.counts.remove(node);
}

} // namespace

VLDTopicMapView::VLDTopicMapView(Passkey passkey) : VLDTopicNodeStyle(passkey) {}

const VLXMLImpliedForm &VLDTopicMapView::impliedForm()
{
    using Form = VLXMLImpliedForm;
    static const Form *form = [] {
        std::vector<Form::Child> subStyles;
        for (const QString &name : subStyleElementNames())
            subStyles.push_back({name.toUtf8(), {}, nullptr});
        static const Form style(std::move(subStyles), true);
        const auto side = [](const char *name) { return Form::Child{name, {{"layout-mode", "Fit"}}, nullptr}; };
        static const Form shapeLayout(
            {side("bottom-image"), side("left-image"), side("right-image"), side("top-image")}, true);
        const Form::Child group{
            "layout-group-state",
            {{"previous-children-height", "0.00000"}, {"previous-children-displacement", "0.00000,0.00000"}},
            nullptr};
        Form::Child leftGroup = group;
        leftGroup.attributes.push_back({"name", "Left"});
        static const Form groups({group, leftGroup}, false);
        static const Form groupsElement({{"layout-groups", {}, &groups}}, false);
        static const Form view({{"topic-node-style", {}, &style},
                                {"layout-state", {}, nullptr},
                                {"children-layout-state", {{"previous-layout-angle", "0.00000"}}, &groupsElement},
                                {"topic-shape-layout", {}, &shapeLayout}},
                               true);
        return &view;
    }();
    return *form;
}

namespace {

// Maps are read with their view records' default children left out as they
// are parsed, never built.
[[maybe_unused]] const bool g_viewsReadWithForm = [] {
    VLXMLImpliedContent::readWithForm("topic-node-view", &VLDTopicMapView::impliedForm());
    return true;
}();

} // namespace

void VLDTopicMapView::leaveOutDefaultContent()
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (VLXMLImpliedContent::formOf(element()) == &impliedForm()) {
        VLXMLImpliedContent::leaveOutDefaults(element());
        // A saved layout state is kept as the layout engine keeps the
        // state it writes.
        VLXMLImpliedContent::keepChildLeftOut(element(), kLayoutState);
        VLXMLImpliedContent::keepChildLeftOut(element(), kChildrenLayoutState);
    }
}

VLDTopicMapView::~VLDTopicMapView()
{
    if (const NodePtr current = m_pushedByNode.lock()) {
        changePushedCount(current.get(), -1);
    }
}

std::shared_ptr<VLDTopicMapView> VLDTopicMapView::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDTopicMapView>(document);
}

namespace {

// Set while a record is made to be read from its element, which brings its
// own sub-style records and children layout state.
thread_local bool g_viewMadeForLoading = false;
// Set while a record is made to be read from an element that leaves out
// every child and has no attribute.
thread_local bool g_viewMadeImplied = false;
// Set while a record reads its own element: the children layout state then
// keeps its saved element when that is already the state's written form.
thread_local bool g_keepSavedChildrenLayoutState = false;

// While a record reads its own element, the layout-state and side elements
// it found there (none for one it lacks), so that the setters of their
// twenty fields do not look each one up again.  Setters only add these
// elements, never take one away, so they stay in place for the whole read.
struct SidesBeingRead
{
    const VLDTopicMapView *view = nullptr;
    const VLDataObject::ElementPtr *sides = nullptr;
    const VLDataObject::ElementPtr *layoutState = nullptr;
};
thread_local SidesBeingRead g_sidesBeingRead;

class SidesBeingReadScope
{
public:
    SidesBeingReadScope(const VLDTopicMapView *view, const VLDataObject::ElementPtr *sides,
                        const VLDataObject::ElementPtr *layoutState)
        : m_previous(g_sidesBeingRead)
    {
        g_sidesBeingRead = {view, sides, layoutState};
    }
    ~SidesBeingReadScope() { g_sidesBeingRead = m_previous; }
    SidesBeingReadScope(const SidesBeingReadScope &) = delete;
    SidesBeingReadScope &operator=(const SidesBeingReadScope &) = delete;

private:
    SidesBeingRead m_previous;
};

// The side element found before the read of `view`'s own element; none
// outside such a read or when the side was missing.
VLDataObject::ElementPtr sideBeingRead(const VLDTopicMapView *view, int side)
{
    if (g_sidesBeingRead.view != view || !g_sidesBeingRead.sides)
        return nullptr;
    return g_sidesBeingRead.sides[side];
}

VLDataObject::ElementPtr layoutStateBeingRead(const VLDTopicMapView *view)
{
    if (g_sidesBeingRead.view != view || !g_sidesBeingRead.layoutState)
        return nullptr;
    return *g_sidesBeingRead.layoutState;
}

// The layout engine writes its state on every topic it places: while the
// record's element leaves `layout-state` out, the element keeps the values
// for it (see VLXMLImpliedContent::setLeftOutChildAttribute) instead of a
// child with an attribute node for each.  Whether the view element does so.
bool keepsLayoutState(const VLDataObject::ElementPtr &view)
{
    const VLXMLImpliedContent::LeanAccess lean;
    return view && VLXMLImpliedContent::keepsAttributesOfLeftOut(view, kLayoutState);
}

// Whether the first value kept makes the kept state now: as a container a
// setter makes, only taking back that change takes it away again (when it
// holds nothing by then), so that undo gives back the state left out as
// implied.
bool makesKeptLayoutState(const VLDataObject::ElementPtr &view)
{
    const VLXMLImpliedContent::LeanAccess lean;
    return VLXMLImpliedContent::keptAttributeCount(view, kLayoutState) < 0;
}

void takeAwayKeptLayoutState(VLDTopicMapView &view)
{
    const VLXMLImpliedContent::LeanAccess lean;
    const VLDataObject::ElementPtr &own = view.element();
    if (own && VLXMLImpliedContent::keptAttributeCount(own, kLayoutState) == 0)
        VLXMLImpliedContent::setLeftOut(own, kLayoutState, true);
}

void writeKeptLayoutState(const VLDataObject::ElementPtr &view, const QString &attribute, const QString &text)
{
    const VLXMLImpliedContent::LeanAccess lean;
    VLXMLImpliedContent::setLeftOutChildAttribute(view, kLayoutState, attribute, text);
}

// An attribute of the layout state of the view element `view`, held in the
// tree or kept by the element; null when none.
QString layoutStateAttribute(const VLDataObject::ElementPtr &view, const QString &attribute)
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (!view)
        return QString();
    if (const VLDataObject::ElementPtr state = VLXMLImpliedContent::childForName(view, kLayoutState, false))
        return state->attributeForName(attribute);
    return VLXMLImpliedContent::leftOutChildAttribute(view, kLayoutState, attribute);
}

} // namespace

std::shared_ptr<VLDTopicMapView> VLDTopicMapView::initWithElement(const ElementPtr &element,
                                                                  VLPersistentDocument *document)
{
    g_viewMadeForLoading = true;
    auto view = makeWithElement<VLDTopicMapView>(element, document);
    g_viewMadeForLoading = false;
    return view;
}

std::shared_ptr<VLDTopicMapView> VLDTopicMapView::initImpliedForLoading(VLPersistentDocument *document,
                                                                        const ElementPtr &nodeElement)
{
    if (!readsWrittenFormsDirectly() || !readsAsLoaded(document) || !nodeElement)
        return nullptr;
    // What the setters leave of an empty element is the element that
    // leaves out every child, with nothing else to read.
    static const QByteArray name = VLDTopicNodeElementNames::kTopicNodeView.toUtf8();
    return initImpliedWithElement(VLXMLImpliedContent::impliedElement(name, impliedForm(), nodeElement), document);
}

bool VLDTopicMapView::insertImpliedElementForLoading(VLPersistentDocument *document, const ElementPtr &nodeElement,
                                                     const ElementPtr &before)
{
    if (!readsWrittenFormsDirectly() || !readsAsLoaded(document) || !nodeElement)
        return false;
    static const QByteArray name = VLDTopicNodeElementNames::kTopicNodeView.toUtf8();
    VLXMLImpliedContent::insertImpliedElement(nodeElement, name, impliedForm(), before);
    return true;
}

bool VLDTopicMapView::holdsOnlyImpliedContent(const ElementPtr &element)
{
    const VLXMLImpliedContent::LeanAccess lean;
    return element && VLXMLImpliedContent::formOf(element) == &impliedForm() && element->attributeCount() == 0
           && element->childCount() == 0 && VLXMLImpliedContent::leftOutOf(element) == impliedForm().everyChild();
}

std::shared_ptr<VLDTopicMapView> VLDTopicMapView::initImpliedWithElement(const ElementPtr &element,
                                                                         VLPersistentDocument *document)
{
    g_viewMadeImplied = true;
    const auto reset = qScopeGuard([] { g_viewMadeImplied = false; });
    return initWithElement(element, document);
}

bool VLDTopicMapView::isPushingAny(const VLDTopicNode *node)
{
    return pushedCount(node) > 0;
}

void VLDTopicMapView::setUpWithDocument(VLPersistentDocument *document)
{
    m_madeForLoading = g_viewMadeForLoading;
    g_viewMadeForLoading = false;
    VLDTopicNodeStyle::setUpWithDocument(document);
    m_childrenLayoutState.reset();
    if (m_madeForLoading) {
        // The stand-in element goes as the saved one comes: no name needed.
        m_madeForLoading = false;
        m_readsSavedElement = true;
        return;
    }
    element()->setName(VLDTopicNodeElementNames::kTopicNodeView);
    VLUndoManager *manager = undoManager();
    const bool registering = manager && manager->isUndoRegistrationEnabled();
    // A fresh record has nothing to undo back to.
    if (registering)
        manager->disableUndoRegistration();
    setChildrenLayoutState(std::make_shared<VLChildrenLayoutState>());
    if (registering)
        manager->enableUndoRegistration();
}

// --- Loading ------------------------------------------------------------------------

void VLDTopicMapView::populateFromElement()
{
    const VLXMLImpliedContent::LeanAccess lean;
    // A saved element in the writer's shape leaves out what only says
    // "defaults": what reading adds goes in its place, and what holds no
    // more than its defaults afterwards is left to the writers.
    const bool fresh = std::exchange(m_readsSavedElement, false);
    if (fresh && std::exchange(g_viewMadeImplied, false)) {
        takeLeftOutChildrenValues();
        return;
    }
    VLXMLImpliedContent::adopt(element(), impliedForm());
    if (fresh && readDefaultRecordDirectly())
        return;
    // The setters read the element as written: what a pasted text left out
    // goes back in first.
    if (VLXMLImpliedContent::leavesOutAnything(element())) {
        VLXMLImpliedContent::putBackLeftOut(element());
        VLXMLImpliedContent::adopt(element(), impliedForm());
    }
    VLDTopicNodeStyle::populateFromElement();
    readFieldsFromElement(element(), nullptr);
    leaveOutDefaultContent();
}

bool VLDTopicMapView::readDefaultRecordDirectly()
{
    const VLXMLImpliedContent::LeanAccess lean;
    // Most records of a map hold nothing but defaults below their element,
    // and a few attributes on it.  Such a record, new and unobserved while
    // its document is read, takes its values straight from the attributes:
    // the setters would write each of them back unchanged (their text is
    // already the form they write, in the order they write them), and the
    // children they would make are the ones left out afterwards.
    const ElementPtr own = element();
    VLPersistentDocument *document = persistentDocument();
    if (!readsWrittenFormsDirectly() || !own || !readsAsLoaded(document)
        || VLXMLImpliedContent::formOf(own) != &impliedForm() || hasObservers() || observesOwnChanges())
        return false;
    static const QString names[] = {QStringLiteral("ignore-shape-in-layout"),
                                    QStringLiteral("is-expanded"),
                                    QStringLiteral("layout-group"),
                                    QStringLiteral("location"),
                                    QStringLiteral("manual-location"),
                                    QStringLiteral("selected-plugin-indicator"),
                                    QStringLiteral("z-index")};
    enum { Ignore, Expanded, Group, Location, ManualLocation, Indicator, ZIndex, Count };
    QVariant values[Count];
    QString texts[Count];
    // Takes the value of the attribute `at` from its text; false when the
    // setters would not write that text back as it is.
    const auto take = [&values, &texts](int at, QStringView text) {
        switch (at) {
        case Ignore: {
            const QString owned = text.toString();
            values[at] = VLNumber::booleanNumberFromString(owned);
            if (values[at].isNull() || VLAttributeForm::booleanNumber(values[at]) != owned)
                return false;
            break;
        }
        case Expanded:
            // Stored as the file says, as its setter does.
            if (text == QLatin1String("False"))
                values[at] = QVariant(false);
            else if (text == QLatin1String("True"))
                values[at] = QVariant(true);
            else
                return false;
            break;
        case Group:
            if (text != kLeft)
                return false;
            texts[at] = text.toString();
            break;
        case Location:
        case ManualLocation:
            values[at] = pointFromText(text);
            if (values[at].isNull() || !VLStringPointConverter::isStringFromPoint(text, values[at].toPointF()))
                return false;
            break;
        case Indicator:
            if (text.isEmpty())
                return false;
            texts[at] = text.toString();
            break;
        case ZIndex: {
            const QString owned = text.toString();
            values[at] = VLNumber::integerNumberFromString(owned);
            if (values[at].isNull() || VLAttributeForm::integerNumber(values[at]) != owned)
                return false;
            values[at] = QVariant(values[at].toLongLong());
            break;
        }
        }
        return true;
    };
    // The texts are nearly always a few ASCII characters (a location), read
    // where they stand and widened on the stack; any other is read as a
    // string.
    int found[Count];
    QByteArrayView inPlace[Count];
    int count = 0;
    constexpr qsizetype shortText = 64;
    bool readInPlace = own->attributeTextsAmong({"ignore-shape-in-layout", "is-expanded", "layout-group", "location",
                                                 "manual-location", "selected-plugin-indicator", "z-index"},
                                                found, inPlace, &count);
    for (int k = 0; readInPlace && k < count; ++k) {
        const QByteArrayView bytes = inPlace[k];
        readInPlace = bytes.size() <= shortText
                      && std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    }
    if (readInPlace) {
        for (int k = 0; k < count; ++k) {
            char16_t wide[shortText];
            const QByteArrayView bytes = inPlace[k];
            std::copy(bytes.begin(), bytes.end(), wide);
            if (!take(found[k], QStringView(wide, bytes.size())))
                return false;
        }
    } else {
        int next = 0;
        for (const VLXMLAttribute &attribute : own->attributes()) {
            int at = next;
            while (at < Count && names[at] != attribute.name)
                ++at;
            if (at == Count)
                return false; // another attribute, or out of the written order
            next = at + 1;
            if (!take(at, attribute.value))
                return false;
        }
    }
    // Every child there or left out as it was read (the setters would make
    // those that are missing), and each of them only its implied form.
    const bool complete = VLXMLImpliedContent::formOf(own) ? VLXMLImpliedContent::accountsForAllChildren(own)
                                                           : own->childCount() == int(impliedForm().children().size());
    if (!complete)
        return false;
    VLXMLImpliedContent::leaveOutDefaults(own);
    if (own->childCount() != 0) {
        // Back as it was read, form included.
        VLXMLImpliedContent::putBackLeftOut(own);
        VLXMLImpliedContent::adopt(own, impliedForm());
        return false;
    }

    if (!values[Expanded].isNull())
        m_isExpanded = values[Expanded].toBool() ? 1 : 0;
    if (!values[Ignore].isNull() || !values[ManualLocation].isNull()) {
        RareFields &rare = m_rare.write();
        rare.ignoreShapeInLayout = values[Ignore];
        if (!values[ManualLocation].isNull()) {
            rare.manualLocation = values[ManualLocation];
            rare.manualLocationPoint = values[ManualLocation].toPointF();
        }
    }
    m_layoutGroup = texts[Group];
    if (!values[Location].isNull()) {
        m_location = values[Location];
        m_locationPoint = values[Location].toPointF();
    }
    if (!texts[Indicator].isNull() || !values[ZIndex].isNull()) {
        RareFields &rare = m_rare.write();
        rare.selectedPluginIndicator = texts[Indicator];
        rare.zIndex = values[ZIndex];
    }
    takeLeftOutChildrenValues();
    return true;
}

void VLDTopicMapView::takeLeftOutChildrenValues()
{
    const VLXMLImpliedContent::LeanAccess lean;
    // The sides left out hold their default mode.
    static const QVariant fit(layoutModeForString(QString()).toLongLong());
    m_sideLayoutModes.fill(qint8(fit.toLongLong()));
    m_childrenLayoutState = impliedChildrenLayoutState(element());
}

void VLDTopicMapView::readFieldsFromElement(const ElementPtr &source, const QVariantMap *dictionary)
{
    const VLXMLImpliedContent::LeanAccess lean;
    const ElementPtr layoutState = source ? VLXMLImpliedContent::childForName(source, kLayoutState, false) : nullptr;
    const ElementPtr shapeLayout = source ? VLXMLImpliedContent::childForName(source, kShapeLayout, false) : nullptr;
    ElementPtr sides[4];
    for (int side = 0; side < 4; ++side)
        sides[side] = shapeLayout ? VLXML::elementForName(shapeLayout, sideName(side)) : nullptr;
    const auto cgFloat = [](const ElementPtr &element, const QString &name) {
        return VLNumber::cgFloatNumberFromString(attributeOf(element, name));
    };
    const auto boolean = [](const ElementPtr &element, const QString &name) {
        return VLNumber::booleanNumberFromString(attributeOf(element, name));
    };
    // Every side reads a mode, "Fit" when it has none (or was never saved):
    // loading leaves the record in the writer's form, with the layout state,
    // the shape layout and its four sides present whatever the file held.
    const auto mode = [](const ElementPtr &element) { return layoutModeForString(attributeOf(element, kLayoutMode)); };
    // The layout state from its element, else from what the record's
    // element keeps for it while leaving it out.
    const auto stateText = [&](const QString &name) {
        return layoutState ? attributeOf(layoutState, name) : layoutStateAttribute(source, name);
    };

    const bool readingOwnElement = !dictionary && source && source == element();
    // A copy read into a fresh record where nothing is undone writes every
    // field into its own sides, which the setters would otherwise look up
    // (and make) again for each of their fields.  They are made where the
    // setters would make them: after the children layout state, in the
    // order the setters first reach them.  The layout state goes the way
    // the setters take it, kept by the record's element while it is left
    // out.
    const bool readingCopy = !readingOwnElement && source && element() && !registersUndo();
    ElementPtr ownSides[4];
    const SidesBeingReadScope sidesBeingRead(this,
                                             readingOwnElement ? sides
                                             : readingCopy     ? ownSides
                                                               : nullptr,
                                             readingOwnElement ? &layoutState : nullptr);
    setBaselineOffset(VLNumber::cgFloatNumberFromString(stateText(QStringLiteral("baseline-offset"))));
    ElementPtr stateElement = source ? VLXML::elementForName(source, kChildrenLayoutState) : nullptr;
    g_keepSavedChildrenLayoutState = !dictionary && source == element();
    if (!stateElement && (readingOwnElement || readingCopy)
        && VLXMLImpliedContent::isLeftOut(source, kChildrenLayoutState)) {
        // Nearly every record of a map holds the state that is left out:
        // they all share one, read once.  A copy's own element that leaves
        // it out too already says what the shared state writes.
        if (readingCopy)
            g_keepSavedChildrenLayoutState = VLXMLImpliedContent::isLeftOut(element(), kChildrenLayoutState);
        setChildrenLayoutState(impliedChildrenLayoutState(source));
    } else {
        if (!stateElement && source)
            stateElement = VLXMLImpliedContent::impliedChild(source, kChildrenLayoutState);
        setChildrenLayoutState(stateElement ? VLChildrenLayoutState::objectWithXMLElement(stateElement) : nullptr);
    }
    if (readingCopy) {
        ElementPtr made;
        for (const Side side : {Bottom, Left, Right, Top})
            ownSides[side] = sideElementMade(element(), side, &made);
    }
    setHasBeenMoved(VLNumber::booleanNumberFromString(stateText(QStringLiteral("has-been-moved"))));
    setIgnoreShapeInLayout(boolean(source, QStringLiteral("ignore-shape-in-layout")));
    setImageBottomHeight(cgFloat(sides[Bottom], kHeight));
    setImageBottomLayoutMode(mode(sides[Bottom]));
    setImageBottomOpacity(cgFloat(sides[Bottom], kViewOpacityAttribute));
    setImageLeftLayoutMode(mode(sides[Left]));
    setImageLeftOpacity(cgFloat(sides[Left], kViewOpacityAttribute));
    setImageLeftWidth(cgFloat(sides[Left], kWidth));
    setImageRightLayoutMode(mode(sides[Right]));
    setImageRightOpacity(cgFloat(sides[Right], kViewOpacityAttribute));
    setImageRightWidth(cgFloat(sides[Right], kWidth));
    setImageTopHeight(cgFloat(sides[Top], kHeight));
    setImageTopLayoutMode(mode(sides[Top]));
    setImageTopOpacity(cgFloat(sides[Top], kViewOpacityAttribute));
    setIsExpanded(boolean(source, QStringLiteral("is-expanded")));
    setLayoutGroup(attributeOf(source, QStringLiteral("layout-group")));
    if (dictionary && dictionary->contains(QStringLiteral("layoutGroup")))
        setLayoutGroup(dictionary->value(QStringLiteral("layoutGroup")).toString());
    setLocation(pointFromText(attributeOf(source, QStringLiteral("location"))));
    if (dictionary && dictionary->contains(QStringLiteral("manualLocation")))
        setManualLocation(pointValue(dictionary->value(QStringLiteral("manualLocation"))));
    else
        setManualLocation(pointFromText(attributeOf(source, QStringLiteral("manual-location"))));
    setPaddingBottom(cgFloat(sides[Bottom], kPadding));
    setPaddingLeft(cgFloat(sides[Left], kPadding));
    setPaddingRight(cgFloat(sides[Right], kPadding));
    setPaddingTop(cgFloat(sides[Top], kPadding));
    setPreferredTextHeight(cgFloat(shapeLayout, QStringLiteral("text-height")));
    setPreferredTextWidth(cgFloat(shapeLayout, QStringLiteral("text-width")));
    const QString indicator = attributeOf(source, QStringLiteral("selected-plugin-indicator"));
    setSelectedPluginIndicator(indicator.isEmpty() ? QString() : indicator);
    setXOffset(VLNumber::cgFloatNumberFromString(stateText(QStringLiteral("x-offset"))));
    setYOffset(VLNumber::cgFloatNumberFromString(stateText(QStringLiteral("y-offset"))));
    setZIndex(VLNumber::integerNumberFromString(attributeOf(source, QStringLiteral("z-index"))));
}

void VLDTopicMapView::performPostLoadingActions()
{
    const QString identifier = layoutStateAttribute(element(), QStringLiteral("pushed-by-node"));
    if (identifier.isEmpty())
        return;
    NodePtr found;
    if (const NodePtr node = topicNode()) {
        if (const auto map = node->derivedMap()) {
            if (VLDTopicNode *hit = map->findTopicNodeById(identifier))
                found = std::static_pointer_cast<VLDTopicNode>(hit->shared_from_this());
        }
    }
    if (!found)
        VLLogWarn(QStringLiteral("Could not find topic node with id %1").arg(identifier));
    setPushedByNode(found);
}

void VLDTopicMapView::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    // Release the records this node pushed.  Only nodes that pushed another
    // look through the document.
    const NodePtr node = topicNode();
    if (node && pushedCount(node.get()) > 0) {
        VLPersistentDocument *document = persistentDocument();
        VLDDocument *model = document ? document->vellumarDocument() : nullptr;
        QList<VLDTopicNode *> nodes;
        if (model)
            nodes = model->allTopicNodes();
        else if (const auto map = node->derivedMap())
            nodes = map->allTopicNodes();
        for (VLDTopicNode *other : std::as_const(nodes)) {
            const auto view = other->view();
            if (view && view.get() != this && view->pushedByNode() == node)
                view->setPushedByNode(nullptr);
        }
    }
    setPushedByNode(nullptr);
    setTopicNode(nullptr);
    VLDTopicNodeStyle::prepareForDeletion();
}

// --- Dictionary form -------------------------------------------------------------------------

bool VLDTopicMapView::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                             VLPersistentDocument *document, ElementPtr withElement)
{
    setPersistentDocument(document);
    if (dictionary.isEmpty())
        return false;
    ElementPtr source = withElement ? withElement : extractElementFromDictionary(dictionary);
    // The style part: the own values of the copied style element through
    // their setters, then the ten sub-records from their nested forms.
    VLDTopicNodeStyle::populateFromDictionary(dictionary, inSameDocument, document, source);
    readFieldsFromElement(source, &dictionary);
    leaveOutDefaultContent();
    return true;
}

// --- Node ----------------------------------------------------------------------------------

void VLDTopicMapView::setTopicNode(const NodePtr &topicNode)
{
    const NodePtr current = m_topicNode.lock();
    if (current == topicNode)
        return;
    willChangeValueForKey(QStringLiteral("topicNode"));
    registerUndo<VLDTopicMapView>(QString(), [weak = std::weak_ptr<VLDTopicNode>(current)](VLDTopicMapView &self) {
        self.setTopicNode(weak.lock());
    });
    m_topicNode = topicNode;
    didChangeValueForKey(QStringLiteral("topicNode"));
}

// --- Expansion -------------------------------------------------------------------------------

bool VLDTopicMapView::isExpanded() const
{
    const auto node = m_topicNode.lock();
    if (node && node->children().isEmpty())
        return true;
    return m_isExpanded != 0;
}

void VLDTopicMapView::setIsExpanded(const QVariant &expanded)
{
    const auto node = m_topicNode.lock();
    if (node && node->isLinkLine())
        return;
    const QVariant value = booleanNumber(expanded);
    const qint8 stored = value.isNull() ? qint8(-1) : qint8(value.toBool() ? 1 : 0);
    const bool newAnswer = stored != 0;
    // The stored value is what undo puts back, so a call that would store
    // what is stored already changes nothing, undo and redo included: every
    // step registered here then has an undo that registers its redo.  (A
    // node without children answers expanded whatever it stores.)  Besides,
    // a user's change that leaves the node's answer as it is stores nothing;
    // undo and redo put the stored value back exactly, and a record being
    // read (which has no node yet) stores what its file says.
    if (stored == m_isExpanded)
        return;
    VLUndoManager *manager = undoManager();
    const bool restoring = manager && (manager->isUndoing() || manager->isRedoing());
    if (!restoring && node && isExpanded() == newAnswer)
        return;
    willChangeValueForKey(QStringLiteral("isExpanded"));
    registerUndo<VLDTopicMapView>(QString(),
                                  [old = isExpandedValue()](VLDTopicMapView &self) { self.setIsExpanded(old); });
    m_isExpanded = stored;
    writeAttribute(QStringLiteral("is-expanded"), VLAttributeForm::booleanNumber(value));
    if (node) {
        const auto map = node->derivedMap();
        if (!newAnswer) {
            const QList<NodePtr> descendants = node->allDescendantTopicNodes();
            QList<VLDTopicNode *> plain;
            plain.reserve(descendants.size());
            for (const NodePtr &each : descendants)
                plain.append(each.get());
            if (map)
                map->removeTopicNodesFromSelection(plain);
            for (VLDTopicNode *each : std::as_const(plain))
                VLNotificationCenter::defaultCenter().postNotificationName(VLDisplayLayerForTopicIfNeeded, each);
        }
        VLNotificationCenter::defaultCenter().postNotificationName(
            VLTopicNodeIsExpandedChanged, map.get(),
            {{QStringLiteral("topicNode"), VLObject::variantFromObject(node.get())}});
    }
    didChangeValueForKey(QStringLiteral("isExpanded"));
}

void VLDTopicMapView::recursivelySetExpanded(bool expanded)
{
    setIsExpanded(expanded);
    if (const NodePtr node = topicNode()) {
        for (const NodePtr &child : QList<NodePtr>(node->children())) {
            if (!child->isFloatingTopic() && child->view())
                child->view()->recursivelySetExpanded(expanded);
        }
    }
}

void VLDTopicMapView::recursivelyExpandParents()
{
    setIsExpanded(true);
    const NodePtr node = topicNode();
    if (!node || node->isFloatingTopic())
        return;
    if (const NodePtr parent = node->parent()) {
        if (parent->view())
            parent->view()->recursivelyExpandParents();
    }
}

// --- Layout group ---------------------------------------------------------------------------------

void VLDTopicMapView::setLayoutGroup(const QString &layoutGroup)
{
    QString value = layoutGroup.isEmpty() ? QString() : layoutGroup;
    if (!value.isNull() && value != kLeft && value != kRight)
        VLException::raise(QStringLiteral("LayoutGroup"),
                           QStringLiteral("Invalid layout group '%1'. Valid values are Reft or Right").arg(value));
    if (value == kRight)
        value = QString();
    setAttributeValue(&VLDTopicMapView::setLayoutGroup, QStringLiteral("layoutGroup"), m_layoutGroup, value,
                      QStringLiteral("layout-group"), VLAttributeForm::text);
}

bool VLDTopicMapView::isInSecondLayoutGroup() const
{
    if (m_layoutGroup != kLeft)
        return false;
    const NodePtr node = topicNode();
    const NodePtr parent = node ? node->parent() : nullptr;
    if (parent && parent->view() && parent->view()->layoutMode() != 1)
        return false;
    return m_layoutGroup == kLeft;
}

void VLDTopicMapView::setIsInSecondLayoutGroup(bool second)
{
    setLayoutGroup(second ? kLeft : QString());
}

// --- Setter helpers -------------------------------------------------------------------------------

void VLDTopicMapView::invalidateNodeThumbnail()
{
    if (const NodePtr node = topicNode()) {
        const auto map = node->map();
        if (!map || map->document())
            node->invalidateThumbnail();
    }
}

QVariant &VLDTopicMapView::rareField(RareField field, const QVariant &stored)
{
    if (!m_rare.isMade() && (!stored.isValid() || stored.isNull())) {
        thread_local QVariant unset;
        unset = QVariant();
        return unset;
    }
    return m_rare.write().*field;
}

void VLDTopicMapView::setFieldInElement(Setter setter, const QString &key, QVariant &field, const QVariant &value,
                                        const ElementPtr &target, const QString &attribute, const QString &text,
                                        bool thumbnails)
{
    willChangeValueForKey(key);
    registerUndo<VLDTopicMapView>(key, [setter, old = QVariant(field)](VLDTopicMapView &self) { (self.*setter)(old); });
    field = value;
    writeAttribute(target, attribute, text);
    didChangeValueForKey(key);
    if (thumbnails)
        invalidateNodeThumbnail();
}

VLDataObject::ElementPtr VLDTopicMapView::layoutStateElement(bool create)
{
    return element() ? VLXMLImpliedContent::childForName(element(), kLayoutState, create) : nullptr;
}

VLDataObject::ElementPtr VLDTopicMapView::shapeLayoutElement(bool create)
{
    return element() ? VLXMLImpliedContent::childForName(element(), kShapeLayout, create) : nullptr;
}

VLDataObject::ElementPtr VLDTopicMapView::sideElement(Side side, bool create)
{
    const ElementPtr shapeLayout = shapeLayoutElement(create);
    return shapeLayout ? VLXMLImpliedContent::childForName(shapeLayout, sideName(side), create) : nullptr;
}

// A container a setter makes stays once made, also when its value is
// cleared; only taking back the change that made it takes it away again,
// so that undo gives back the element as it was.  Registered before the
// setter's own inverse, so that it runs after it.
void VLDTopicMapView::setSideNumber(Setter setter, const QString &key, RareField field, const QVariant &value,
                                    Side side, const QString &attribute)
{
    const QVariant stored = number(value);
    ElementPtr made;
    ElementPtr target = sideBeingRead(this, side);
    if (!target)
        target = sideElementMade(element(), side, &made);
    undoTakesAwayMadeContainer(made);
    setFieldInElement(setter, key, rareField(field, stored), stored, target, attribute,
                      VLAttributeForm::cgFloatNumber(stored), true);
}

void VLDTopicMapView::setSideLayoutMode(Setter setter, const QString &key, const QVariant &value, Side side)
{
    const QVariant stored = value.isValid() && !value.isNull() ? QVariant(value.toLongLong()) : QVariant();
    // Checked before anything changes (only the known modes pass).
    const QString text = stringForLayoutMode(stored);
    ElementPtr made;
    ElementPtr target = sideBeingRead(this, side);
    if (!target)
        target = sideElementMade(element(), side, &made);
    undoTakesAwayMadeContainer(made);
    // As setFieldInElement does, for a field kept as a number.
    willChangeValueForKey(key);
    registerUndo<VLDTopicMapView>(key,
                                  [setter, old = sideLayoutMode(side)](VLDTopicMapView &self) { (self.*setter)(old); });
    m_sideLayoutModes[side] = stored.isNull() ? qint8(-1) : qint8(stored.toLongLong());
    writeAttribute(target, kLayoutMode, text);
    didChangeValueForKey(key);
    invalidateNodeThumbnail();
}

void VLDTopicMapView::setLayoutStateNumber(Setter setter, const QString &key, LayoutState::Slot slot,
                                           const QVariant &value, const QString &attribute, bool boolean)
{
    const QVariant stored = boolean ? booleanNumber(value) : number(value);
    ElementPtr target = layoutStateBeingRead(this);
    const bool kept = !target && keepsLayoutState(element());
    if (kept) {
        if (makesKeptLayoutState(element()))
            registerUndo<VLDTopicMapView>(QString(), takeAwayKeptLayoutState);
    } else if (!target) {
        const bool existed = layoutStateElement(false) != nullptr;
        target = layoutStateElement(true);
        undoTakesAwayMadeContainer(existed ? nullptr : target);
    }
    const QString text = boolean ? VLAttributeForm::booleanNumber(stored) : VLAttributeForm::cgFloatNumber(stored);
    // As setFieldInElement does, for a value kept as a plain number.
    willChangeValueForKey(key);
    registerUndo<VLDTopicMapView>(
        key, [setter, old = m_layoutState.value(slot)](VLDTopicMapView &self) { (self.*setter)(old); });
    m_layoutState.setValue(slot, stored);
    if (kept)
        writeKeptLayoutState(element(), attribute, text);
    else
        writeAttribute(target, attribute, text);
    didChangeValueForKey(key);
}

QVariant VLDTopicMapView::LayoutState::value(Slot slot) const
{
    if (!(setSlots & (1u << slot)))
        return QVariant();
    if (slot == HasBeenMoved)
        return QVariant(moved);
    return QVariant(numbers[slot]);
}

void VLDTopicMapView::LayoutState::setValue(Slot slot, const QVariant &stored)
{
    if (!stored.isValid() || stored.isNull()) {
        setSlots &= quint8(~(1u << slot));
        if (slot == HasBeenMoved)
            moved = false;
        else
            numbers[slot] = 0;
        return;
    }
    setSlots |= quint8(1u << slot);
    if (slot == HasBeenMoved)
        moved = stored.toBool();
    else
        numbers[slot] = stored.toDouble();
}

void VLDTopicMapView::setPoint(Setter setter, const QString &key, QVariant &field, QPointF &mirror,
                               const QVariant &value, const QString &attribute)
{
    const QVariant stored = pointValue(value);
    mirror = stored.isNull() ? QPointF() : stored.toPointF();
    setFieldInElement(setter, key, field, stored, element(), attribute,
                      stored.isNull() ? QString() : VLAttributeForm::point(stored.toPointF()), true);
}

// --- Locations ------------------------------------------------------------------------------------

void VLDTopicMapView::setLocation(const QVariant &location)
{
    setPoint(&VLDTopicMapView::setLocation, QStringLiteral("location"), m_location, m_locationPoint, location,
             QStringLiteral("location"));
}

void VLDTopicMapView::setManualLocation(const QVariant &manualLocation)
{
    const QVariant stored = pointValue(manualLocation);
    if (!m_rare.isMade() && stored.isNull()) {
        QVariant unset;
        QPointF origin;
        setPoint(&VLDTopicMapView::setManualLocation, QStringLiteral("manualLocation"), unset, origin, stored,
                 QStringLiteral("manual-location"));
        return;
    }
    RareFields &rare = m_rare.write();
    setPoint(&VLDTopicMapView::setManualLocation, QStringLiteral("manualLocation"), rare.manualLocation,
             rare.manualLocationPoint, stored, QStringLiteral("manual-location"));
}

void VLDTopicMapView::setLocationPoint(const QPointF &point)
{
    if (point.x() == m_locationPoint.x() && point.y() == m_locationPoint.y())
        return;
    VLUndoManager *manager = undoManager();
    if (manager && manager->isUndoRegistrationEnabled()) {
        manager->disableUndoRegistration();
        setLocation(point);
        manager->enableUndoRegistration();
    } else {
        setLocation(point);
    }
}

void VLDTopicMapView::setLocationAndAddToUndoStack(const QPointF &point)
{
    setLocation(point);
}

void VLDTopicMapView::setManualLocationPoint(const QPointF &point)
{
    if (point.x() == rare().manualLocationPoint.x() && point.y() == rare().manualLocationPoint.y())
        return;
    setManualLocation(point);
}

// --- Other saved fields ---------------------------------------------------------------------------

void VLDTopicMapView::setZIndex(const QVariant &zIndex)
{
    const QVariant value = zIndex.isValid() && !zIndex.isNull() ? QVariant(zIndex.toLongLong()) : QVariant();
    setFieldInElement(&VLDTopicMapView::setZIndex, QStringLiteral("zIndex"), rareField(&RareFields::zIndex, value),
                      value, element(), QStringLiteral("z-index"), VLAttributeForm::integerNumber(value), true);
}

void VLDTopicMapView::setIgnoreShapeInLayout(const QVariant &ignore)
{
    const QVariant value = booleanNumber(ignore);
    setFieldInElement(&VLDTopicMapView::setIgnoreShapeInLayout, QStringLiteral("ignoreShapeInLayout"),
                      rareField(&RareFields::ignoreShapeInLayout, value), value, element(),
                      QStringLiteral("ignore-shape-in-layout"), VLAttributeForm::booleanNumber(value), true);
}

void VLDTopicMapView::setSelectedPluginIndicator(const QString &indicator)
{
    thread_local QString unset;
    unset = QString();
    QString &field = m_rare.isMade() || !indicator.isNull() ? m_rare.write().selectedPluginIndicator : unset;
    setAttributeValue(&VLDTopicMapView::setSelectedPluginIndicator, QStringLiteral("selectedPluginIndicator"), field,
                      indicator, QStringLiteral("selected-plugin-indicator"), VLAttributeForm::text);
}

void VLDTopicMapView::setPreferredTextWidth(const QVariant &width)
{
    const QVariant value = number(width);
    const bool existed = shapeLayoutElement(false) != nullptr;
    const ElementPtr target = shapeLayoutElement(true);
    undoTakesAwayMadeContainer(existed ? nullptr : target);
    setFieldInElement(&VLDTopicMapView::setPreferredTextWidth, QStringLiteral("preferredTextWidth"),
                      rareField(&RareFields::preferredTextWidth, value), value, target, QStringLiteral("text-width"),
                      VLAttributeForm::cgFloatNumber(value), true);
}

void VLDTopicMapView::setPreferredTextHeight(const QVariant &height)
{
    const QVariant value = number(height);
    const bool existed = shapeLayoutElement(false) != nullptr;
    const ElementPtr target = shapeLayoutElement(true);
    undoTakesAwayMadeContainer(existed ? nullptr : target);
    setFieldInElement(&VLDTopicMapView::setPreferredTextHeight, QStringLiteral("preferredTextHeight"),
                      rareField(&RareFields::preferredTextHeight, value), value, target, QStringLiteral("text-height"),
                      VLAttributeForm::cgFloatNumber(value), true);
}

#define VL_SIDE_NUMBER(Setter, key, field, side, attribute)                                                            \
    void VLDTopicMapView::Setter(const QVariant &value)                                                                \
    {                                                                                                                  \
        setSideNumber(&VLDTopicMapView::Setter, QStringLiteral(key), field, value, side, attribute);                   \
    }
#define VL_SIDE_MODE(Setter, key, side)                                                                                \
    void VLDTopicMapView::Setter(const QVariant &value)                                                                \
    {                                                                                                                  \
        setSideLayoutMode(&VLDTopicMapView::Setter, QStringLiteral(key), value, side);                                 \
    }

VL_SIDE_NUMBER(setImageTopHeight, "imageTopHeight", &RareFields::imageTopHeight, Top, kHeight)
VL_SIDE_NUMBER(setImageBottomHeight, "imageBottomHeight", &RareFields::imageBottomHeight, Bottom, kHeight)
VL_SIDE_NUMBER(setImageLeftWidth, "imageLeftWidth", &RareFields::imageLeftWidth, Left, kWidth)
VL_SIDE_NUMBER(setImageRightWidth, "imageRightWidth", &RareFields::imageRightWidth, Right, kWidth)
VL_SIDE_MODE(setImageTopLayoutMode, "imageTopLayoutMode", Top)
VL_SIDE_MODE(setImageBottomLayoutMode, "imageBottomLayoutMode", Bottom)
VL_SIDE_MODE(setImageLeftLayoutMode, "imageLeftLayoutMode", Left)
VL_SIDE_MODE(setImageRightLayoutMode, "imageRightLayoutMode", Right)
VL_SIDE_NUMBER(setImageTopOpacity, "imageTopOpacity", &RareFields::imageTopOpacity, Top, kViewOpacityAttribute)
VL_SIDE_NUMBER(setImageBottomOpacity, "imageBottomOpacity", &RareFields::imageBottomOpacity, Bottom,
               kViewOpacityAttribute)
VL_SIDE_NUMBER(setImageLeftOpacity, "imageLeftOpacity", &RareFields::imageLeftOpacity, Left, kViewOpacityAttribute)
VL_SIDE_NUMBER(setImageRightOpacity, "imageRightOpacity", &RareFields::imageRightOpacity, Right, kViewOpacityAttribute)
VL_SIDE_NUMBER(setPaddingTop, "paddingTop", &RareFields::paddingTop, Top, kPadding)
VL_SIDE_NUMBER(setPaddingBottom, "paddingBottom", &RareFields::paddingBottom, Bottom, kPadding)
VL_SIDE_NUMBER(setPaddingLeft, "paddingLeft", &RareFields::paddingLeft, Left, kPadding)
VL_SIDE_NUMBER(setPaddingRight, "paddingRight", &RareFields::paddingRight, Right, kPadding)

#undef VL_SIDE_NUMBER
#undef VL_SIDE_MODE

// --- What the layout engine remembers -------------------------------------------------------------

void VLDTopicMapView::setBaselineOffset(const QVariant &value)
{
    setLayoutStateNumber(&VLDTopicMapView::setBaselineOffset, QStringLiteral("baselineOffset"),
                         LayoutState::BaselineOffset, value, QStringLiteral("baseline-offset"), false);
}

void VLDTopicMapView::setHasBeenMoved(const QVariant &value)
{
    setLayoutStateNumber(&VLDTopicMapView::setHasBeenMoved, QStringLiteral("hasBeenMoved"), LayoutState::HasBeenMoved,
                         value, QStringLiteral("has-been-moved"), true);
}

void VLDTopicMapView::setXOffset(const QVariant &value)
{
    setLayoutStateNumber(&VLDTopicMapView::setXOffset, QStringLiteral("xOffset"), LayoutState::XOffset, value,
                         QStringLiteral("x-offset"), false);
}

void VLDTopicMapView::setYOffset(const QVariant &value)
{
    setLayoutStateNumber(&VLDTopicMapView::setYOffset, QStringLiteral("yOffset"), LayoutState::YOffset, value,
                         QStringLiteral("y-offset"), false);
}

QPointF VLDTopicMapView::offset() const
{
    return QPointF(double(float(m_layoutState.numbers[LayoutState::XOffset])),
                   double(float(m_layoutState.numbers[LayoutState::YOffset])));
}

void VLDTopicMapView::setOffset(const QPointF &offset)
{
    setXOffset(double(float(offset.x())));
    setYOffset(double(float(offset.y())));
}

void VLDTopicMapView::setPushedByNode(const NodePtr &node)
{
    const NodePtr current = m_pushedByNode.lock();
    if (current == node)
        return;
    willChangeValueForKey(QStringLiteral("pushedByNode"));
    registerUndo<VLDTopicMapView>(QString(), [current](VLDTopicMapView &self) { self.setPushedByNode(current); });
    if (current)
        changePushedCount(current.get(), -1);
    if (node)
        changePushedCount(node.get(), 1);
    m_pushedByNode = node;
    // Like every layout-state value, the element stays once made.
    const QString reference = VLAttributeForm::reference(node.get());
    if (keepsLayoutState(element())) {
        if (makesKeptLayoutState(element()))
            registerUndo<VLDTopicMapView>(QString(), takeAwayKeptLayoutState);
        writeKeptLayoutState(element(), QStringLiteral("pushed-by-node"), reference);
    } else {
        const bool existed = layoutStateElement(false) != nullptr;
        const ElementPtr state = layoutStateElement(true);
        undoTakesAwayMadeContainer(existed ? nullptr : state);
        writeAttribute(state, QStringLiteral("pushed-by-node"), reference);
    }
    didChangeValueForKey(QStringLiteral("pushedByNode"));
}

namespace {
// The shared implied state once it is made.
std::atomic<const VLChildrenLayoutState *> g_impliedChildrenLayoutState{nullptr};
} // namespace

std::shared_ptr<VLChildrenLayoutState> VLDTopicMapView::impliedChildrenLayoutState(const ElementPtr &viewElement)
{
    static const std::shared_ptr<VLChildrenLayoutState> state = [&viewElement] {
        const ElementPtr implied = VLXMLImpliedContent::impliedChild(viewElement, kChildrenLayoutState);
        auto made = VLChildrenLayoutState::objectWithXMLElement(implied)->copy();
        // Its points are parsed now, so that records on any thread only
        // read it afterwards.
        made->previousChildrenDisplacement();
        made->previousChildrenDisplacementLeftSide();
        g_impliedChildrenLayoutState.store(made.get(), std::memory_order_release);
        return made;
    }();
    return state;
}

void VLDTopicMapView::setChildrenLayoutState(const std::shared_ptr<VLChildrenLayoutState> &state)
{
    const VLXMLImpliedContent::LeanAccess lean;
    const bool keepSavedElement = g_keepSavedChildrenLayoutState;
    g_keepSavedChildrenLayoutState = false;
    const QString key = QStringLiteral("childrenLayoutState");
    willChangeValueForKey(key);
    registerUndo<VLDTopicMapView>(
        key, [old = m_childrenLayoutState](VLDTopicMapView &self) { self.setChildrenLayoutState(old); });
    // The implied state is shared as it is (a held state is never changed
    // in place); any other is kept as a copy of its own.
    const bool implied = state && state.get() == g_impliedChildrenLayoutState.load(std::memory_order_acquire);
    m_childrenLayoutState = implied ? state : state ? state->copy() : nullptr;
    if (implied && keepSavedElement && element() && VLXMLImpliedContent::formOf(element())
        && VLXMLImpliedContent::isLeftOut(element(), kChildrenLayoutState)
        && !VLXML::elementForName(element(), kChildrenLayoutState)) {
        didChangeValueForKey(key);
        return;
    }
    // A record read from a file in the writer's form keeps its element as
    // it stands: the element a fresh write would make equals it.
    const ElementPtr saved = keepSavedElement && m_childrenLayoutState && element()
                                 ? VLXML::elementForName(element(), kChildrenLayoutState)
                                 : nullptr;
    if (saved && m_childrenLayoutState->isWrittenAs(saved)) {
        didChangeValueForKey(key);
        return;
    }
    // Replaced as a whole: the new element takes the old one's place (or is
    // appended), so that loading and saving keep the record's children in
    // the order the file had.
    if (const ElementPtr own = element()) {
        int index = -1;
        if (const ElementPtr old = VLXML::elementForName(own, kChildrenLayoutState)) {
            index = old->index();
            old->detach();
        }
        VLXMLImpliedContent::setLeftOut(own, kChildrenLayoutState, false);
        if (m_childrenLayoutState) {
            const ElementPtr fresh = m_childrenLayoutState->freshXMLElementNamed(kChildrenLayoutState);
            // A state that writes as the implied one is left out.
            static const QByteArray implied = VLXMLImpliedContent::impliedXMLData(impliedForm(), kChildrenLayoutState);
            if (VLXMLImpliedContent::formOf(own) && fresh->XMLData() == implied) {
                VLXMLImpliedContent::setLeftOut(own, kChildrenLayoutState, true);
            } else if (index < 0 && VLXMLImpliedContent::leaveOutInShape(own, fresh)) {
                // A state of the implied shape (what a layout pass writes on
                // every topic with children) is kept as its values alone.
            } else if (index >= 0 && index <= own->childCount()) {
                own->insertChild(fresh, index);
            } else {
                VLXMLImpliedContent::insertInPlace(own, fresh);
            }
        }
    }
    didChangeValueForKey(key);
}

// --- Layout helpers -------------------------------------------------------------------------------

namespace {
const QString &layoutAngleKeyPath()
{
    static const QString key = QStringLiteral("childrenLayoutStyle.layoutAngle");
    return key;
}
} // namespace

double VLDTopicMapView::calculatedLayoutAngle() const
{
    return calculatedLayoutAngleForHalfTurns(layoutAngleHalfTurns());
}

int VLDTopicMapView::layoutAngleHalfTurns() const
{
    const QString &key = layoutAngleKeyPath();
    int halfTurns = 0;
    if (ownStylePropertyForKeyPath(key).isNull()) {
        for (NodePtr node = topicNode(); node; node = node->parent()) {
            if (node->isFloatingTopic())
                break;
            const auto view = node->view();
            if (!view || !view->ownStylePropertyForKeyPath(key).isNull())
                break;
            if (view->isInSecondLayoutGroup())
                ++halfTurns;
        }
    }
    return halfTurns;
}

int VLDTopicMapView::layoutAngleHalfTurnsBelowParentWith(int parentHalfTurns) const
{
    const NodePtr node = topicNode();
    if (!node || node->isFloatingTopic() || !ownStylePropertyForKeyPath(layoutAngleKeyPath()).isNull())
        return 0;
    return (isInSecondLayoutGroup() ? 1 : 0) + (node->parent() ? parentHalfTurns : 0);
}

double VLDTopicMapView::calculatedLayoutAngleForHalfTurns(int halfTurns) const
{
    // One half turn at a time, as the sum was always made.
    double angle = layoutAngle();
    for (int i = 0; i < halfTurns; ++i)
        angle += 180.0;
    return std::fmod(angle, 360.0);
}

std::shared_ptr<const VLMAxisLayoutSettings> VLDTopicMapView::makeAxisLayoutSettings(double angle) const
{
    return VLMAxisLayoutSettings::sharedWithAngle(angle, layoutMode() == 1);
}

std::shared_ptr<const VLMAxisLayoutSettings> VLDTopicMapView::axisLayoutSettings()
{
    if (!m_axisLayoutSettings)
        m_axisLayoutSettings = makeAxisLayoutSettings(calculatedLayoutAngle());
    return m_axisLayoutSettings;
}

std::shared_ptr<const VLMAxisLayoutSettings> VLDTopicMapView::leftSideAxisLayoutSettings()
{
    if (!m_leftSideAxisLayoutSettings)
        m_leftSideAxisLayoutSettings =
            makeAxisLayoutSettings(double(std::fmod(float(calculatedLayoutAngle() + 180.0), 360.0f)));
    return m_leftSideAxisLayoutSettings;
}

std::shared_ptr<const VLMAxisLayoutSettings> VLDTopicMapView::effectiveAxisLayoutSettingsForChild(VLDTopicNode *child)
{
    if (child && child->view() && child->view()->isInSecondLayoutGroup())
        return leftSideAxisLayoutSettings();
    return axisLayoutSettings();
}

void VLDTopicMapView::invalidateAxisLayoutSettings()
{
    m_axisLayoutSettings.reset();
    m_leftSideAxisLayoutSettings.reset();
    if (const NodePtr node = topicNode()) {
        for (const NodePtr &child : node->children()) {
            if (child->view())
                child->view()->invalidateAxisLayoutSettings();
        }
    }
}

bool VLDTopicMapView::shouldApplyBaselineOffset()
{
    // The own shape word as it stands: a shape record not made yet holds
    // none, and reading makes none.
    static const QString shapeTypeKeyPath = QStringLiteral("shapeStyle.shapeType");
    if (ownStylePropertyForKeyPath(shapeTypeKeyPath).toString() == QLatin1String("Flexiline"))
        return false;
    const NodePtr node = topicNode();
    const NodePtr parent = node ? node->parent() : nullptr;
    if (!parent || !parent->view())
        return true;
    return axisLayoutSettings()->orientation() == parent->view()->axisLayoutSettings()->orientation();
}

// --- Outline numbering ----------------------------------------------------------------------------

bool VLDTopicMapView::hasOutlineNumbers() const
{
    // Unless some record sets a depth, every depth is the class default
    // (no numbers): answered without walking the ancestors' cascades.
    if (!VLDOutlineStyle::anyRecordHoldsADepth())
        return false;
    const NodePtr node = topicNode();
    return node && VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode<VLDTopicNode>(node.get(), 0);
}

QString VLDTopicMapView::getFormattedOutlineNumber(int n) const
{
    const NodePtr node = topicNode();
    return VLDOutlineStyle::formattedNumber(n, VLDOutlineStyle::findStyleForTopicNode<VLDTopicNode>(node.get(), 0));
}

QString VLDTopicMapView::outlineNumberSeparator() const
{
    const NodePtr node = topicNode();
    if (!node || node->isCallout() || node->isFloatingTopic())
        return QStringLiteral(".");
    const auto format = VLDOutlineStyle::findStyleForTopicNode<VLDTopicNode>(node->parent().get(), 0);
    if (!format || !format->levelFormatStyle)
        return QStringLiteral(".");
    return format->levelFormatStyle->separator();
}

// --- Selection --------------------------------------------------------------------------------------

bool VLDTopicMapView::isSelected() const
{
    const NodePtr node = topicNode();
    const auto map = node ? node->derivedMap() : nullptr;
    return map && map->selectedTopicNodes().contains(node.get());
}

void VLDTopicMapView::setIsSelected(bool selected)
{
    const NodePtr node = topicNode();
    const auto map = node ? node->derivedMap() : nullptr;
    if (!map)
        return;
    if (selected)
        map->addTopicNodeToSelection(node.get());
    else
        map->removeTopicNodeFromSelection(node.get());
}

// --- Resets -----------------------------------------------------------------------------------------

void VLDTopicMapView::resetChildrenManualLocationRecursively()
{
    const NodePtr node = topicNode();
    if (!node)
        return;
    for (const NodePtr &child : QList<NodePtr>(node->children())) {
        if (!child->isFloatingTopic() && child->view())
            child->view()->resetManualLocationRecursively();
    }
}

void VLDTopicMapView::resetManualLocationRecursively()
{
    resetChildrenManualLocationRecursively();
    const bool moved = m_layoutState.moved || float(m_layoutState.numbers[LayoutState::XOffset]) != 0.0f
                       || float(m_layoutState.numbers[LayoutState::YOffset]) != 0.0f;
    setHasBeenMoved(false);
    setXOffset(double(0.0f));
    setYOffset(double(0.0f));
    if (moved) {
        if (const NodePtr node = topicNode())
            VLNotificationCenter::defaultCenter().postNotificationName(InvalidateLayoutNotification, node.get());
    }
}

void VLDTopicMapView::resetVisualStyles()
{
    const NodePtr node = topicNode();
    const auto clear = [](const std::shared_ptr<VLDataObject> &sub, const QStringList &keys) {
        if (!sub)
            return;
        // Only values the record holds are given up: clearing an absent one
        // would still write the sub-record's empty placeholders.
        for (const QString &key : keys) {
            const QVariant value = sub->valueForKey(key);
            const bool held = value.isValid() && !value.isNull()
                              && !(value.typeId() == QMetaType::QString && value.toString().isEmpty());
            if (held)
                sub->setValueForKey(QVariant(), key);
        }
    };
    // Children that inherit the group redraw; then the group stops handing
    // its values down.
    const auto handDown = [this, &node](const QString &group, const QString &keyPath) {
        const auto sub = subStyleForKey(group);
        if (!sub)
            return;
        bool inherits = sub->valueForKey(QStringLiteral("childrenInheritValues")).toBool();
        for (NodePtr ancestor = node ? node->parent() : nullptr; !inherits && ancestor; ancestor = ancestor->parent()) {
            const auto view = ancestor->view();
            const auto theirs = view ? view->subStyleForKey(group) : nullptr;
            inherits = theirs && theirs->valueForKey(QStringLiteral("childrenInheritValues")).toBool();
        }
        if (inherits && node) {
            for (const NodePtr &child : node->children()) {
                if (child->topicNodeType() == node->topicNodeType())
                    child->recursivelyTriggerUpdateForStyleSetting(keyPath);
            }
        }
        if (!sub->valueForKey(QStringLiteral("childrenInheritValues")).isNull())
            sub->setValueForKey(QVariant(), QStringLiteral("childrenInheritValues"));
    };

    clear(lineStyle(),
          {QStringLiteral("drawsStroke"), QStringLiteral("lineCap"), QStringLiteral("lineDash"),
           QStringLiteral("lineEndTerminator"), QStringLiteral("lineEndTerminatorScale"), QStringLiteral("lineJoin"),
           QStringLiteral("lineStartTerminator"), QStringLiteral("lineStartTerminatorScale"),
           QStringLiteral("strokeColor"), QStringLiteral("strokeWidth")});
    handDown(QStringLiteral("lineStyle"), QStringLiteral("lineStyle.drawsStroke"));
    if (const auto fill = fillStyle()) {
        clear(fill, {QStringLiteral("drawsFill"), QStringLiteral("fillMode"), QStringLiteral("solidFillColor"),
                     QStringLiteral("startGradientFillColor"), QStringLiteral("endGradientFillColor"),
                     QStringLiteral("basicGradientAngle"), QStringLiteral("advancedGradientColors"),
                     QStringLiteral("advancedGradientMode"), QStringLiteral("advancedGradientAngle"),
                     QStringLiteral("advancedGradientRadialXOffset"), QStringLiteral("advancedGradientRadialYOffset"),
                     QStringLiteral("drawsGlassyEffect")});
        if (fill->textureImage())
            fill->setTextureImage(nullptr);
        clear(fill, {QStringLiteral("textureImageOpacity"), QStringLiteral("textureImageScale")});
    }
    handDown(QStringLiteral("fillStyle"), QStringLiteral("fillStyle.drawsFill"));
    clear(shapeStyle(), {QStringLiteral("shapeType"), QStringLiteral("cornerStyles"),
                         QStringLiteral("shapeCornerAmount"), QStringLiteral("cloudSeedIndex")});
    handDown(QStringLiteral("shapeStyle"), QStringLiteral("shapeStyle.shapeType"));
    clear(childrenColoringModeStyle(),
          {QStringLiteral("childrenColoringMode"), QStringLiteral("childrenColorsetArray"),
           QStringLiteral("childrenRainbowAngle"), QStringLiteral("childrenRainbowSaturation"),
           QStringLiteral("childrenRainbowBrightness"), QStringLiteral("childrenRainbowAlternating")});
    if (const auto connection = childrenConnectionStyle(); connection && !connection->connectionType().isEmpty())
        connection->setConnectionType(QString());
    clear(effectStyle(), {QStringLiteral("drawsShadow"), QStringLiteral("shadowRadius"), QStringLiteral("shadowColor"),
                          QStringLiteral("shadowXOffset"), QStringLiteral("shadowYOffset"),
                          QStringLiteral("drawsReflection"), QStringLiteral("reflectionHeight"),
                          QStringLiteral("reflectionOffset"), QStringLiteral("reflectionOpacity")});
}

// --- Class operations ----------------------------------------------------------------------------------

QVariant VLDTopicMapView::layoutModeForString(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("Fit"))
        return QVariant(qint64(0));
    if (text == QLatin1String("Fill"))
        return QVariant(qint64(1));
    if (text == QLatin1String("Stretch"))
        return QVariant(qint64(2));
    VLException::raise(QStringLiteral("Unknown layout mode"),
                       QStringLiteral("Vellumar does not understand the layout mode: '%1'. Valid values are: Fit, "
                                      "Fill, Stretch.")
                           .arg(text));
}

QString VLDTopicMapView::stringForLayoutMode(const QVariant &mode)
{
    if (!mode.isValid() || mode.isNull())
        return QString();
    switch (mode.toLongLong()) {
    case 0:
        return QStringLiteral("Fit");
    case 1:
        return QStringLiteral("Fill");
    case 2:
        return QStringLiteral("Stretch");
    default:
        VLException::raise(QStringLiteral("Unknown layout mode"),
                           QStringLiteral("Vellumar does not understand the layout mode: %1").arg(mode.toString()));
    }
}
