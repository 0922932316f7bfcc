#pragma once

#include <QEasingCurve>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QVariantAnimation;
class QWidget;
class VLLayer;

// A value an animation runs between: one of four number kinds, a rectangle or
// a point, all of doubles.  The kind of the start value decides how a step
// interpolates and what kind the stepped value has:
//
//   Bool   ("c")  switches from the start to the end value at half way
//   Int    ("i")  (end − start) × p + start, truncated toward zero
//   Float  ("f")  the difference in single precision, the result rounded to it
//   Double ("d")  (end − start) × p + start
//   Rect, Point   each coordinate like Double
//
// Anything else (sizes, colours, 64-bit or unsigned numbers, strings) is
// refused when the animation is registered, never while it runs.
class VLAnimationValue
{
public:
    enum Kind { Invalid, Bool, Int, Float, Double, Rect, Point };

    VLAnimationValue() = default;
    static VLAnimationValue boolean(bool value);
    static VLAnimationValue integer(int value);
    static VLAnimationValue single(float value);
    static VLAnimationValue number(double value);
    static VLAnimationValue rect(const QRectF &value);
    static VLAnimationValue point(const QPointF &value);
    // From a variant of a supported type (bool and char, int, float, double,
    // QRectF/QRect, QPointF/QPoint); Invalid otherwise.
    static VLAnimationValue fromVariant(const QVariant &value);
    // The log line for a variant that fromVariant refuses.
    static QString refusalText(const QVariant &value);

    Kind kind() const { return m_kind; }
    bool isValid() const { return m_kind != Invalid; }
    bool isNumber() const { return m_kind >= Bool && m_kind <= Double; }
    // The one-letter code of a number ("c", "i", "f", "d") or the structure
    // encoding of a rectangle or point.
    QString typeCode() const;

    double toDouble() const { return m_v[0]; }
    QRectF toRect() const { return QRectF(m_v[0], m_v[1], m_v[2], m_v[3]); }
    QPointF toPoint() const { return QPointF(m_v[0], m_v[1]); }
    QVariant toVariant() const;
    QString description() const;

    // The value at proportion p between `from` (whose kind decides) and `to`.
    static VLAnimationValue interpolate(const VLAnimationValue &from, const VLAnimationValue &to, double p);
    // Whether `to` can be stepped toward from a start of `from`'s kind.
    static bool compatible(const VLAnimationValue &from, const VLAnimationValue &to);

    bool operator==(const VLAnimationValue &other) const;
    bool operator!=(const VLAnimationValue &other) const { return !(*this == other); }

private:
    Kind m_kind = Invalid;
    double m_v[4] = {0, 0, 0, 0};
};

// A drawn shape that is no layer of its own (a connector, drawn by its
// parent topic's item) and that animations drive by key: "frame" (a frame of
// another size than the shape's own stretches its drawing about the frame's
// origin, as a layer's), "opacity", and "animationProportion", which morphs
// the shape between a start and an end path as it runs from 0 to 1.  The
// intents prepare the two paths through this interface.
class VLAnimationMorphTarget
{
public:
    virtual ~VLAnimationMorphTarget() = default;
    virtual QRectF animatedFrame() const = 0;
    virtual void setAnimatedFrame(const QRectF &frame) = 0;
    virtual double opacity() const = 0;
    virtual void setOpacity(double opacity) = 0;
    virtual void setNeedsDisplay() = 0;
    // A run that animated the shape completed: what only the run needed may go.
    virtual void animationEnded() {}
    virtual double animationProportion() const = 0;
    virtual void setAnimationProportion(double proportion) = 0;
    // Start path: the path shown now (the next path when none is shown yet).
    virtual void setStartPathToCurrentPath() = 0;
    // End path: the next path.
    virtual void setEndPathToNextPath() = 0;
    // Start path: the next path with every point at the layer's origin.
    virtual void setStartPathToZeroedNextPath() = 0;
    // End path: the current path with every point at the layer's origin.
    virtual void setEndPathToZeroedCurrentPath() = 0;
    // Shows the next path at once.
    virtual void jumpToNextPath() = 0;
};

// One thing to do when a run completes.
class VLAnimationCallbackItem
{
public:
    VLAnimationCallbackItem(QString name, std::function<void()> action)
        : m_name(std::move(name)), m_action(std::move(action))
    {
    }
    const QString &name() const { return m_name; }
    void perform() const
    {
        if (m_action)
            m_action();
    }

private:
    QString m_name;
    std::function<void()> m_action;
};

// One registered animation: a target, the key set on it, a start and an end
// value, when to redraw the target and what to do at the end.
//
// A target is a layer (keys "frame", "position", "bounds", "opacity",
// "zPosition", "scale", "animationProportion" for a morphing layer, and any
// key installed with installLayerKey), a QObject (a property of that name) or
// a widget (the same; redrawn as a view).  A layer target may come with an
// owner that the registration keeps alive until it is released, so that a
// layer whose topic goes stays valid while it fades out.
class VLAnimationRegistrationItem
{
public:
    using Ptr = std::shared_ptr<VLAnimationRegistrationItem>;
    using CallbackPtr = std::shared_ptr<VLAnimationCallbackItem>;
    using LayerGetter = std::function<bool(VLLayer *layer, QVariant &value)>;
    using LayerSetter = std::function<bool(VLLayer *layer, const QVariant &value)>;

    // When to redraw the target.
    enum DisplayRequirement { DisplayNever = 0, DisplayAtEnd = 1, DisplayEveryStep = 2 };

    VLAnimationRegistrationItem();
    ~VLAnimationRegistrationItem();
    static Ptr make() { return std::make_shared<VLAnimationRegistrationItem>(); }
    // The usual registration: target, key, start and end, redraw rule.
    static Ptr make(VLLayer *layer, const QString &keyPath, const VLAnimationValue &initialValue,
                    const VLAnimationValue &finalValue, int displayRequirement = DisplayNever,
                    std::shared_ptr<void> owner = {});
    static Ptr make(QObject *object, const QString &keyPath, const VLAnimationValue &initialValue,
                    const VLAnimationValue &finalValue, int displayRequirement = DisplayNever);
    static Ptr make(VLAnimationMorphTarget *shape, const QString &keyPath, const VLAnimationValue &initialValue,
                    const VLAnimationValue &finalValue, int displayRequirement = DisplayNever,
                    std::shared_ptr<void> owner = {});

    void setTarget(VLLayer *layer, std::shared_ptr<void> owner = {});
    void setTarget(QObject *object);
    // A shape target, kept alive by `owner` as a layer.
    void setTarget(VLAnimationMorphTarget *shape, std::shared_ptr<void> owner = {});
    // The target's identity (for merging and look-ups), none when unset.
    const void *target() const
    {
        return m_layer   ? static_cast<const void *>(m_layer)
               : m_shape ? static_cast<const void *>(m_shape)
                         : m_objectIdentity;
    }
    VLLayer *targetLayer() const { return m_layer; }
    VLAnimationMorphTarget *targetShape() const { return m_shape; }
    QObject *targetObject() const { return m_object.data(); }
    bool hasTarget() const;

    QString keyPath() const { return m_keyPath; }
    void setKeyPath(const QString &keyPath);
    // A small number standing for the key (equal keys, equal numbers).
    int keyId() const { return m_keyId; }
    VLAnimationValue initialValue() const { return m_initialValue; }
    void setInitialValue(const VLAnimationValue &value);
    VLAnimationValue finalValue() const { return m_finalValue; }
    void setFinalValue(const VLAnimationValue &value);
    // From variants: a type that cannot be animated is noted and the
    // registration is refused when it is queued.
    void setInitialValue(const QVariant &value);
    void setFinalValue(const QVariant &value);
    int displayRequirement() const { return m_displayRequirement; }
    void setDisplayRequirement(int requirement) { m_displayRequirement = requirement; }

    // The identifier of the parent topic of the target's topic, kept for
    // retargeting a collapse; empty when none.
    QString storedParentObjectId() const { return m_storedParentObjectId; }
    void setStoredParentObjectId(const QString &identifier) { m_storedParentObjectId = identifier; }
    // The identifier of the target's own topic, empty when none.
    QString topicObjectId() const { return m_topicObjectId; }
    void setTopicObjectId(const QString &identifier) { m_topicObjectId = identifier; }

    const QList<CallbackPtr> &animationCallbacks() const { return m_callbacks; }
    void addCallback(const QString &name, std::function<void()> action);
    // Appends the other registration's callbacks (shared, not copied).
    void addCallbacksFromItem(const VLAnimationRegistrationItem &other);
    void removeAllCallbacks() { m_callbacks.clear(); }
    void replaceCallbacksWith(const VLAnimationRegistrationItem &other) { m_callbacks = other.m_callbacks; }
    // Performs the callbacks in order; one that throws is logged and the rest
    // still run.
    void executeCallbacks() const;

    // Sets the value at proportion p on the target and redraws it as the
    // display requirement says.  Returns false (logged) when the target is
    // gone or refuses the key.
    bool updateToProgressValue(double p);
    // The target's value for the key now; Invalid when it cannot be read.
    VLAnimationValue currentValue() const;
    // Sets a value on the target by key.
    bool setValueOnTarget(const VLAnimationValue &value);
    // Lets go of a layer that is about to be deleted: the registration then
    // runs on without a target and sets nothing.
    void detachLayer()
    {
        m_layer = nullptr;
        m_shape = nullptr;
        m_detached = true;
    }
    bool isDetached() const { return m_detached; }

    // Whether the registration can run: a live target that takes the key,
    // a supported start value and an end value of a compatible kind.  The
    // refusal, when there is one, is logged with `reason`.
    bool isValid(QString *reason = nullptr) const;
    QString description() const;

    // Keys of layers beyond the built-in ones (a layer class with a property
    // of its own).  A getter or setter returns false for a layer it does not
    // know; the first that accepts wins.
    static void installLayerKey(const QString &key, LayerGetter getter, LayerSetter setter);

    // The built-in "frame" of a layer as the registry animates it: a frame
    // whose size differs from the layer's bounds stretches the layer (its
    // content scaled about the frame's origin), the way a layer's content
    // follows its frame; a frame of the bounds' size leaves it unscaled.
    static QRectF animatedFrame(const VLLayer *layer);
    static void setAnimatedFrame(VLLayer *layer, const QRectF &frame);

private:
    enum LayerKey {
        NotLayer,
        KeyFrame,
        KeyPosition,
        KeyBounds,
        KeyOpacity,
        KeyZPosition,
        KeyScale,
        KeyProportion,
        KeyInstalled
    };
    void resolveKey();
    // Exactly one of the three targets is set; the others are cleared.
    void setTargets(VLLayer *layer, VLAnimationMorphTarget *shape, QObject *object, std::shared_ptr<void> owner);
    void redisplay();

    VLLayer *m_layer = nullptr;
    VLAnimationMorphTarget *m_shape = nullptr;
    bool m_detached = false;
    std::shared_ptr<void> m_owner;
    QPointer<QObject> m_object;
    const void *m_objectIdentity = nullptr;
    QString m_keyPath;
    QByteArray m_keyName;
    int m_keyId = 0;
    LayerKey m_layerKey = NotLayer;
    VLAnimationValue m_initialValue;
    VLAnimationValue m_finalValue;
    QString m_valueRefusal;
    int m_displayRequirement = DisplayNever;
    QString m_storedParentObjectId;
    QString m_topicObjectId;
    QList<CallbackPtr> m_callbacks;
};

// The animation registry of a canvas: registrations are queued, a run merges
// the queue into the active registrations and drives one proportion from 0 to
// 1, and at every step each active registration sets its value for that
// proportion.  When the proportion reaches exactly 1 the callbacks run, then
// the completion callback, and the registry empties.
//
// A run is stepped by a QVariantAnimation over the duration with the timing
// curve.  When the registry is told not to animate (off-screen drawing,
// documents made for images and themes, no document) a run sets the
// proportion to 1 at once, so it completes before the call returns.  A run
// started while one is in flight replaces it: the running registrations are
// re-based on their targets' current values, and a queued registration for a
// target and key already running gives it its end value, redraw rule and
// callbacks (the running one's callbacks are dropped).
class VLAnimationRegistry : public QObject
{
    Q_OBJECT

public:
    using Item = VLAnimationRegistrationItem::Ptr;

    explicit VLAnimationRegistry(QObject *parent = nullptr);
    ~VLAnimationRegistry() override;

    // Whether runs are animated (asked at every run); none: never.
    void setShouldAnimate(std::function<bool()> predicate) { m_shouldAnimate = std::move(predicate); }
    bool shouldAnimate() const { return m_shouldAnimate && m_shouldAnimate(); }
    // Told when a layer becomes, or stops being, the target of a queued or
    // active registration.
    void setLayerTracker(std::function<void(VLLayer *, bool animating)> tracker)
    {
        m_layerTracker = std::move(tracker);
    }
    bool isAnimatingLayer(const VLLayer *layer) const { return m_layerUses.contains(layer); }

    double animationDuration() const { return m_duration; }
    void setAnimationDuration(double seconds) { m_duration = seconds; }
    const QEasingCurve &animationTimingFunction() const { return m_timing; }
    void setAnimationTimingFunction(const QEasingCurve &curve) { m_timing = curve; }
    // Ease in, ease out: the cubic Bézier (0.42, 0) (0.58, 1).
    static QEasingCurve easeInEaseOut();

    // Queues a registration; one without a live target, a key the target
    // takes or supported values is refused (logged) and returns false.
    bool addAnimationRegistration(const Item &registration);
    // Forgets the completion callback (without performing it), then queues.
    void registerAnimations(const QList<Item> &registrations);
    void runAnimations(const QList<Item> &registrations);
    void runAnimations(const QList<Item> &registrations, std::function<void()> completion);
    void runRegisteredAnimations();
    void runRegisteredAnimationsWithDuration(double seconds);
    void runRegisteredAnimationsWithDuration(double seconds, const QEasingCurve &timing);

    double animationProportion() const { return m_proportion; }
    // One step; 1.0 exactly completes the run.
    void setAnimationProportion(double proportion);
    void migrateAnimationRegistrations();
    // Empties both lists without performing anything.
    void clearAnimationRegistrations();
    // The registrations that animate `layer` let go of it (it is about to be
    // deleted); the lists are left as they are, so this is safe during a step.
    void detachLayer(const VLLayer *layer);
    // The same for a shape target (a connector whose topic went).
    void detachShape(const VLAnimationMorphTarget *shape);
    void clearAnimationCallback() { m_completion = nullptr; }
    bool hasCompletionCallback() const { return bool(m_completion); }

    // A queued or active registration for that very target and an equal key.
    bool hasAnimationWithTarget(const void *target, const QString &keyPath) const;
    bool hasAnimationWithTarget(const VLLayer *layer, const QString &keyPath) const
    {
        return hasAnimationWithTarget(static_cast<const void *>(layer), keyPath);
    }
    bool hasAnimationWithTarget(const VLAnimationMorphTarget *shape, const QString &keyPath) const
    {
        return hasAnimationWithTarget(static_cast<const void *>(shape), keyPath);
    }

    const std::vector<Item> &animationRegistrations() const { return m_active; }
    const std::vector<Item> &queuedAnimationRegistrations() const { return m_queued; }
    bool isRunning() const;
    // The driver of the run in flight (tests step it by time); none when idle.
    QVariantAnimation *driver() const { return m_driver; }

private:
    struct Key
    {
        const void *target;
        int key;
        bool operator==(const Key &other) const { return target == other.target && key == other.key; }
    };
    friend size_t qHash(const Key &key, size_t seed) { return qHashMulti(seed, key.target, key.key); }
    static Key keyOf(const VLAnimationRegistrationItem &item) { return Key{item.target(), item.keyId()}; }

    void merge();
    void indexActive(int i);
    void forgetActiveIndex();
    void stopDriver();
    void complete();
    void noteLayer(const Item &registration, int delta);

    std::vector<Item> m_active;
    std::vector<Item> m_queued;
    double m_proportion = 0;
    double m_duration = 0.25;
    QEasingCurve m_timing;
    std::function<void()> m_completion;
    std::function<bool()> m_shouldAnimate;
    std::function<void(VLLayer *, bool)> m_layerTracker;
    QHash<const VLLayer *, int> m_layerUses;
    // Queued and active registrations by target and key.
    QHash<Key, int> m_keyUses;
    // The active list by target and key: the first index of each key, the
    // last of keys met more than once, and each index's next of its key.
    QHash<Key, int> m_activeFirst;
    QHash<Key, int> m_activeLast;
    std::vector<int> m_sameKeyNext;
    QVariantAnimation *m_driver = nullptr;
};
