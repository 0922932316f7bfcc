/*
 * Keeps one topic's layers on the canvas in step with its view model: the shape layer, the layers
 * of its outside parts and its connector. Changes arrive through one table, shared by the visuals,
 * that leads from a view model or node to the visuals showing it; render and layout changes wait
 * while the title is being edited. createLayers builds the layers, startObserving lets changes in,
 * and prepareForRemoval ends both for good, leaving the destructor to delete the layers. Hit
 * tests, text queries and the topic's controls draw on the same view model and its latest layout.
 */
#include "canvas/VLVTopicNodeVisual.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicConnectorLayer.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLKVONotificationCenter.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMMapViewModel.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLKeyValueObserver.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotification.h"
#include "platform/VLNotificationCenter.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVPartsPlaceholder.h"
#include "shapes/VLVRichTextModel.h"
#include "styles/VLDLineStyle.h"

#include <QMultiHash>
#include <QVarLengthArray>

#include <array>

#include <cmath>

VL_LOGGER(VLVTopicNodeVisual)

namespace {

// The fade-in every new visual's topic gets.  An intent is never changed once
// made, so the topics of one layout result share one instead of holding an
// object each (main thread only, as the visuals).
std::shared_ptr<VLAnimationIntent> sharedFadeInIntent()
{
    // Held weakly, the intent lives as long as some topic or caller holds it. Once the last lets
    // go, lock gives null and the next call makes a fresh one.
    static std::weak_ptr<VLAnimationIntent> shared;
    std::shared_ptr<VLAnimationIntent> intent = shared.lock();
    if (!intent) {
        intent = VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentFadeIn);
        shared = intent;
    }
    return intent;
}

// As a function-local static the maker exists from its first use, whatever the order in which
// other statics are initialized. It starts out empty.
VLVTopicNodeVisual::Maker &topicVisualMaker()
{
    static VLVTopicNodeVisual::Maker maker;
    return maker;
}

// Gives null for a missing view model, a missing shape or a shape model of another class, so
// callers test the result before use.
VLMTopicShapeModelBase *shapeModelOfVisual(VLMTopicNodeViewModel *viewModel)
{
    return viewModel ? dynamic_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get()) : nullptr;
}

// The service may be unset, which counts as not terminating; calling an empty function would
// throw.
bool applicationTerminating()
{
    const auto &terminating = VLDocumentServices::shared().applicationIsTerminating;
    return terminating && terminating();
}

// The notifications every topic visual hears, registered once for all of
// them: each is passed to the visuals of its sender (the topic's view model
// or node), found in one table, instead of the notification center keeping
// a registration per visual and name.  A visual is in the table under its
// view model and its node while it observes.
class VLVTopicVisualNotifications : public QObject
{
public:
    static VLVTopicVisualNotifications &shared()
    {
        // Never deleted, so a visual that is destroyed late, while the program's statics are
        // going, can still take itself out of the table.
        static VLVTopicVisualNotifications *instance = new VLVTopicVisualNotifications();
        return *instance;
    }

    // The check for earlier visuals has to come before the insertions: afterwards the object would
    // seem to be known already and its keys would not be registered.
    void add(const VLVTopicNodeVisual *visual, VLObject *viewModel, VLObject *node)
    {
        // The first visual of an object registers its key-value changes.
        if (!hasVisuals(senderKey(viewModel)))
            registerKeys(viewModel, ViewModelKeys);
        if (!hasVisuals(senderKey(node)))
            registerKeys(node, NodeKeys);
        // A visual is entered twice, under its view model and under its node, because
        // notifications name either of them as the sender.
        insertVisual(senderKey(viewModel), const_cast<VLVTopicNodeVisual *>(visual));
        insertVisual(senderKey(node), const_cast<VLVTopicNodeVisual *>(visual));
    }
    void remove(const VLVTopicNodeVisual *visual, VLObject *viewModel, VLObject *node)
    {
        // The visual is taken out first, so that the tests below see whether others still show the
        // same object.
        removeVisual(senderKey(viewModel), const_cast<VLVTopicNodeVisual *>(visual));
        removeVisual(senderKey(node), const_cast<VLVTopicNodeVisual *>(visual));
        // The last one ends them (an object already gone has ended them).
        if (!hasVisuals(senderKey(viewModel)))
            unregisterKeys(viewModel);
        if (!hasVisuals(senderKey(node)))
            unregisterKeys(node);
        // The tables keep no room for a map that is gone.
        if (m_objects.isEmpty())
            m_objects = {};
        if (m_moreVisuals.isEmpty())
            m_moreVisuals = {};
    }

private:
    using Handler = void (VLVTopicNodeVisual::*)(const VLNotification &);
    using KeyHandler = void (VLVTopicNodeVisual::*)(const QString &, VLObject *, const VLKeyValueChange &,
                                                    const QVariant &);

    // The keys observed on a topic's view model and node.  One registration
    // per object and key, however many visuals show the object, instead of
    // one subscription per visual and key: the registrations' context is the
    // key's index here, and a change goes to the object's visuals in the
    // table.
    struct ObservedKey
    {
        // The key path, compared in registrationEnded to find which bit to clear.
        QString key;
        // The member function called on a visual of the changed object.
        KeyHandler handler;
    };
    // The position of a key matters three times: it is the bit in registeredKeys, the bit in the
    // two masks below and the context handed to the observation. Reordering the list means
    // changing the masks with it.
    static const std::array<ObservedKey, 4> &observedKeys()
    {
        static const std::array<ObservedKey, 4> keys{{
            {QStringLiteral("RenderInvalid"), &VLVTopicNodeVisual::renderInvalidForKeyPath},
            {QStringLiteral("LayoutInvalid"), &VLVTopicNodeVisual::layoutInvalidForKeyPath},
            {QStringLiteral("ConnectorTypeChanged"), &VLVTopicNodeVisual::connectorTypeChangedForKeyPath},
            {VLTopicNodeWillBeRemoved, &VLVTopicNodeVisual::topicNodeWillBeRemovedForKeyPath},
        }};
        return keys;
    }
    // Notifications name their sender as a QObject.
    static const void *senderKey(const VLObject *object) { return static_cast<const QObject *>(object); }
    // Bits 0 to 2: RenderInvalid, LayoutInvalid and ConnectorTypeChanged are observed on the view
    // model.
    static constexpr quint8 ViewModelKeys = 0b0111;
    // Bit 3: the announced removal is observed on the node. The eight bits of the type limit the
    // list to eight keys.
    static constexpr quint8 NodeKeys = 0b1000;

    // Stands between the observed objects and the table, which is handed on as a plain pointer;
    // that holds because the table is never deleted.
    class KeyForwarder : public VLKeyValueObserver
    {
    public:
        explicit KeyForwarder(VLVTopicVisualNotifications *table) : m_table(table) {}
        void observeValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                    void *context) override
        {
            // The context is an index dressed as a pointer, not an address: a change of
            // LayoutInvalid arrives with 1.
            m_table->deliverChange(keyPath, object, change, int(reinterpret_cast<quintptr>(context)));
        }
        void observationRemoved(VLObject *object, const QString &keyPath) override
        {
            // Also when the object is being destroyed: its registrations are
            // gone and must not be ended again.
            m_table->registrationEnded(object, keyPath);
        }

    private:
        VLVTopicVisualNotifications *m_table;
    };

    // Walks the key list and takes the positions whose bit is set: 0b0111 registers 0, 1 and 2 and
    // passes over 3. This runs before the visual is inserted, so the entry may exist for a moment
    // with keys and no visual.
    void registerKeys(VLObject *object, quint8 keys)
    {
        if (!object)
            return;
        const auto &all = observedKeys();
        for (int i = 0; i < int(all.size()); ++i) {
            if (!(keys & (1u << i)))
                continue;
            // The entry is looked up anew on each turn instead of being held by reference across
            // addObserver, since a change to the hash could move it.
            m_objects[senderKey(object)].registeredKeys |= quint8(1u << i);
            object->addObserver(m_forwarder, all[size_t(i)].key, 0, reinterpret_cast<void *>(quintptr(i)));
        }
    }
    void unregisterKeys(VLObject *object)
    {
        const auto found = m_objects.constFind(senderKey(object));
        // An object already destroyed has had its bits cleared by registrationEnded, so this
        // returns before the pointer is followed.
        if (!object || found == m_objects.constEnd() || !found->registeredKeys)
            return;
        // The bits are copied and the entry is looked up again after the loop, because the loop
        // must not depend on an entry that registrationEnded may change or erase.
        const quint8 keys = found->registeredKeys;
        const auto &all = observedKeys();
        for (int i = 0; i < int(all.size()); ++i) {
            if (keys & (1u << i))
                object->removeObserver(m_forwarder.get(), all[size_t(i)].key);
        }
        const auto entry = m_objects.find(senderKey(object));
        if (entry == m_objects.end())
            return;
        entry->registeredKeys = 0;
        // An entry stays while it has a visual or a registered key; with neither it goes.
        if (!entry->firstVisual)
            m_objects.erase(entry);
    }
    void registrationEnded(const VLObject *object, const QString &keyPath)
    {
        const auto found = m_objects.find(senderKey(object));
        if (found == m_objects.end())
            return;
        const auto &all = observedKeys();
        for (int i = 0; i < int(all.size()); ++i) {
            // Clears the bit of the ended key: 0b0111 without LayoutInvalid (bit 1) leaves 0b0101.
            // The other registrations of the object are not affected.
            if (all[size_t(i)].key == keyPath)
                found->registeredKeys &= quint8(~(1u << i));
        }
        // With a visual still listed the entry stays, even without keys, so that notifications
        // from this sender still find the visual and remove can take it out.
        if (!found->registeredKeys && !found->firstVisual)
            m_objects.erase(found);
    }
    void deliverChange(const QString &keyPath, VLObject *object, const VLKeyValueChange &change, int index)
    {
        const auto &all = observedKeys();
        if (index < 0 || index >= int(all.size()))
            return;
        const KeyHandler handler = all[size_t(index)].handler;
        // The handlers share one signature whose last argument none of them reads, so an empty
        // value is passed for it.
        callVisualsOf(senderKey(object),
                      [&](VLVTopicNodeVisual *visual) { (visual->*handler)(keyPath, object, change, QVariant()); });
    }

    // The names are registered without a sender, so one registration hears them from any object;
    // the table then decides whether a visual is concerned.
    VLVTopicVisualNotifications() : m_forwarder(std::make_shared<KeyForwarder>(this))
    {
        listen(VLPartRenderInvalid, &VLVTopicNodeVisual::partRenderInvalid);
        listen(VLPartBeingRemoved, &VLVTopicNodeVisual::partBeingRemoved);
        listen(VLTopicShapeChanging, &VLVTopicNodeVisual::shapeChanging);
        listen(VLDisplayLayerForTopicIfNeeded, &VLVTopicNodeVisual::displayImmediatelyIfNeeded);
        // The name has two overloads, and qOverload picks the one that takes a notification.
        listen(VLUpdateTopicControls, qOverload<const VLNotification &>(&VLVTopicNodeVisual::refreshTopicControls));
        auto &center = VLNotificationCenter::defaultCenter();
        // A node's last words carry its address as text, not as the sender.
        center.addObserver(
            this, TopicNodeBeingDeallocatedNotification, nullptr, [this](const VLNotification &notification) {
                // The text "0x1f40" is read as hexadecimal 1f40, that is 8000. Without the prefix,
                // or when the digits cannot be read, ok stays false and nothing is delivered.
                bool ok = false;
                const QString text = notification.userInfoValue(QStringLiteral("pointerString")).toString();
                const quintptr address =
                    text.startsWith(QLatin1String("0x")) ? quintptr(text.mid(2).toULongLong(&ok, 16)) : 0;
                // The address serves as a key to look up and is not followed here, as the node is
                // on its way out.
                if (ok)
                    deliver(reinterpret_cast<const void *>(address), notification,
                            &VLVTopicNodeVisual::topicNodeGoingAway);
            });
        // Every visual of the document's topics.
        center.addObserver(this, RefreshTopicControlsNotification, nullptr, [this](const VLNotification &notification) {
            const QObject *document = notification.objectIdentity();
            if (!document)
                return;
            // The visuals are collected first and called afterwards, so neither table is being
            // walked while a visual's code runs.
            QList<VLVTopicNodeVisual *> visuals;
            const auto consider = [&](const void *sender, VLVTopicNodeVisual *visual) {
                // A visual is found under its view model as well as its node. Counting it under
                // the node alone refreshes it once.
                if (!visual || sender != static_cast<const QObject *>(visual->topicNode()))
                    return;
                const auto map = visual->topicNode()->derivedMap();
                // A topic without a map, or in the map of another document, is passed over.
                if (map && map->document() == document)
                    visuals.append(visual);
            };
            for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it)
                consider(it.key(), it->firstVisual);
            for (auto it = m_moreVisuals.cbegin(); it != m_moreVisuals.cend(); ++it)
                consider(it.key(), it.value());
            for (VLVTopicNodeVisual *visual : std::as_const(visuals))
                visual->refreshTopicControls();
        });
    }

    void listen(const QString &name, Handler handler)
    {
        VLNotificationCenter::defaultCenter().addObserver(this, name, nullptr,
                                                          [this, handler](const VLNotification &notification) {
                                                              // A notification posted without a sender has no key
                                                              // in the table and goes to no visual.
                                                              if (const QObject *sender = notification.objectIdentity())
                                                                  deliver(sender, notification, handler);
                                                          });
    }

    void deliver(const void *sender, const VLNotification &notification, Handler handler)
    {
        callVisualsOf(sender, [&](VLVTopicNodeVisual *visual) { (visual->*handler)(notification); });
    }

    // Handlers may end observations (their own or others'): each visual of
    // the sender is called only while it is still in the table.
    template <class Call>
    void callVisualsOf(const void *sender, Call call)
    {
        // The visuals are copied out before the first call, since a handler can change both tables
        // and would invalidate iterators into them. Up to four fit without a heap allocation.
        QVarLengthArray<VLVTopicNodeVisual *, 4> visuals;
        const auto found = m_objects.constFind(sender);
        if (found == m_objects.constEnd() || !found->firstVisual)
            return;
        visuals.append(found->firstVisual);
        const auto range = m_moreVisuals.equal_range(sender);
        for (auto it = range.first; it != range.second; ++it)
            visuals.append(it.value());
        for (VLVTopicNodeVisual *visual : visuals) {
            // The test compares pointers without following them, so a visual that an earlier
            // handler destroyed and took out of the table is skipped without being touched.
            if (holdsVisual(sender, visual))
                call(visual);
        }
    }

    bool hasVisuals(const void *sender) const
    {
        const auto found = m_objects.constFind(sender);
        // The entry alone does not suffice: it can exist for registered keys while no visual is
        // listed.
        return found != m_objects.constEnd() && found->firstVisual;
    }
    bool holdsVisual(const void *sender, VLVTopicNodeVisual *visual) const
    {
        const auto found = m_objects.constFind(sender);
        if (found == m_objects.constEnd() || !found->firstVisual)
            return false;
        // The remaining visuals are worth searching only when there is a first one, because the
        // other table is never filled without it.
        return found->firstVisual == visual || m_moreVisuals.contains(sender, visual);
    }
    void insertVisual(const void *sender, VLVTopicNodeVisual *visual)
    {
        // Creates the entry when registerKeys has not done so already. The reference stays good
        // through the insertion below, which goes into the other table.
        Entry &entry = m_objects[sender];
        if (!entry.firstVisual)
            entry.firstVisual = visual;
        else
            m_moreVisuals.insert(sender, visual);
    }
    void removeVisual(const void *sender, VLVTopicNodeVisual *visual)
    {
        const auto found = m_objects.find(sender);
        if (found == m_objects.end())
            return;
        // When the first visual goes, one of the others moves up into its place. So firstVisual is
        // null exactly when no visual is left, which hasVisuals and callVisualsOf rely on.
        if (found->firstVisual == visual) {
            const auto more = m_moreVisuals.find(sender);
            if (more != m_moreVisuals.end()) {
                found->firstVisual = more.value();
                m_moreVisuals.erase(more);
            } else {
                found->firstVisual = nullptr;
            }
        } else {
            m_moreVisuals.remove(sender, visual);
        }
        // With keys still registered the entry has to stay, because unregisterKeys reads from it
        // which ones to end.
        if (!found->firstVisual && !found->registeredKeys)
            m_objects.erase(found);
    }

    // An object's visuals and the keys registered on it: the first visual
    // in place (an object is nearly always shown by one visual, on one
    // canvas), any others beside.
    struct Entry
    {
        // Null while just keys are registered: before the first visual is inserted and between the
        // removal of the last one and the end of its keys.
        VLVTopicNodeVisual *firstVisual = nullptr;
        quint8 registeredKeys = 0; // bits of observedKeys()
    };
    // Keyed by the object's address, which is compared and not followed, so a key may outlast its
    // object.
    QHash<const void *, Entry> m_objects;
    // Holds visuals beyond the first of an object, as when one topic is shown on several canvases.
    QMultiHash<const void *, VLVTopicNodeVisual *> m_moreVisuals;
    // Shared because addObserver is given the shared pointer itself; one forwarder serves all
    // registered objects.
    std::shared_ptr<KeyForwarder> m_forwarder;
};

} // namespace

// The pointers are borrowed, not owned, and the node is read from the view model once. No layer
// exists until createLayers is called.
VLVTopicNodeVisual::VLVTopicNodeVisual(VLMTopicNodeViewModel *viewModel, VLVMapVisualController *controller)
    : m_viewModel(viewModel), m_topicNode(viewModel ? viewModel->topicNode() : nullptr), m_controller(controller)
{
}

VLVTopicNodeVisual::~VLVTopicNodeVisual()
{
    // A visual should have been prepared before it is destroyed. If it was not, that is logged and
    // the preparation is made up for below.
    if (m_shapeLayer && !m_removed)
        VLLogError(QStringLiteral("Deallocating topic node visual without first preparing for removal."));
    // Returns at once when already done. It takes the layers out of the tree before they are
    // deleted here.
    prepareForRemoval();
    delete m_shapeLayer;
    delete m_connectionLayer;
    qDeleteAll(m_outsidePartsLayers);
}

// Holds state that many topics may never need, and is made on first request. Code that only reads
// tests m_rare first, so that a question does not allocate it.
VLVTopicNodeVisual::Rare &VLVTopicNodeVisual::rare()
{
    if (!m_rare)
        m_rare = std::make_unique<Rare>();
    return *m_rare;
}

VLVTopicNodeVisual::Ptr VLVTopicNodeVisual::initWithModel(VLMTopicNodeViewModel *viewModel,
                                                          VLVMapVisualController *controller)
{
    // An installed maker takes the place of the default class for each visual made from then on;
    // the existing ones stay as they are.
    if (topicVisualMaker())
        return topicVisualMaker()(viewModel, controller);
    return std::make_shared<VLVTopicNodeVisual>(viewModel, controller);
}

void VLVTopicNodeVisual::setMaker(Maker maker)
{
    topicVisualMaker() = std::move(maker);
}

// Without a controller, its view model or this topic's own view model there is no layout to ask
// for; callers then fall back on the origin.
std::optional<VLVTopicLayout> VLVTopicNodeVisual::latestLayoutData() const
{
    if (!m_controller || !m_controller->viewModel() || !m_viewModel)
        return std::nullopt;
    return m_controller->viewModel()->latestLayout(m_viewModel);
}

// --- Creation ---------------------------------------------------------------------------

void VLVTopicNodeVisual::createLayers()
{
    // Layers are made once, and not at all after removal, since prepareForRemoval will not run a
    // second time to take them out of the tree.
    if (m_hasLayers || m_removed)
        return;
    m_hasLayers = true;
    VLSCanvasHost *canvas = m_controller ? m_controller->canvasHost() : nullptr;
    m_shapeLayer = new VLSTopicVisualLayer();
    m_shapeLayer->setTopicNodeViewModel(m_viewModel);
    m_shapeLayer->setTopicNodeVisual(this);
    // Transparent until the node's intent fades it in.
    m_shapeLayer->setOpacity(0);
    // Without a canvas the layers are still made and drawn, but the shape layer belongs to no
    // tree.
    if (canvas)
        canvas->holderLayer()->addSublayer(m_shapeLayer);
    // Placed and coloured; in the layer tree (on a canvas) it is given its
    // reflection here too.
    m_shapeLayer->notifyLayoutInvalid();
    m_shapeLayer->display();

    buildParts();
    // Comes after the shape layer has been made transparent, because the parts copy its opacity
    // and so start at 0 together with it.
    placePartLayers();

    // The connector's path is made by the controller once every layer of
    // the result exists (its parent's layer hosts it), not here as well.
    if (buildConnector())
        m_connectionLayer->setOpacity(0);

    // On a canvas the layers now wait at opacity 0 for an animation. An intent to grow or fade in
    // is kept; any other, or none (-1), is replaced by the shared fade-in, without which nothing
    // would ask for the topic to be shown.
    if (canvas && canvas->drawingMode() == VLDrawingModeCanvas && m_topicNode) {
        const auto intent = m_topicNode->animationIntent();
        const int code = intent ? intent->intent() : -1;
        if (code != VLAnimationIntent::VLAnimationIntentGrow && code != VLAnimationIntent::VLAnimationIntentFadeIn)
            m_topicNode->setAnimationIntent(sharedFadeInIntent());
    }
}

// Compares the part models with the existing layers, type by type: both present means an update, a
// model alone a new layer, a layer alone its removal. Without a shape model the remaining part
// layers go. The result reports new layers only, as these have no place in the drawing order yet.
bool VLVTopicNodeVisual::buildParts()
{
    auto *shape = shapeModelOfVisual(m_viewModel);
    bool created = false;
    for (const int type : VLVPartsArrays::outsideParts()) {
        const auto model = shape ? shape->partModelForPartType(type) : nullptr;
        VLLayer *layer = m_outsidePartsLayers.value(type);
        if (model && layer) {
            partLayerNotifyLayoutInvalid(layer);
        } else if (model) {
            // A type for which no layer can be made is not recorded, so the next layout change
            // tries it again.
            if (VLLayer *made = createPartOfType(type, model)) {
                m_outsidePartsLayers.insert(type, made);
                created = true;
            }
        } else if (layer) {
            // Leaves the tree with the next drawing order.
            m_outsidePartsLayers.remove(type);
            partLayerPrepareForRemoval(layer);
            // Through the canvas, which also lets go of the layer's running
            // animations (an expander fading in as its branch folds): the
            // next layout pass would otherwise read the deleted layer.
            if (m_controller && m_controller->canvasHost())
                m_controller->canvasHost()->removeLayerFromTree(layer);
            delete layer;
        }
    }
    return created;
}

// The model is not used here; the kind of layer follows from the part type alone. The new layer
// has no frame yet: the caller records it and placePartLayers gives it one.
VLLayer *VLVTopicNodeVisual::createPartOfType(int partType, const std::shared_ptr<VLVPartsPlaceholder> &)
{
    VLLayer *layer = makePartLayer(partType);
    if (layer)
        layer->setNeedsDisplay();
    return layer;
}

// Makes the connector at most once, and none for a callout or a topic without a connector model.
// True means made just now, so createLayers does not reset the opacity of an existing one.
bool VLVTopicNodeVisual::buildConnector()
{
    if (m_connectionLayer || !m_viewModel || !m_viewModel->connector() || !m_topicNode || m_topicNode->isCallout())
        return false;
    m_connectionLayer = makeConnectorLayer();
    return m_connectionLayer != nullptr;
}

void VLVTopicNodeVisual::placePartLayers()
{
    for (VLLayer *layer : std::as_const(m_outsidePartsLayers)) {
        // Told of the change before its next frame is read below, so that the frame is worked out
        // from the present layout.
        partLayerNotifyLayoutInvalid(layer);
        // A part that appears while its topic is half faded in, at 0.5, starts at 0.5 too instead
        // of standing out at full strength.
        if (m_shapeLayer)
            layer->setOpacity(m_shapeLayer->opacity());
        layer->setFrame(partLayerNextFrame(layer));
        layer->setNeedsDisplay();
    }
}

// --- Observation ---------------------------------------------------------------------------

void VLVTopicNodeVisual::startObserving()
{
    // The flag prevents a second entry in the shared table. Both view model and node are required,
    // as the visual is entered under each.
    if (m_observing || m_removed || !m_viewModel || !m_topicNode)
        return;
    m_observing = true;
    // The view model's render, layout and connector-type changes, part and
    // shape notifications of the view model, the node's removal, display and
    // control notifications of the node, the node's end and the document's
    // control refresh: through the shared table.
    VLVTopicVisualNotifications::shared().add(this, m_viewModel, m_topicNode);
    // The view's z index orders shapes only (topics follow the tree), so
    // only a shape's visual follows its view.  The line dash needs no
    // registration of its own: the view model watches the line style and
    // redraws the topic, and a redraw restyles the connector.
    if (m_topicNode->isShape())
        m_topicNode->addObserver(this, QStringLiteral("view"), &VLVTopicNodeVisual::viewChangedForKeyPath, {},
                                 VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior);
}

// Can be called again without harm to the table: the flag limits the table's removal to a visual
// that was entered, while the two centers are asked in any case.
void VLVTopicNodeVisual::stopObserving()
{
    if (m_observing)
        VLVTopicVisualNotifications::shared().remove(this, m_viewModel, m_topicNode);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    if (m_rare) {
        // The weak references go together with the registrations; otherwise startObservingView
        // would take a view for already observed and not register again.
        m_rare->observedView.reset();
        m_rare->observedLineStyle.reset();
    }
    m_observing = false;
}

void VLVTopicNodeVisual::viewChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                               const QVariant &)
{
    // The prior call comes while the old view is still in place and ends its observation; the call
    // after the change starts with the new one.
    if (change.isPrior)
        stopObservingView();
    else
        startObservingView();
}

void VLVTopicNodeVisual::startObservingView()
{
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    // Nothing to do without a view or when this same view is already observed; a second
    // registration would report each change twice.
    if (!view || (m_rare && m_rare->observedView.lock() == view))
        return;
    // At most one view is observed at a time, so the earlier one is let go before the new one is
    // noted.
    stopObservingView();
    rare().observedView = view;
    m_observesZIndex = true;
    view->addObserver(this, QStringLiteral("zIndex"), &VLVTopicNodeVisual::zIndexChangedForKeyPath);
}

void VLVTopicNodeVisual::stopObservingView()
{
    stopObservingLineStyle();
    // The view is held weakly. If it is gone already, the lock fails and there is no registration
    // left to end.
    if (const auto view = m_rare ? m_rare->observedView.lock() : nullptr) {
        if (m_observesZIndex)
            view->removeObserver(this, QStringLiteral("zIndex"), &VLVTopicNodeVisual::zIndexChangedForKeyPath);
    }
    m_observesZIndex = false;
    if (m_rare)
        m_rare->observedView.reset();
}

void VLVTopicNodeVisual::observedLineStyleChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                            const QVariant &)
{
    if (change.isPrior)
        stopObservingLineStyle();
    else
        startObservingLineStyle();
}

void VLVTopicNodeVisual::startObservingLineStyle()
{
    const auto view = std::dynamic_pointer_cast<VLDTopicMapView>(m_rare ? m_rare->observedView.lock() : nullptr);
    const auto lineStyle = view ? view->lineStyle() : nullptr;
    if (!lineStyle || (m_rare && m_rare->observedLineStyle.lock() == lineStyle))
        return;
    stopObservingLineStyle();
    rare().observedLineStyle = lineStyle;
    lineStyle->addObserver(this, QStringLiteral("lineDash"), &VLVTopicNodeVisual::lineDashChangedForKeyPath);
}

void VLVTopicNodeVisual::stopObservingLineStyle()
{
    if (const auto lineStyle = m_rare ? m_rare->observedLineStyle.lock() : nullptr)
        lineStyle->removeObserver(this, QStringLiteral("lineDash"), &VLVTopicNodeVisual::lineDashChangedForKeyPath);
    if (m_rare)
        m_rare->observedLineStyle.reset();
}

void VLVTopicNodeVisual::renderInvalidForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                 const QVariant &)
{
    // The prior call announces a change that has not been made, so drawing now would show the old
    // state.
    if (change.isPrior || !m_shapeLayer)
        return;
    // While the title is edited the change is noted and followed later by applyDeferredChanges.
    if (!deferWhileEditing(DeferredRender))
        followRenderInvalid();
}

// Needs the shape layer; both callers check for it first. The connector is restyled too, because
// its colour and dash can change with the topic's look.
void VLVTopicNodeVisual::followRenderInvalid()
{
    // The colours drawn far out and in the whole-map overview follow too.
    m_shapeLayer->refreshShapeAppearance();
    m_shapeLayer->setNeedsDisplay();
    connectorLineColorChanged();
    connectorLineDashChanged();
    m_shapeLayer->updateTooltips();
}

void VLVTopicNodeVisual::layoutInvalidForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                 const QVariant &)
{
    // While the application terminates, a new layout would be shown to nobody, so it is skipped.
    if (change.isPrior || !m_shapeLayer || applicationTerminating())
        return;
    if (!deferWhileEditing(DeferredLayout))
        followLayoutInvalid();
}

void VLVTopicNodeVisual::followLayoutInvalid()
{
    m_shapeLayer->notifyLayoutInvalid();
    // Parts come after the shape layer has been told and before the frames are set below, so that
    // a new part is placed in the same pass as the old ones.
    const bool changed = buildParts();
    connectorUpdateFromConnectorModel();
    // Just a newly made part calls for a new order; a part that went has already been taken out of
    // the tree.
    if (changed && m_controller)
        m_controller->refreshDrawingOrder();
    placePartLayers();
    // A topic that changes size without moving is in no layout result: its
    // layers follow here.
    if (m_shapeLayer->frame() != m_shapeLayer->nextFrame())
        animateLayoutChange();
    // The controls are placed beside the topic's shape, so the cached ones no longer fit.
    refreshTopicControls();
}

bool VLVTopicNodeVisual::deferWhileEditing(int change)
{
    // False tells the caller to follow the change at once. That is the case without an editor,
    // without a controller to note the visual with, and after removal.
    if (!editingView() || !m_controller || m_removed)
        return false;
    // The controller is told about the first waiting change only. A render change followed by two
    // layout changes sets two bits and registers the visual once.
    const bool first = rare().deferredChanges == 0;
    rare().deferredChanges |= change;
    if (first)
        m_controller->noteDeferredChanges(this);
    return true;
}

void VLVTopicNodeVisual::applyDeferredChanges()
{
    // The bits are taken and cleared before anything is followed, so a change that comes in
    // meanwhile starts a new round instead of being wiped out. A second call with nothing waiting
    // does nothing.
    const int changes = m_rare ? std::exchange(m_rare->deferredChanges, 0) : 0;
    if (!m_shapeLayer || m_removed || applicationTerminating())
        return;
    if (changes & DeferredRender)
        followRenderInvalid();
    // The layout follows after the look when both are waiting, so the parts and frames are settled
    // last.
    if (changes & DeferredLayout)
        followLayoutInvalid();
}

void VLVTopicNodeVisual::connectorTypeChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                        const QVariant &)
{
    if (!change.isPrior)
        connectorTypeChanged();
}

void VLVTopicNodeVisual::zIndexChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                 const QVariant &)
{
    // The order of one shape affects how it overlaps the others, so the whole map's order is
    // refreshed and not just this visual.
    if (!change.isPrior && m_controller)
        m_controller->refreshDrawingOrder();
}

void VLVTopicNodeVisual::lineDashChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                   const QVariant &)
{
    if (!change.isPrior)
        connectorLineDashChanged();
}

void VLVTopicNodeVisual::partRenderInvalid(const VLNotification &notification)
{
    const int type = notification.userInfoValue(QStringLiteral("partNumber")).toInt();
    // An outside part has a layer of its own and is redrawn alone. Any other part is drawn within
    // the shape layer, where just its frame is marked for redrawing.
    if (VLLayer *layer = m_outsidePartsLayers.value(type)) {
        layer->setNeedsDisplay();
        partLayerEstablishTooltips(layer);
        return;
    }
    auto *shape = shapeModelOfVisual(m_viewModel);
    const auto part = shape ? shape->partModelForPartType(type) : nullptr;
    if (part && m_shapeLayer) {
        m_shapeLayer->setNeedsDisplayInRect(part->frame());
        m_shapeLayer->updateTooltipForPartModel(part);
    }
}

void VLVTopicNodeVisual::partBeingRemoved(const VLNotification &notification)
{
    const int type = notification.userInfoValue(QStringLiteral("partType")).toInt();
    if (VLVPartsArrays::mainRectParts().contains(type)) {
        auto *shape = shapeModelOfVisual(m_viewModel);
        auto part = shape ? shape->partModelForPartType(type) : nullptr;
        // The shape model may have let go of the part already; then the part that the notification
        // carries is used, since it identifies the tooltip to remove.
        if (!part) {
            auto *object = qobject_cast<VLVPartsPlaceholder *>(
                VLObject::objectFromVariant(notification.userInfoValue(QStringLiteral("part"))));
            // Turns the plain pointer back into a shared one. It is null when no shared owner is
            // left.
            if (object)
                part = std::dynamic_pointer_cast<VLVPartsPlaceholder>(object->weak_from_this().lock());
        }
        if (m_shapeLayer)
            m_shapeLayer->removeTooltipForPartModel(part);
    }
    if (VLVPartsArrays::outsideParts().contains(type)) {
        // Taken out of the table before it is deleted, so nothing called on the way can find the
        // layer there. The canvas is told first, which also ends the layer's running animations,
        // as in buildParts.
        if (VLLayer *layer = m_outsidePartsLayers.take(type)) {
            partLayerRemoveTooltips(layer);
            partLayerPrepareForRemoval(layer);
            if (m_controller && m_controller->canvasHost())
                m_controller->canvasHost()->removeLayerFromTree(layer);
            delete layer;
        }
    }
}

void VLVTopicNodeVisual::shapeChanging(const VLNotification &)
{
    // The tooltips lie over the places of the old shape's parts. They are set again when the next
    // render change calls updateTooltips.
    if (m_shapeLayer)
        m_shapeLayer->removeTooltips();
}

void VLVTopicNodeVisual::displayImmediatelyIfNeeded(const VLNotification &)
{
    if (m_shapeLayer)
        m_shapeLayer->displayIfNeeded();
}

void VLVTopicNodeVisual::topicNodeGoingAway(const VLNotification &notification)
{
    if (!m_topicNode)
        return;
    const QString identifier = notification.userInfoValue(QStringLiteral("vlObjectId")).toString();
    const QString pointer = notification.userInfoValue(QStringLiteral("pointerString")).toString();
    // Both identifier and address must match: an address may be used again by a later node, and
    // then the identifier tells them apart.
    if (m_topicNode->objectIdentifier() == identifier && pointer == m_topicNode->pointerString())
        stopObserving();
}

void VLVTopicNodeVisual::topicNodeWillBeRemovedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                          const QVariant &)
{
    if (change.isPrior || !m_topicNode || m_removed)
        return;
    const auto intent = m_topicNode->animationIntent();
    // An intent that already leads out, collapse or fade-out, is kept. Anything else, such as a
    // fade-in still waiting, would play the wrong way and is replaced by a fade-out.
    if (!intent
        || (intent->intent() != VLAnimationIntent::VLAnimationIntentCollapse
            && intent->intent() != VLAnimationIntent::VLAnimationIntentFadeOut))
        m_topicNode->setAnimationIntent(
            VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentFadeOut));
    // The visual may be released by what follows.
    const auto keep = weak_from_this().lock();
    // The controller acts on the intent while the layers are still in place; prepareForRemoval
    // then takes them off the canvas.
    if (m_controller)
        m_controller->processIntendedAnimationForTopicNode(m_topicNode);
    prepareForRemoval();
}

// --- Position and zoom -------------------------------------------------------------------

void VLVTopicNodeVisual::notifyPositionChangedWithoutUpdatingConnectors()
{
    // Differs from notifyPositionChanged in leaving the connector alone. A caller moving many
    // topics can call updateConnection once both ends of a connector are where they belong.
    if (m_shapeLayer) {
        m_shapeLayer->notifyPositionChanged();
        for (VLLayer *layer : std::as_const(m_outsidePartsLayers))
            partLayerNotifyPositionChanged(layer);
        if (auto *shape = shapeModelOfVisual(m_viewModel)) {
            if (VLVRichTextModel *text = shape->textPart())
                text->notifyPositionChanged();
        }
    }
    // The controls' frames include the topic's location, so a move makes the cached ones stale.
    refreshTopicControls();
}

void VLVTopicNodeVisual::notifyPositionChanged()
{
    if (m_shapeLayer) {
        m_shapeLayer->notifyPositionChanged();
        for (VLLayer *layer : std::as_const(m_outsidePartsLayers))
            partLayerNotifyPositionChanged(layer);
        // Comes after the shape layer and the parts have been told, so the connector is led to the
        // topic's new place.
        connectorUpdateFromConnectorModel();
        if (auto *shape = shapeModelOfVisual(m_viewModel)) {
            if (VLVRichTextModel *text = shape->textPart())
                text->notifyPositionChanged();
        }
    }
    refreshTopicControls();
}

void VLVTopicNodeVisual::updateConnection()
{
    connectorUpdateFromConnectorModel();
}

void VLVTopicNodeVisual::updateFrames()
{
    if (!m_shapeLayer)
        return;
    // The frames are set directly, without an animation. Each layer is told first and then moved,
    // as its next frame has to be worked out before it can be taken over.
    m_shapeLayer->notifyFrameInvalid();
    connectorUpdateFromConnectorModel();
    connectorJumpToNextFrame();
    for (VLLayer *layer : std::as_const(m_outsidePartsLayers)) {
        partLayerNotifyLayoutInvalid(layer);
        layer->setFrame(partLayerNextFrame(layer));
    }
    refreshTopicControls();
}

// Puts the topic at its final place and strength at once. Shape and connector are made opaque too,
// so one caught in the middle of a fade does not stay half transparent.
void VLVTopicNodeVisual::jumpLayersToNextFrames()
{
    if (!m_shapeLayer || m_removed)
        return;
    m_shapeLayer->jumpToNextFrames();
    m_shapeLayer->setOpacity(1);
    for (VLLayer *layer : std::as_const(m_outsidePartsLayers))
        layer->setFrame(partLayerNextFrame(layer));
    connectorJumpToNextFrame();
    if (m_connectionLayer)
        m_connectionLayer->setOpacity(1);
}

QRectF VLVTopicNodeVisual::nextFrameOfLayer(VLLayer *layer) const
{
    if (!layer)
        return QRectF();
    if (m_shapeLayer) {
        // A null next frame, with neither width nor height, means that none has been worked out
        // yet, and the present frame stands in. The reflection is treated the same way.
        if (layer == m_shapeLayer)
            return m_shapeLayer->nextFrame().isNull() ? layer->frame() : m_shapeLayer->nextFrame();
        if (layer == m_shapeLayer->reflection())
            return m_shapeLayer->nextReflectionFrame().isNull() ? layer->frame() : m_shapeLayer->nextReflectionFrame();
    }
    // The part is searched for by identity, so partLayerNextFrame is asked about this topic's own
    // parts only; a layer not known here answers with its present frame.
    for (VLLayer *part : m_outsidePartsLayers) {
        if (part == layer)
            return partLayerNextFrame(layer);
    }
    return layer->frame();
}

QRectF VLVTopicNodeVisual::nextFrameOfConnector() const
{
    if (!m_connectionLayer)
        return QRectF();
    return m_connectionLayer->nextFrame().isNull() ? m_connectionLayer->frame() : m_connectionLayer->nextFrame();
}

// The change of size is shown in one step, including full opacity, rather than played between the
// two frames.
void VLVTopicNodeVisual::animateLayoutChange()
{
    jumpLayersToNextFrames();
}

// --- Removal -----------------------------------------------------------------------------------

void VLVTopicNodeVisual::prepareForRemoval()
{
    if (m_removed)
        return;
    // Set before anything is undone, because ending observations or removing layers may lead back
    // here; the nested call then returns at once.
    m_removed = true;
    // Observations.
    try {
        // Has to run before stopObserving, which drops the reference to the view that is needed
        // here to end its registration.
        stopObservingView();
    } catch (const VLException &exception) {
        // The failure is logged and not passed on, so the layers below are still taken down. The
        // destructor also comes through here, and an exception leaving a destructor would end the
        // program.
        VLLogWarn(QStringLiteral("Caught error when removing topic node visual: %1").arg(exception.reason()));
        logStackTraceToLogAtLevel(exception, 30);
    }
    stopObserving();
    // Layers: they leave the canvas now (a removal animation would keep
    // them until it ends).  When the whole canvas goes no animation is
    // left to need the parent.
    const bool canvasGoes = m_controller && m_controller->isBeingRemoved();
    // Null without a controller or canvas; the layers are then just unlinked from whatever parent
    // they have.
    VLSCanvasLayer *holder =
        m_controller && m_controller->canvasHost() ? m_controller->canvasHost()->holderLayer() : nullptr;
    if (m_shapeLayer) {
        // Its tooltips go with it.
        m_shapeLayer->prepareForRemoval(!canvasGoes);
        // The reflection is a layer of its own in the holder, so it has to be taken out separately
        // from the shape layer.
        if (holder) {
            holder->removeSublayer(m_shapeLayer);
            if (VLLayer *reflection = m_shapeLayer->reflection())
                holder->removeSublayer(reflection);
        }
        m_shapeLayer->removeFromSuperlayer();
        if (VLLayer *reflection = m_shapeLayer->reflection())
            reflection->removeFromSuperlayer();
    }
    // The connector stays with its host (the parent's item) while it
    // fades; it goes with the visual.
    if (m_connectionLayer)
        connectorPrepareForRemoval(!canvasGoes);
    if (m_rare)
        m_rare->topicControls.clear();
    for (VLLayer *layer : std::as_const(m_outsidePartsLayers)) {
        partLayerPrepareForRemoval(layer);
        if (holder)
            holder->removeSublayer(layer);
        // The layers are unlinked but not deleted: m_outsidePartsLayers keeps them until the
        // destructor runs.
        layer->removeFromSuperlayer();
    }
    // Leaves the structure itself in place, with just the contents that belong to a visible topic
    // cleared.
    if (m_rare) {
        m_rare->calloutBezierPath.reset();
        m_rare->editingView.clear();
    }
}

// --- Drawing order -------------------------------------------------------------------------------

QList<VLLayer *> VLVTopicNodeVisual::reverseOrderedLayers() const
{
    QList<VLLayer *> layers;
    appendReverseOrderedLayers(layers);
    return layers;
}

// Appends the parts, then the shape, then its reflection, so the caller can gather many topics in
// one list. After removal nothing is added, as the layers have left the canvas.
void VLVTopicNodeVisual::appendReverseOrderedLayers(QList<VLLayer *> &layers) const
{
    if (m_removed)
        return;
    for (VLLayer *layer : m_outsidePartsLayers)
        layers.append(layer);
    if (!m_shapeLayer) {
        VLLogWarn(QStringLiteral("No topic shape layer or view for topic node %1")
                      .arg(m_topicNode ? m_topicNode->vlObjectId() : QString()));
        return;
    }
    layers.append(m_shapeLayer);
    // The topic layer has a reflection exactly while its style draws one
    // (it follows the style whenever the topic's layout is invalidated).
    if (VLLayer *reflection = m_shapeLayer->reflection())
        layers.append(reflection);
}

// --- Hit tests and geometry ------------------------------------------------------------------------

bool VLVTopicNodeVisual::hitTestWithPoint(const QPointF &layerPoint) const
{
    // The shape layer outlives the removal until the destructor runs, so the flag is needed to
    // keep a removed topic from being hit.
    return m_shapeLayer && !m_removed && m_shapeLayer->hitTestWithPoint(layerPoint);
}

bool VLVTopicNodeVisual::hitTestWithRect(const QRectF &layerRect) const
{
    return m_shapeLayer && !m_removed && m_shapeLayer->hitTestWithRect(layerRect);
}

// Handles are 6 x 6 squares centred on the corners and edge middles, at the same size for any
// zoom. With a content rect (100, 50, 80 x 40) and a scale of 2, x0 is 197, y0 is 97, w is 160 and
// h is 80. The right handle then starts at (357, 137) and is centred on (360, 140), which is the
// edge middle (180, 70) times 2.
QRectF VLVTopicNodeVisual::boundingRectForResizeHandle(int handle, bool inCanvasCoordinates) const
{
    const auto &geometry = m_viewModel ? m_viewModel->topicShapeModel() : nullptr;
    QRectF r = geometry ? geometry->mainContentRect() : QRectF();
    if (inCanvasCoordinates) {
        const auto layout = latestLayoutData();
        // Without a layout the rectangle stays relative to the topic's own origin.
        r.translate(layout ? layout->absoluteLocation : QPointF());
    }
    const double s = m_controller ? m_controller->scaleFactor() : 1.0;
    const double x0 = r.x() * s - 3, y0 = r.y() * s - 3, w = r.width() * s, h = r.height() * s;
    QPointF origin(x0, y0);
    switch (handle) {
    case TopHandle:
        origin = QPointF(x0 + w / 2, y0);
        break;
    case BottomHandle:
        origin = QPointF(x0 + w / 2, y0 + h);
        break;
    case LeftHandle:
        origin = QPointF(x0, y0 + h / 2);
        break;
    case RightHandle:
        origin = QPointF(x0 + w, y0 + h / 2);
        break;
    case TopLeftHandle:
        origin = QPointF(x0, y0);
        break;
    case TopRightHandle:
        origin = QPointF(x0 + w, y0);
        break;
    case BottomLeftHandle:
        origin = QPointF(x0, y0 + h);
        break;
    case BottomRightHandle:
        origin = QPointF(x0 + w, y0 + h);
        break;
    default:
        break;
    }
    return QRectF(origin, QSizeF(6, 6));
}

int VLVTopicNodeVisual::resizeHandleUnderPoint(const QPointF &layerPoint) const
{
    if (!m_topicNode || m_topicNode->isBoundary())
        return NoHandle;
    // The first match wins, and edges come before corners. On a topic so small that its handles
    // overlap, the point therefore goes to an edge handle.
    for (const int handle : {TopHandle, BottomHandle, LeftHandle, RightHandle, TopLeftHandle, TopRightHandle,
                             BottomLeftHandle, BottomRightHandle}) {
        if (boundingRectForResizeHandle(handle, true).contains(layerPoint))
            return handle;
    }
    return NoHandle;
}

int VLVTopicNodeVisual::contentTypeAtPoint(const QPointF &topicPoint) const
{
    auto *shape = shapeModelOfVisual(m_viewModel);
    if (!shape)
        return NoContent;
    static const std::pair<int, int> order[] = {{VLVPartType::Text, TextContent},
                                                {VLVPartType::ImageLeft, LeftImageContent},
                                                {VLVPartType::ImageTop, TopImageContent},
                                                {VLVPartType::ImageRight, RightImageContent},
                                                {VLVPartType::ImageBottom, BottomImageContent}};
    // Text is tested before the images, so where the frames overlap the text is reported. The
    // point must be in the coordinates of the part frames, relative to the topic.
    for (const auto &[type, content] : order) {
        const auto part = shape->partModelForPartType(type);
        if (part && part->frame().contains(topicPoint))
            return content;
    }
    return NoContent;
}

QRectF VLVTopicNodeVisual::getFrameForControlsAtSide(int position) const
{
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    const bool selected = view && view->isSelected();
    QRectF result;
    bool any = false;
    // A copy of the list, so the controls stay available even if asking one of them leads to a
    // refresh.
    const auto controls = topicControls();
    for (const ControlPtr &control : controls) {
        if (control->position() != position)
            continue;
        const QRectF frame = control->frameWhenSelected(selected);
        result = any ? result.united(frame) : frame;
        any = true;
    }
    // One unit of margin is added on each side: frames (10, 10, 20 x 20) and (10, 30, 20 x 20)
    // unite to (10, 10, 20 x 40) and give (9, 9, 22 x 42). A side without controls gives an empty
    // rectangle without the margin.
    return any ? result.adjusted(-1, -1, 1, 1) : QRectF();
}

// --- Text and editing -------------------------------------------------------------------------------

VLVRichTextModel *VLVTopicNodeVisual::titlePart() const
{
    auto *shape = shapeModelOfVisual(m_viewModel);
    VLVRichTextModel *text = shape ? shape->textPart() : nullptr;
    // A text part that provides no storage does not count as a title. Asking whether it does is
    // enough here; textStorage is what fetches the storage itself.
    return text && text->providesTextStorage() ? text : nullptr;
}

VLTextStorage *VLVTopicNodeVisual::textStorage() const
{
    VLVRichTextModel *text = titlePart();
    return text ? text->textStorage() : nullptr;
}

bool VLVTopicNodeVisual::hasTextPart() const
{
    return titlePart() != nullptr;
}

double VLVTopicNodeVisual::minimumTextSizeOnTopic() const
{
    // Read without building the title's storage: a map zoomed out asks
    // this of every topic it sketches.
    VLVRichTextModel *text = titlePart();
    return text ? text->minTextSize() : 1000;
}

void VLVTopicNodeVisual::setEditingView(QWidget *view)
{
    // The same editor set again, or none set twice, must not send the key's change notifications
    // or redraw.
    if (editingView() == view)
        return;
    // What the typing left waiting is shown as the editor goes.
    if (!view)
        applyDeferredChanges();
    // The two calls enclose the assignment, so that observers of the key can see the value before
    // and after it.
    willChangeValueForKey(QStringLiteral("editingView"));
    rare().editingView = view;
    if (m_shapeLayer)
        m_shapeLayer->setNeedsDisplay();
    didChangeValueForKey(QStringLiteral("editingView"));
    if (!view) {
        VLTextStorage *storage = textStorage();
        // When editing ends with an empty title, the parts are arranged anew without its text. The
        // selected content is reset, since it may refer to the text that is gone.
        if (storage && storage->length() == 0) {
            if (auto *shape = shapeModelOfVisual(m_viewModel))
                shape->arrangeParts();
            m_selectedContent = NoContent;
        }
    }
}

void VLVTopicNodeVisual::setSelectedContent(int content)
{
    // Compared before the member is overwritten. The topic is redrawn in any case, but the cursor
    // areas are worked out again only after a real change.
    const bool changed = content != m_selectedContent;
    m_selectedContent = content;
    if (m_shapeLayer)
        m_shapeLayer->setNeedsDisplay();
    // The selected content decides which resize places the canvas offers.
    if (VLSCanvasView *canvas = changed && m_controller ? m_controller->mapView() : nullptr)
        canvas->invalidateCursorRectsForView();
}

void VLVTopicNodeVisual::updateAdornmentInsertionCursorDisplay(bool showing, const QRectF &rect)
{
    m_adornmentCursorShowing = showing;
    // A null rect is not worth allocating the rare state for. Where that state exists the null
    // rect is stored, so that the earlier place is forgotten.
    if (m_rare || !rect.isNull())
        rare().adornmentCursorRect = rect;
    if (m_shapeLayer) {
        // The rect is relative to the path's origin while the layer draws from its frame's origin:
        // with an offset of (5, 5), a rect at (20, 10) is marked at (15, 5).
        m_shapeLayer->setNeedsDisplayInRect(rect.translated(-m_shapeLayer->offsetFromFrameOriginToPathOrigin()));
        // The whole layer is marked too, which also clears the cursor from the place where it was
        // drawn before.
        m_shapeLayer->setNeedsDisplay();
    }
}

// --- Topic controls ------------------------------------------------------------------------------------

void VLVTopicNodeVisual::refreshTopicControls(const VLNotification &)
{
    refreshTopicControls();
}

// Just forgets the controls; topicControls builds them when they are next asked for. Several
// changes in a row therefore cost one rebuilding at most.
void VLVTopicNodeVisual::refreshTopicControls()
{
    if (m_rare)
        m_rare->topicControls.clear();
    m_topicControlsBuilt = false;
}

const QList<VLVTopicNodeVisual::ControlPtr> &VLVTopicNodeVisual::topicControls() const
{
    // The flag is kept apart from the list because an empty list is a valid result; without it a
    // topic with no controls would be rebuilt on each call. The build changes cached state only,
    // hence the const_cast.
    if (!m_topicControlsBuilt)
        const_cast<VLVTopicNodeVisual *>(this)->buildTopicControls();
    // A topic without rare state gets a shared empty list instead of an allocation. The reference
    // returned is to live data and changes with the next refresh.
    static const QList<ControlPtr> none;
    return m_rare ? m_rare->topicControls : none;
}

void VLVTopicNodeVisual::buildTopicControls()
{
    if (m_rare)
        m_rare->topicControls.clear();
    // Set before the early return and before the canvas is told at the end. The canvas may ask for
    // the controls right away, and must find them built instead of starting over.
    m_topicControlsBuilt = true;
    if (!m_topicNode || !m_viewModel || m_removed)
        return;
    // One list for each side, indexed by the control's position, so positions have to lie between
    // 0 and 3.
    QList<ControlPtr> sides[4];
    const auto view = m_topicNode->view();
    VLPersistentDocument *document = m_topicNode->persistentDocument();

    bool presenting = false;
    if (document && document->mainWindowController()) {
        if (auto *presentation = document->mainWindowController()->presentationController())
            presenting = presentation->isRunningPresentation() && presentation->presentationMode() != 2;
    }
    // Stays -1 when the layout data is of another kind; the switch below then leaves the thumbs on
    // the right.
    int endConnection = -1;
    if (auto *layoutData = dynamic_cast<VLMLayoutData *>(m_viewModel->latestLayoutData().get()))
        endConnection = layoutData->getEndConnectionID();
    const auto axis = view ? view->axisLayoutSettings() : nullptr;
    // Without axis settings the orientation is 0, which puts the collapse control on the right.
    const int orientation = axis ? axis->orientation() : 0;
    const double s = m_controller ? m_controller->scaleFactor() : 1.0;

    const auto add = [&](int id, int position, const char *tooltip, const char *image) {
        auto control = VLSTopicControl::control();
        control->setControlId(id);
        control->setPosition(position);
        control->setTooltip(VLLocalizedString(tooltip));
        control->loadImageNamed(QString::fromLatin1(image), QStringLiteral("pdf"));
        sides[position].append(control);
    };

    // Collapse / expand, when the node has a child topic to hide or show.
    bool hasChildren = false;
    for (const auto &child : m_topicNode->children()) {
        // Children of other kinds, callouts among them, do not make a topic collapsible. One
        // fitting child decides it, so the search stops there.
        if (child->isDefaultTopicType() || child->isFloatingTopic()) {
            hasChildren = true;
            break;
        }
    }
    // The orientation is used as an index into a table of four, so a value outside 0 to 3 must not
    // get through; such a topic has no collapse control.
    if (hasChildren && orientation >= 0 && orientation <= 3) {
        static const int sideForOrientation[4] = {VLSTopicControl::Right, VLSTopicControl::Left, VLSTopicControl::Above,
                                                  VLSTopicControl::Below};
        // A topic without a view counts as collapsed and is offered the expand control.
        const bool expanded = view && view->isExpanded();
        if (expanded)
            add(VLSTopicControl::Collapse, sideForOrientation[orientation],
                "Click to collapse children\nRight Click for menu.", "Collapse");
        else
            add(VLSTopicControl::Expand, sideForOrientation[orientation],
                "Click expand children\nShift+Click to expand one level\nRight Click for menu", "Expand");
    }

    // While presenting, the topic can still be collapsed or expanded, but the controls that change
    // the map are left out.
    if (!presenting) {
        int side = VLSTopicControl::Right;
        // Graft and move thumbs go to the side named by the end connection: 0 above, 1 right, 2
        // below, 3 left. The table connectionForSide pairs them the same way round when it looks
        // up the anchor.
        switch (endConnection) {
        case 0:
            side = VLSTopicControl::Above;
            break;
        case 1:
            side = VLSTopicControl::Right;
            break;
        case 2:
            side = VLSTopicControl::Below;
            break;
        case 3:
            side = VLSTopicControl::Left;
            break;
        default:
            break;
        }
        // A topic at level 0 can be neither grafted nor moved, as both thumbs ask for a level
        // above it.
        const int level = m_topicNode->level();
        if (!m_topicNode->isShape() && !m_topicNode->isBoundary() && level > 0)
            add(VLSTopicControl::Graft, side, "Drag to graft the selected topics", "GraftThumb");
        // In the theme editor ordinary topics keep their places; the move thumb is left to
        // floating topics and callouts.
        const bool themeEditor = document && document->documentType() == VLPersistentDocument::ThemeEditorDocumentType;
        if (!m_topicNode->isBoundary() && level > 0
            && (!themeEditor || m_topicNode->isFloatingTopic() || m_topicNode->isCallout()))
            add(VLSTopicControl::Move, side, "Drag to move this topic", "MoveThumb");
        // A missing or zero width means that nothing is locked, so there is nothing to unlock. The
        // height below follows the same rule.
        if (view && view->preferredTextWidth().isValid() && view->preferredTextWidth().toInt() != 0)
            add(VLSTopicControl::UnlockWidth, VLSTopicControl::Right, "Click to unlock the width.", "Padlock");
        if (view && view->preferredTextHeight().isValid() && view->preferredTextHeight().toInt() != 0)
            add(VLSTopicControl::UnlockHeight, VLSTopicControl::Above, "Click to unlock the height.", "Padlock");
    }

    // Layout beside the topic, in layer coordinates.
    const auto &geometry = m_viewModel->topicShapeModel();
    const auto layout = latestLayoutData();
    const QPointF location = layout ? layout->absoluteLocation : QPointF();
    // Controls grow with the zoom but never shrink below their plain size. At a scale of 0.5 m is
    // 1 and a control measures 15; at 1.5 it is 22.5, cut down to 22.
    const double m = std::max(s, 1.0);
    const double side = std::floor(float(15 * m));
    const auto anchorAt = [&](int connection) {
        // Without a shape the topic's own location serves as the anchor. Location and point are
        // map units, and the scale turns their sum into layer coordinates.
        const QPointF point = geometry ? geometry->connectionPointForConnectionAtLocation(connection) : QPointF();
        return (point + location) * s;
    };
    // Rounds outwards to whole units so that nothing is cut off: a span from 10.4 to 25.2 becomes
    // 10 to 26, a width of 16.
    const auto integral = [](const QRectF &r) {
        const double left = std::floor(r.left()), top = std::floor(r.top());
        return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
    };
    for (int position = 0; position < 4; ++position) {
        const QList<ControlPtr> &list = sides[position];
        if (list.isEmpty())
            continue;
        const double n = list.size();
        // Controls to the left and right are stacked downwards, those above and below are put in a
        // row.
        const bool column = position == VLSTopicControl::Left || position == VLSTopicControl::Right;
        // Indexed by position, so it depends on the numbering of the positions in VLSTopicControl;
        // a change there has to be made here as well.
        static const int connectionForSide[4] = {3, 1, 0, 2};
        const QPointF anchor = anchorAt(connectionForSide[position]);
        QRectF box;
        if (column) {
            // The box keeps 3 units away from the anchor and is centred on it. Two controls on the
            // right at scale 1 with the anchor at (200, 100) need 17 x 32, so the box is (203, 84,
            // 17 x 32). The controls then lie at (204, 85) and (204, 100), each 15 x 15.
            const double width = 15 * m + 2, height = double(float(15 * n)) * m + 2;
            const double x = position == VLSTopicControl::Left ? anchor.x() - 3 - width : anchor.x() + 3;
            box = integral(QRectF(x, anchor.y() - height / 2, width, height));
        } else {
            const double width = double(float(15 * n)) * m + 2, height = 15 * m + 2;
            // Above the topic the box's own height is subtracted as well: an anchor at y 50 and a
            // height of 17 give 30, so the box ends at 47, 3 units short of the anchor.
            const double y = position == VLSTopicControl::Above ? anchor.y() - 3 - height : anchor.y() + 3;
            box = integral(QRectF(anchor.x() - width / 2, y, width, height));
        }
        // One unit in from the corner; the 2 added to the box's width and height leave the same
        // margin on the far side.
        QPointF at(box.x() + 1, box.y() + 1);
        for (const ControlPtr &control : list) {
            control->setFrame(QRectF(at, QSizeF(side, side)));
            at += column ? QPointF(0, side) : QPointF(side, 0);
        }
    }
    // The sides are joined clockwise from the top. Within a side the order is that of the add
    // calls above, so collapse or expand comes before the thumbs.
    QList<ControlPtr> controls = sides[VLSTopicControl::Above] + sides[VLSTopicControl::Right]
                                 + sides[VLSTopicControl::Below] + sides[VLSTopicControl::Left];
    // A topic that ends up without controls does not get rare state for an empty list; where that
    // state exists, the list is replaced.
    if (m_rare || !controls.isEmpty())
        rare().topicControls = std::move(controls);
    // The canvas shows the focused topic's controls where they now are.
    VLSCanvasView *canvas = m_controller ? m_controller->mapView() : nullptr;
    if (canvas && canvas->currentFocussedTopicNode() == m_topicNode)
        canvas->refreshDisplayOfTopicControls();
}
