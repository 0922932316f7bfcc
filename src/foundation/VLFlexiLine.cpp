/*
 * Holds the stroke and terminator settings of a line, announces each change under its key, and
 * follows the selected map of its document. init takes the document and the stroke colour from
 * providers shared by the whole process, then starts observing; copy builds on init and carries
 * the settings over by key. The document is observed for a change of map, and the current map for
 * its colour set and theme. setDocument leaves these observers as they are, so copy stops and
 * restarts them once the settings are in place.
 */
#include "foundation/VLFlexiLine.h"

#include "foundation/VLKVONotification.h"
#include "platform/VLLogger.h"

#include <QStringList>
#include <mutex>
#include <utility>

VL_LOGGER(VLFlexiLine)

namespace {

const QString kSelectedMapKeyPath = QStringLiteral("vellumarDocument.selectedMap");
const QString kColorSetKey = QStringLiteral("colorSet");
const QString kThemeKey = QStringLiteral("theme");

struct Providers
{
    // Guards both functions below; hold it while reading or replacing either.
    std::mutex lock;
    VLFlexiLine::DocumentProvider document;
    VLFlexiLine::ColorProvider strokeColor;
};

Providers &providers()
{
    // Made on first use, so a provider can be set even while other files' static objects are still
    // being constructed.
    static Providers shared;
    return shared;
}

// The settings in the order a copy sets them.
const QStringList &copiedKeys()
{
    // Each key must work with both valueForKey and setValueForKey. A setting missing from this
    // list keeps its value from init in a copy.
    static const QStringList keys{
        QStringLiteral("document"),
        QStringLiteral("drawsStroke"),
        QStringLiteral("strokeWidth"),
        QStringLiteral("strokeIsDefaultColor"),
        QStringLiteral("strokeColor"),
        QStringLiteral("lineDash"),
        QStringLiteral("lineCap"),
        QStringLiteral("lineJoin"),
        QStringLiteral("lineStartTerminator"),
        QStringLiteral("lineEndTerminator"),
        QStringLiteral("lineStartTerminatorScale"),
        QStringLiteral("lineEndTerminatorScale"),
    };
    return keys;
}

} // namespace

// Affects lines made by init from now on; existing lines keep the document they have.
void VLFlexiLine::setCurrentDocumentProvider(DocumentProvider provider)
{
    std::lock_guard guard(providers().lock);
    providers().document = std::move(provider);
}

void VLFlexiLine::setDefaultStrokeColorProvider(ColorProvider provider)
{
    std::lock_guard guard(providers().lock);
    providers().strokeColor = std::move(provider);
}

VLFlexiLine::VLFlexiLine() = default;

VLFlexiLine::~VLFlexiLine()
{
    stopObserving();
}

std::shared_ptr<VLFlexiLine> VLFlexiLine::init()
{
    DocumentProvider documentProvider;
    ColorProvider colorProvider;
    {
        // The functions are copied under the lock and called after its release. std::mutex is not
        // recursive, so a provider that itself made a line or set a provider would otherwise
        // deadlock.
        std::lock_guard guard(providers().lock);
        documentProvider = providers().document;
        colorProvider = providers().strokeColor;
    }
    auto line = std::make_shared<VLFlexiLine>();
    if (documentProvider)
        line->m_document = documentProvider();
    if (colorProvider)
        line->m_strokeColor = colorProvider();
    // Must follow the document assignment, because startObserving does nothing without a document.
    line->startObserving();
    return line;
}

std::shared_ptr<VLFlexiLine> VLFlexiLine::copy() const
{
    std::shared_ptr<VLFlexiLine> line = init();
    for (const QString &key : copiedKeys())
        line->setValueForKey(valueForKey(key), key);
    // The new line watched the current document until now; from here on it
    // watches its own, once.
    line->stopObserving();
    line->startObserving();
    return line;
}

void VLFlexiLine::flipTerminators()
{
    const QStringList keys{QStringLiteral("lineStartTerminator"), QStringLiteral("lineStartTerminatorScale"),
                           QStringLiteral("lineEndTerminator"), QStringLiteral("lineEndTerminatorScale")};
    // All four keys are announced before the first swap and completed after the last, so an
    // observer told of one key already sees both ends exchanged. Calling the setters would expose
    // half-swapped states. For example, start 1 at scale 2 and end 3 at scale 4 become start 3 at
    // scale 4 and end 1 at scale 2.
    for (const QString &key : keys)
        willChangeValueForKey(key);
    std::swap(m_lineStartTerminator, m_lineEndTerminator);
    std::swap(m_lineStartTerminatorScale, m_lineEndTerminatorScale);
    for (const QString &key : keys)
        didChangeValueForKey(key);
}

VLObject *VLFlexiLine::selectedMap() const
{
    if (!m_document)
        return nullptr;
    // Looked up anew on each call, so the answer depends on whether it is asked before or after a
    // map change. The caller gets a plain pointer and no ownership.
    return VLObject::objectFromVariant(m_document->valueForKeyPath(kSelectedMapKeyPath));
}

void VLFlexiLine::observeMap(VLObject *map)
{
    if (!map)
        return;
    map->addObserver(this, kColorSetKey, &VLFlexiLine::observeValueForKeyPath);
    map->addObserver(this, kThemeKey, &VLFlexiLine::observeValueForKeyPath);
}

void VLFlexiLine::stopObservingMap(VLObject *map)
{
    if (!map)
        return;
    // Must name the same keys and handler as observeMap, or a map that is no longer selected would
    // go on notifying this line.
    map->removeObserver(this, kColorSetKey, &VLFlexiLine::observeValueForKeyPath);
    map->removeObserver(this, kThemeKey, &VLFlexiLine::observeValueForKeyPath);
}

void VLFlexiLine::startObserving()
{
    if (!m_document)
        return;
    // The prior option makes the handler run twice per change, first before the new map is in
    // place and again afterwards.
    m_document->addObserver(this, kSelectedMapKeyPath, &VLFlexiLine::observeValueForKeyPath, QVariant(),
                            VLKeyValueObservingOptionPrior);
    // The map already selected has caused no change notification, so it is picked up here.
    observeMap(selectedMap());
}

void VLFlexiLine::stopObserving()
{
    // Removes by observer and names no document, so it still works in copy after m_document has
    // been replaced.
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
}

void VLFlexiLine::observeValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                         const QVariant &)
{
    // Colour-set and theme changes need nothing yet; only a new map does.
    if (keyPath != kSelectedMapKeyPath || !m_document || object != m_document.get())
        return;
    // In the prior call selectedMap still gives the old map, which is released; in the second call
    // it gives the new one, which is then observed.
    if (change.isPrior)
        stopObservingMap(selectedMap());
    else
        observeMap(selectedMap());
}

void VLFlexiLine::setDocument(std::shared_ptr<VLObject> document)
{
    willChangeValueForKey(QStringLiteral("document"));
    m_document = std::move(document);
    didChangeValueForKey(QStringLiteral("document"));
}

void VLFlexiLine::setDocumentObject(VLObject *document)
{
    // Joins the ownership the object already has. Building a new shared_ptr from the plain pointer
    // would create a second owner and delete the object twice. An object not held by a shared_ptr
    // gives null here, and the line's document is then cleared.
    std::shared_ptr<VLObject> held = document ? document->weak_from_this().lock() : nullptr;
    if (document && !held)
        VLLogWarn(QStringLiteral("Document %1 is not shared; the line keeps none").arg(document->pointerString()));
    setDocument(std::move(held));
}

// Plain settings: each announces its key around the change.
#define VL_FLEXILINE_SETTER(setter, member, type, key)                                                                 \
    void VLFlexiLine::setter(type value)                                                                               \
    {                                                                                                                  \
        willChangeValueForKey(QStringLiteral(key));                                                                    \
        member = value;                                                                                                \
        didChangeValueForKey(QStringLiteral(key));                                                                     \
    }

// Setting an equal value still notifies, as nothing is compared. The key strings must match those
// in copiedKeys.
VL_FLEXILINE_SETTER(setDrawsStroke, m_drawsStroke, bool, "drawsStroke")
VL_FLEXILINE_SETTER(setStrokeWidth, m_strokeWidth, float, "strokeWidth")
VL_FLEXILINE_SETTER(setStrokeIsDefaultColor, m_strokeIsDefaultColor, bool, "strokeIsDefaultColor")
VL_FLEXILINE_SETTER(setStrokeColor, m_strokeColor, const QVariant &, "strokeColor")
VL_FLEXILINE_SETTER(setLineDash, m_lineDash, char, "lineDash")
VL_FLEXILINE_SETTER(setLineCap, m_lineCap, int, "lineCap")
VL_FLEXILINE_SETTER(setLineJoin, m_lineJoin, int, "lineJoin")
VL_FLEXILINE_SETTER(setLineStartTerminator, m_lineStartTerminator, int, "lineStartTerminator")
VL_FLEXILINE_SETTER(setLineEndTerminator, m_lineEndTerminator, int, "lineEndTerminator")
VL_FLEXILINE_SETTER(setLineStartTerminatorScale, m_lineStartTerminatorScale, float, "lineStartTerminatorScale")
VL_FLEXILINE_SETTER(setLineEndTerminatorScale, m_lineEndTerminatorScale, float, "lineEndTerminatorScale")

#undef VL_FLEXILINE_SETTER
