/*
 * Animates properties of layers, shapes and QObjects from one shared clock. A registration pairs a
 * target and key with a first and a last value; it is checked, queued, and merged into the active
 * list when a run starts, where it redirects an animation of the same target and key that is still
 * under way. One QVariantAnimation then drives a proportion from 0 to 1, and each step writes the
 * interpolated values to the targets. Reaching exactly 1 ends the run: the lists and use counts
 * are cleared first, then the registrations' callbacks run, then the completion.
 */
#include "canvas/VLAnimationRegistry.h"

#include "layers/VLLayer.h"
#include "platform/VLLogger.h"

#include <QAbstractScrollArea>
#include <QMetaProperty>
#include <QTransform>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <exception>

VL_LOGGER(VLAnimationRegistry)

// --- Values -------------------------------------------------------------------------------

VLAnimationValue VLAnimationValue::boolean(bool value)
{
    VLAnimationValue v;
    v.m_kind = Bool;
    v.m_v[0] = value ? 1 : 0;
    return v;
}

// Held as a double like the other numbers; a double represents every 32-bit integer exactly, so
// nothing is lost on the way back.
VLAnimationValue VLAnimationValue::integer(int value)
{
    VLAnimationValue v;
    v.m_kind = Int;
    v.m_v[0] = value;
    return v;
}

VLAnimationValue VLAnimationValue::single(float value)
{
    VLAnimationValue v;
    v.m_kind = Float;
    v.m_v[0] = double(value);
    return v;
}

VLAnimationValue VLAnimationValue::number(double value)
{
    VLAnimationValue v;
    v.m_kind = Double;
    v.m_v[0] = value;
    return v;
}

VLAnimationValue VLAnimationValue::rect(const QRectF &value)
{
    VLAnimationValue v;
    v.m_kind = Rect;
    v.m_v[0] = value.x();
    v.m_v[1] = value.y();
    v.m_v[2] = value.width();
    v.m_v[3] = value.height();
    return v;
}

VLAnimationValue VLAnimationValue::point(const QPointF &value)
{
    VLAnimationValue v;
    v.m_kind = Point;
    v.m_v[0] = value.x();
    v.m_v[1] = value.y();
    return v;
}

// Char and SChar count as truth values, not numbers: a char of 5 becomes true. Integer rectangles
// and points are widened to their floating forms. Types outside this list, such as LongLong, give
// an invalid value, for which refusalText words the reason.
VLAnimationValue VLAnimationValue::fromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return boolean(value.toBool());
    case QMetaType::Char:
    case QMetaType::SChar:
        return boolean(value.toInt() != 0);
    case QMetaType::Int:
        return integer(value.toInt());
    case QMetaType::Float:
        return single(value.toFloat());
    case QMetaType::Double:
        return number(value.toDouble());
    case QMetaType::QRectF:
    case QMetaType::QRect:
        return rect(value.toRectF());
    case QMetaType::QPointF:
    case QMetaType::QPoint:
        return point(value.toPointF());
    default:
        return {};
    }
}

// Meant for a variant that fromVariant turned down. Number types it does not take are named as
// such, so a LongLong reads "Don't understand number type qlonglong", while a string gets the
// general wording.
QString VLAnimationValue::refusalText(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("Can not animate with nil initial value");
    const int type = value.typeId();
    const bool numeric = type == QMetaType::UInt || type == QMetaType::LongLong || type == QMetaType::ULongLong
                         || type == QMetaType::Short || type == QMetaType::UShort || type == QMetaType::UChar
                         || type == QMetaType::Long || type == QMetaType::ULong;
    const QString name = QString::fromLatin1(value.metaType().name());
    return numeric ? QStringLiteral("Don't understand number type %1").arg(name)
                   : QStringLiteral("Don't understand type %1").arg(name);
}

// The codes are Objective-C type encodings, where a truth value is a char, hence "c". isValid puts
// them into its messages.
QString VLAnimationValue::typeCode() const
{
    switch (m_kind) {
    case Bool:
        return QStringLiteral("c");
    case Int:
        return QStringLiteral("i");
    case Float:
        return QStringLiteral("f");
    case Double:
        return QStringLiteral("d");
    case Rect:
        return QStringLiteral("{CGRect={CGPoint=dd}{CGSize=dd}}");
    case Point:
        return QStringLiteral("{CGPoint=dd}");
    case Invalid:
        break;
    }
    return QString();
}

QVariant VLAnimationValue::toVariant() const
{
    switch (m_kind) {
    case Bool:
        return QVariant(m_v[0] != 0);
    case Int:
        return QVariant(int(m_v[0]));
    case Float:
        return QVariant(float(m_v[0]));
    case Double:
        return QVariant(m_v[0]);
    case Rect:
        return QVariant(toRect());
    case Point:
        return QVariant(toPoint());
    case Invalid:
        break;
    }
    return QVariant();
}

QString VLAnimationValue::description() const
{
    switch (m_kind) {
    case Bool:
    case Int:
        return QString::number(qint64(m_v[0]));
    case Float:
    case Double:
        return QString::number(m_v[0]);
    case Rect:
        return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(m_v[0]).arg(m_v[1]).arg(m_v[2]).arg(m_v[3]);
    case Point:
        return QStringLiteral("{%1, %2}").arg(m_v[0]).arg(m_v[1]);
    case Invalid:
        break;
    }
    return QStringLiteral("(null)");
}

// Numbers mix freely, so an integer start may go with a double end; interpolate then follows the
// start's kind. A rectangle or a point needs an end of its own kind.
bool VLAnimationValue::compatible(const VLAnimationValue &from, const VLAnimationValue &to)
{
    if (!from.isValid() || !to.isValid())
        return false;
    if (from.isNumber())
        return to.isNumber();
    return from.m_kind == to.m_kind;
}

// The kind of `from` decides the arithmetic and, except for truth values, the kind of the result.
// `p` is not clamped here; callers give 0 to 1.
VLAnimationValue VLAnimationValue::interpolate(const VLAnimationValue &from, const VLAnimationValue &to, double p)
{
    switch (from.m_kind) {
    case Bool:
        // There is nothing between false and true, so the value flips at the middle: p = 0.49
        // still gives `from`, p = 0.5 gives `to`.
        return p < 0.5 ? from : to;
    case Int: {
        // The difference in integers (wide, so that it cannot overflow), the
        // rest in doubles, truncated toward zero.
        const qint64 difference = qint64(to.m_v[0]) - qint64(from.m_v[0]);
        // From 2 to 5 at p = 0.5 this is 3 * 0.5 + 2 = 3.5, cut to 3. Because of the cut, a rising
        // value reaches its end only at the last step.
        return integer(int(std::trunc(double(difference) * p + double(qint64(from.m_v[0])))));
    }
    case Float: {
        // The difference is rounded to float before it is scaled in double, and the sum is rounded
        // to float again.
        const float difference = float(to.m_v[0]) - float(from.m_v[0]);
        return single(float(double(difference) * p + double(float(from.m_v[0]))));
    }
    case Double:
        return number((to.m_v[0] - from.m_v[0]) * p + from.m_v[0]);
    case Rect:
    case Point: {
        VLAnimationValue v;
        v.m_kind = from.m_kind;
        for (int i = 0; i < 4; ++i)
            v.m_v[i] = (to.m_v[i] - from.m_v[i]) * p + from.m_v[i];
        return v;
    }
    case Invalid:
        break;
    }
    return {};
}

// Kinds must match as well as numbers, so integer 1 and double 1.0 differ here although
// compatible() accepts them together. The comparison is exact, without tolerance.
bool VLAnimationValue::operator==(const VLAnimationValue &other) const
{
    return m_kind == other.m_kind && m_v[0] == other.m_v[0] && m_v[1] == other.m_v[1] && m_v[2] == other.m_v[2]
           && m_v[3] == other.m_v[3];
}

// --- Registrations --------------------------------------------------------------------------

namespace {

struct InstalledLayerKey
{
    QString key;
    VLAnimationRegistrationItem::LayerGetter getter;
    VLAnimationRegistrationItem::LayerSetter setter;
};

// One list for the whole process, filled by installLayerKey. Entries are searched in the order
// they were installed.
QList<InstalledLayerKey> &installedLayerKeys()
{
    static QList<InstalledLayerKey> keys;
    return keys;
}

} // namespace

namespace {

// The caller has set the target already, and the key path comes before the values, so that an
// error logged by setInitialValue can name both.
VLAnimationRegistrationItem::Ptr describedItem(VLAnimationRegistrationItem::Ptr item, const QString &keyPath,
                                               const VLAnimationValue &initialValue, const VLAnimationValue &finalValue,
                                               int displayRequirement)
{
    item->setKeyPath(keyPath);
    item->setInitialValue(initialValue);
    item->setFinalValue(finalValue);
    item->setDisplayRequirement(displayRequirement);
    return item;
}

} // namespace

VLAnimationRegistrationItem::VLAnimationRegistrationItem() = default;
VLAnimationRegistrationItem::~VLAnimationRegistrationItem() = default;

VLAnimationRegistrationItem::Ptr VLAnimationRegistrationItem::make(VLLayer *layer, const QString &keyPath,
                                                                   const VLAnimationValue &initialValue,
                                                                   const VLAnimationValue &finalValue,
                                                                   int displayRequirement, std::shared_ptr<void> owner)
{
    auto item = make();
    item->setTarget(layer, std::move(owner));
    return describedItem(std::move(item), keyPath, initialValue, finalValue, displayRequirement);
}

VLAnimationRegistrationItem::Ptr VLAnimationRegistrationItem::make(QObject *object, const QString &keyPath,
                                                                   const VLAnimationValue &initialValue,
                                                                   const VLAnimationValue &finalValue,
                                                                   int displayRequirement)
{
    auto item = make();
    item->setTarget(object);
    return describedItem(std::move(item), keyPath, initialValue, finalValue, displayRequirement);
}

VLAnimationRegistrationItem::Ptr VLAnimationRegistrationItem::make(VLAnimationMorphTarget *shape,
                                                                   const QString &keyPath,
                                                                   const VLAnimationValue &initialValue,
                                                                   const VLAnimationValue &finalValue,
                                                                   int displayRequirement, std::shared_ptr<void> owner)
{
    auto item = make();
    item->setTarget(shape, std::move(owner));
    return describedItem(std::move(item), keyPath, initialValue, finalValue, displayRequirement);
}

// Exactly one kind of target is kept: each setTarget overload passes null for the other two, which
// clears an earlier target of another kind. `owner` is held only to keep a layer or shape alive
// while the registration exists. A QObject gets no owner; it is followed through a guarded
// pointer, with its address kept beside it.
void VLAnimationRegistrationItem::setTargets(VLLayer *layer, VLAnimationMorphTarget *shape, QObject *object,
                                             std::shared_ptr<void> owner)
{
    m_layer = layer;
    m_shape = shape;
    m_owner = std::move(owner);
    m_object = object;
    m_objectIdentity = object;
    if (!layer && !shape && !object)
        VLLogError(description() + QStringLiteral("\nCan not animate with nil target!"));
    // Run here and in setKeyPath, so that target and key may be set in either order.
    resolveKey();
}

void VLAnimationRegistrationItem::setTarget(VLAnimationMorphTarget *shape, std::shared_ptr<void> owner)
{
    setTargets(nullptr, shape, nullptr, std::move(owner));
}

void VLAnimationRegistrationItem::setTarget(VLLayer *layer, std::shared_ptr<void> owner)
{
    setTargets(layer, nullptr, nullptr, std::move(owner));
}

void VLAnimationRegistrationItem::setTarget(QObject *object)
{
    setTargets(nullptr, nullptr, object, {});
}

// An object that was deleted counts as no target, since its guarded pointer is null by then even
// though its address is still stored.
bool VLAnimationRegistrationItem::hasTarget() const
{
    return m_layer || m_shape || (m_objectIdentity && m_object);
}

namespace {
// Keys by number, so that registrations compare and hash by an integer.
int animationKeyId(const QString &key)
{
    static QHash<QString, int> ids;
    const auto found = ids.constFind(key);
    if (found != ids.constEnd())
        return *found;
    const int id = int(ids.size()) + 1;
    ids.insert(key, id);
    return id;
}
} // namespace

void VLAnimationRegistrationItem::setKeyPath(const QString &keyPath)
{
    m_keyPath = keyPath;
    // Kept as bytes because QObject's property calls take a C string, and the conversion would
    // otherwise be repeated at each step.
    m_keyName = keyPath.toUtf8();
    m_keyId = animationKeyId(keyPath);
    resolveKey();
}

void VLAnimationRegistrationItem::setInitialValue(const VLAnimationValue &value)
{
    m_initialValue = value;
    if (!value.isValid())
        VLLogError(description() + QStringLiteral("\nCan not animate with nil initial value"));
}

void VLAnimationRegistrationItem::setFinalValue(const VLAnimationValue &value)
{
    m_finalValue = value;
}

void VLAnimationRegistrationItem::setInitialValue(const QVariant &value)
{
    const VLAnimationValue converted = VLAnimationValue::fromVariant(value);
    // A variant that holds something of an unsupported type is remembered as a refusal, which
    // isValid reports when the registration is queued. An empty variant goes on to the other
    // overload, which logs the missing value at once.
    if (!converted.isValid() && value.isValid()) {
        m_valueRefusal = VLAnimationValue::refusalText(value);
        m_initialValue = {};
        return;
    }
    setInitialValue(converted);
}

void VLAnimationRegistrationItem::setFinalValue(const QVariant &value)
{
    const VLAnimationValue converted = VLAnimationValue::fromVariant(value);
    if (!converted.isValid() && value.isValid())
        m_valueRefusal = VLAnimationValue::refusalText(value);
    m_finalValue = converted;
}

// Turns the key path into an enum value once, so that steps switch on a number instead of
// comparing strings. NotLayer stays for QObject targets, which are reached by property name, and
// for a shape's unknown key.
void VLAnimationRegistrationItem::resolveKey()
{
    m_layerKey = NotLayer;
    if (m_shape) {
        // A shape takes three keys; any other is refused when queued.
        if (m_keyPath == QLatin1String("frame"))
            m_layerKey = KeyFrame;
        else if (m_keyPath == QLatin1String("opacity"))
            m_layerKey = KeyOpacity;
        else if (m_keyPath == QLatin1String("animationProportion"))
            m_layerKey = KeyProportion;
        return;
    }
    if (!m_layer)
        return;
    if (m_keyPath == QLatin1String("frame"))
        m_layerKey = KeyFrame;
    else if (m_keyPath == QLatin1String("position"))
        m_layerKey = KeyPosition;
    else if (m_keyPath == QLatin1String("bounds"))
        m_layerKey = KeyBounds;
    else if (m_keyPath == QLatin1String("opacity"))
        m_layerKey = KeyOpacity;
    else if (m_keyPath == QLatin1String("zPosition"))
        m_layerKey = KeyZPosition;
    else if (m_keyPath == QLatin1String("scale"))
        m_layerKey = KeyScale;
    else if (m_keyPath == QLatin1String("animationProportion") && dynamic_cast<VLAnimationMorphTarget *>(m_layer))
        m_layerKey = KeyProportion;
    else
        m_layerKey = KeyInstalled;
}

void VLAnimationRegistrationItem::addCallback(const QString &name, std::function<void()> action)
{
    m_callbacks.append(std::make_shared<VLAnimationCallbackItem>(name, std::move(action)));
}

void VLAnimationRegistrationItem::addCallbacksFromItem(const VLAnimationRegistrationItem &other)
{
    m_callbacks.append(other.m_callbacks);
}

void VLAnimationRegistrationItem::executeCallbacks() const
{
    // A copy: a callback may release this registration's owner.
    const QList<CallbackPtr> callbacks = m_callbacks;
    for (const CallbackPtr &callback : callbacks) {
        // A callback that throws is logged and the next ones still run; nothing is passed on to
        // the registry, which is in the middle of ending the run.
        try {
            callback->perform();
        } catch (const std::exception &error) {
            VLLogError(QStringLiteral("Animation callback %1 failed: %2")
                           .arg(callback->name(), QString::fromUtf8(error.what())));
        } catch (...) {
            VLLogError(QStringLiteral("Animation callback %1 failed").arg(callback->name()));
        }
    }
}

// The frame as it looks while stretched. setAnimatedFrame leaves the layer's own size alone and
// scales it, so the visible size is that size times the scale: 100 wide with m11 of 0.5 reads as
// 50. The top left corner is taken as it stands.
QRectF VLAnimationRegistrationItem::animatedFrame(const VLLayer *layer)
{
    const QRectF frame = layer->frame();
    const QTransform t = layer->transform();
    if (t.isIdentity())
        return frame;
    return QRectF(frame.topLeft(), QSizeF(frame.width() * t.m11(), frame.height() * t.m22()));
}

// Shows a layer at another size without laying it out again: the bounds keep their size, and a
// transform stretches the content to the wanted one. The counterpart is animatedFrame, which a run
// interrupted midway uses to read the visible frame back.
void VLAnimationRegistrationItem::setAnimatedFrame(VLLayer *layer, const QRectF &frame)
{
    const QRectF bounds = layer->bounds();
    // qFuzzyCompare does not work against zero, so 1 is added to both sides. When the sizes agree
    // the stretch is taken off, which leaves the layer unscaled at the end of a change whose last
    // size is its bounds.
    if (qFuzzyCompare(frame.width() + 1, bounds.width() + 1)
        && qFuzzyCompare(frame.height() + 1, bounds.height() + 1)) {
        if (!layer->transform().isIdentity())
            layer->resetTransform();
        layer->setFrame(QRectF(frame.topLeft(), bounds.size()));
        return;
    }
    // Stretched about the bounds' origin; never quite flat, so that the item
    // keeps an invertible transform.
    constexpr double flattest = 1e-4;
    // Bounds 100 wide shown 25 wide give 0.25; shown 0 wide they give 0.0001 instead of 0. Bounds
    // without width cannot be divided by and keep the scale 1.
    const double sx = bounds.width() > 0 ? std::max(frame.width() / bounds.width(), flattest) : 1.0;
    const double sy = bounds.height() > 0 ? std::max(frame.height() / bounds.height(), flattest) : 1.0;
    QTransform t;
    // Qt applies these to a point last to first: the bounds' origin moves to zero, the scale acts,
    // and the origin moves back. Without the two shifts, content whose bounds do not start at zero
    // would slide as it is scaled.
    t.translate(bounds.x(), bounds.y());
    t.scale(sx, sy);
    t.translate(-bounds.x(), -bounds.y());
    layer->setTransform(t);
    layer->setFrame(QRectF(frame.topLeft(), bounds.size()));
}

// Reads what the target shows now, for migrateAnimationRegistrations. It is invalid when the
// target is gone or the key cannot be read, and the caller then keeps the old initial value.
VLAnimationValue VLAnimationRegistrationItem::currentValue() const
{
    if (m_shape) {
        switch (m_layerKey) {
        case KeyFrame:
            return VLAnimationValue::rect(m_shape->animatedFrame());
        case KeyOpacity:
            return VLAnimationValue::number(m_shape->opacity());
        case KeyProportion:
            return VLAnimationValue::number(m_shape->animationProportion());
        default:
            return {};
        }
    }
    if (m_layer) {
        switch (m_layerKey) {
        case KeyFrame:
            return VLAnimationValue::rect(animatedFrame(m_layer));
        case KeyPosition:
            return VLAnimationValue::point(m_layer->position());
        case KeyBounds:
            return VLAnimationValue::rect(m_layer->bounds());
        case KeyOpacity:
            return VLAnimationValue::number(m_layer->opacity());
        case KeyZPosition:
            return VLAnimationValue::number(m_layer->zPosition());
        case KeyScale:
            return VLAnimationValue::number(m_layer->scale());
        case KeyProportion:
            return VLAnimationValue::number(dynamic_cast<VLAnimationMorphTarget *>(m_layer)->animationProportion());
        case KeyInstalled:
            // Several entries may share a key, each for its own sort of layer. A getter that
            // answers false passes the layer on to the next entry.
            for (const InstalledLayerKey &installed : std::as_const(installedLayerKeys())) {
                QVariant value;
                if (installed.key == m_keyPath && installed.getter && installed.getter(m_layer, value))
                    return VLAnimationValue::fromVariant(value);
            }
            return {};
        case NotLayer:
            break;
        }
        return {};
    }
    if (!m_object)
        return {};
    return VLAnimationValue::fromVariant(m_object->property(m_keyName.constData()));
}

// Mirrors currentValue key for key, so a key added to one needs its case in the other and in
// isValid. False means that the target did not take the value.
bool VLAnimationRegistrationItem::setValueOnTarget(const VLAnimationValue &value)
{
    if (m_shape) {
        switch (m_layerKey) {
        case KeyFrame:
            m_shape->setAnimatedFrame(value.toRect());
            return true;
        case KeyOpacity:
            m_shape->setOpacity(value.toDouble());
            return true;
        case KeyProportion:
            m_shape->setAnimationProportion(value.toDouble());
            return true;
        default:
            return false;
        }
    }
    if (m_layer) {
        switch (m_layerKey) {
        case KeyFrame:
            setAnimatedFrame(m_layer, value.toRect());
            return true;
        case KeyPosition:
            m_layer->setPosition(value.toPoint());
            return true;
        case KeyBounds:
            m_layer->setBounds(value.toRect());
            return true;
        case KeyOpacity:
            m_layer->setOpacity(value.toDouble());
            return true;
        case KeyZPosition:
            m_layer->setZPosition(value.toDouble());
            return true;
        case KeyScale:
            m_layer->setScale(value.toDouble());
            return true;
        case KeyProportion:
            dynamic_cast<VLAnimationMorphTarget *>(m_layer)->setAnimationProportion(value.toDouble());
            return true;
        case KeyInstalled:
            for (const InstalledLayerKey &installed : std::as_const(installedLayerKeys())) {
                if (installed.key == m_keyPath && installed.setter && installed.setter(m_layer, value.toVariant()))
                    return true;
            }
            return false;
        case NotLayer:
            break;
        }
        return false;
    }
    if (!m_object)
        return false;
    return m_object->setProperty(m_keyName.constData(), value.toVariant());
}

// The checks run from the general to the particular, and the first failure gives the reason. The
// type rules for shapes and layers look only at the initial value; the compatibility test before
// them has already tied the final value to it. `reason` may be null, and is set to an empty text
// on success.
bool VLAnimationRegistrationItem::isValid(QString *reason) const
{
    QString why;
    if (!hasTarget()) {
        why = description() + QStringLiteral("\nCan not animate with nil target!");
    } else if (!m_valueRefusal.isEmpty()) {
        why = m_valueRefusal;
    } else if (!m_initialValue.isValid()) {
        why = description() + QStringLiteral("\nCan not animate with nil initial value");
    } else if (!VLAnimationValue::compatible(m_initialValue, m_finalValue)) {
        why = QStringLiteral("Don't understand type %1")
                  .arg(m_finalValue.isValid() ? m_finalValue.typeCode() : QStringLiteral("(null)"));
    } else if (m_shape) {
        const VLAnimationValue::Kind kind = m_initialValue.kind();
        // Starts false, unlike the layer's case below, so that a key a shape does not have is
        // refused by the default branch.
        bool fits = false;
        switch (m_layerKey) {
        case KeyFrame:
            fits = kind == VLAnimationValue::Rect;
            break;
        case KeyOpacity:
        case KeyProportion:
            fits = m_initialValue.isNumber();
            break;
        default:
            break;
        }
        if (!fits)
            why = QStringLiteral("The shape does not animate %1 with a value of type %2")
                      .arg(m_keyPath, m_initialValue.typeCode());
    } else if (m_layer) {
        const VLAnimationValue::Kind kind = m_initialValue.kind();
        bool fits = true;
        switch (m_layerKey) {
        case KeyFrame:
        case KeyBounds:
            fits = kind == VLAnimationValue::Rect;
            break;
        case KeyPosition:
            fits = kind == VLAnimationValue::Point;
            break;
        case KeyOpacity:
        case KeyZPosition:
        case KeyScale:
        case KeyProportion:
            fits = m_initialValue.isNumber();
            break;
        // An installed key is judged by whether one of its getters answers for this layer; the
        // value's type is left to the setter.
        case KeyInstalled: {
            fits = false;
            for (const InstalledLayerKey &installed : std::as_const(installedLayerKeys())) {
                QVariant probe;
                if (installed.key == m_keyPath && installed.getter && installed.getter(m_layer, probe))
                    fits = true;
            }
            break;
        }
        case NotLayer:
            break;
        }
        if (!fits)
            why = QStringLiteral("The layer does not animate %1 with a value of type %2")
                      .arg(m_keyPath, m_initialValue.typeCode());
    } else if (m_object) {
        // QObject::setProperty would create a dynamic property for an unknown name, so a misspelt
        // key has to be caught here.
        const bool known = m_object->metaObject()->indexOfProperty(m_keyName.constData()) >= 0
                           || m_object->dynamicPropertyNames().contains(m_keyName);
        if (!known)
            why = QStringLiteral("%1 has no key %2")
                      .arg(QString::fromLatin1(m_object->metaObject()->className()), m_keyPath);
    }
    if (reason)
        *reason = why;
    return why.isEmpty();
}

void VLAnimationRegistrationItem::redisplay()
{
    if (m_shape) {
        m_shape->setNeedsDisplay();
        return;
    }
    if (m_layer) {
        m_layer->setNeedsDisplay();
        return;
    }
    // A scroll area paints in its viewport, and updating the area itself would not repaint that.
    // The test comes before the one for QWidget because a scroll area is a QWidget too.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(m_object.data())) {
        area->viewport()->update();
        return;
    }
    if (auto *widget = qobject_cast<QWidget *>(m_object.data())) {
        widget->update();
        return;
    }
    VLLogError(
        QStringLiteral("Don't know how to set needs display for class %1")
            .arg(m_object ? QString::fromLatin1(m_object->metaObject()->className()) : QStringLiteral("(null)")));
}

bool VLAnimationRegistrationItem::updateToProgressValue(double p)
{
    // A detached registration stays in the registry's lists but writes nothing more. It answers
    // true because that is expected, while a target found missing below is logged.
    if (m_detached)
        return true;
    if (!m_layer && !m_shape && !m_object) {
        VLLogWarn(QStringLiteral("The target of %1 is gone").arg(m_keyPath));
        return false;
    }
    if (!setValueOnTarget(VLAnimationValue::interpolate(m_initialValue, m_finalValue, p)))
        return false;
    // The exact comparison with 1.0 holds because the registry passes precisely 1.0 for the last
    // step and keeps earlier ones below it.
    if (m_displayRequirement == DisplayEveryStep || (m_displayRequirement == DisplayAtEnd && p == 1.0))
        redisplay();
    return true;
}

QString VLAnimationRegistrationItem::description() const
{
    QString target = QStringLiteral("(null)");
    if (m_layer)
        target = QStringLiteral("VLLayer %1").arg(quintptr(m_layer), 0, 16);
    else if (m_shape)
        target = QStringLiteral("shape %1").arg(quintptr(m_shape), 0, 16);
    else if (m_object)
        target = QStringLiteral("%1 %2")
                     .arg(QString::fromLatin1(m_object->metaObject()->className()))
                     .arg(quintptr(m_object.data()), 0, 16);
    QStringList callbacks;
    for (const CallbackPtr &callback : m_callbacks)
        callbacks.append(callback->name());
    return QStringLiteral("%1: animating %2 from %3 to %4 on object %5 with callbacks: (%6)")
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), m_keyPath, m_initialValue.description(),
             m_finalValue.description(), target, callbacks.join(QStringLiteral(", ")));
}

// Has to happen before registrations with this key are queued, since isValid looks the key up
// then. Entries are only added: an earlier one for the same key is asked first and wins wherever
// its function answers true.
void VLAnimationRegistrationItem::installLayerKey(const QString &key, LayerGetter getter, LayerSetter setter)
{
    installedLayerKeys().append({key, std::move(getter), std::move(setter)});
}

// --- The registry ----------------------------------------------------------------------------

VLAnimationRegistry::VLAnimationRegistry(QObject *parent) : QObject(parent), m_timing(easeInEaseOut()) {}

VLAnimationRegistry::~VLAnimationRegistry()
{
    // The driver goes first, so that no further step can reach the lists while they are emptied.
    stopDriver();
    m_completion = nullptr;
    // Torn down without performing anything; the layer tracker is not told
    // (its canvas is going too).
    m_layerTracker = nullptr;
    m_active.clear();
    m_queued.clear();
}

QEasingCurve VLAnimationRegistry::easeInEaseOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve starts at (0, 0) by itself and must end at (1, 1). Its control points mirror each
    // other, so half the time gives half the way, slow at both ends.
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Keeps two counts over queued and active registrations together: one for each target and key, one
// for each layer. Every +1 on queuing needs one -1 when the registration merges into another,
// finishes, is cleared or is detached. The tracker hears only of a layer's first and last use:
// with frame and opacity both animated it is told true once, and false when the second of them
// goes.
void VLAnimationRegistry::noteLayer(const Item &registration, int delta)
{
    const Key key = keyOf(*registration);
    if (delta > 0) {
        ++m_keyUses[key];
    } else {
        auto uses = m_keyUses.find(key);
        if (uses != m_keyUses.end() && --*uses <= 0)
            m_keyUses.erase(uses);
    }
    VLLayer *layer = registration->targetLayer();
    if (!layer)
        return;
    auto found = m_layerUses.find(layer);
    if (delta > 0) {
        if (found == m_layerUses.end()) {
            m_layerUses.insert(layer, 1);
            if (m_layerTracker)
                m_layerTracker(layer, true);
        } else {
            ++*found;
        }
    } else if (found != m_layerUses.end() && --*found <= 0) {
        m_layerUses.erase(found);
        if (m_layerTracker)
            m_layerTracker(layer, false);
    }
}

// Only queues; nothing moves until one of the run methods is called. A registration that fails its
// check is logged and left out without holding up others.
bool VLAnimationRegistry::addAnimationRegistration(const Item &registration)
{
    if (!registration)
        return false;
    QString reason;
    if (!registration->isValid(&reason)) {
        VLLogError(reason);
        return false;
    }
    m_queued.push_back(registration);
    noteLayer(registration, +1);
    return true;
}

void VLAnimationRegistry::registerAnimations(const QList<Item> &registrations)
{
    // A new batch drops the stored completion, including that of a run still under way.
    m_completion = nullptr;
    for (const Item &registration : registrations)
        addAnimationRegistration(registration);
}

void VLAnimationRegistry::runAnimations(const QList<Item> &registrations)
{
    registerAnimations(registrations);
    runRegisteredAnimations();
}

void VLAnimationRegistry::runAnimations(const QList<Item> &registrations, std::function<void()> completion)
{
    registerAnimations(registrations);
    // Set after registerAnimations, which clears it, and before the run, which may finish inside
    // the call when there is no time to animate.
    m_completion = std::move(completion);
    runRegisteredAnimations();
}

void VLAnimationRegistry::runRegisteredAnimations()
{
    runRegisteredAnimationsWithDuration(m_duration, m_timing);
}

void VLAnimationRegistry::runRegisteredAnimationsWithDuration(double seconds)
{
    runRegisteredAnimationsWithDuration(seconds, m_timing);
}

// Lets interrupted animations go on from where they stand. An opacity going from 0 to 1 that has
// reached 0.4 gets 0.4 as its new initial value, so the next run, starting again at proportion 0,
// shows no jump.
void VLAnimationRegistry::migrateAnimationRegistrations()
{
    if (!(m_proportion < 1) || m_active.empty())
        return;
    if (m_proportion == 0) {
        // Nothing has moved yet, and a target may still hold some other value, so the initial
        // values are written first and then read back below.
        for (const Item &registration : m_active)
            registration->updateToProgressValue(0);
    }
    for (const Item &registration : m_active) {
        const VLAnimationValue current = registration->currentValue();
        if (current.isValid())
            registration->setInitialValue(current);
    }
}

// Must be called for each position in turn, right after it joins m_active: the push_back here
// keeps m_sameKeyNext as long as the part indexed so far. With one key at positions 0, 3 and 5,
// the first map holds 0, the links run 0 to 3 to 5, and the last map holds 5. That last map has an
// entry only from the second match on.
void VLAnimationRegistry::indexActive(int i)
{
    const Key key = keyOf(*m_active[size_t(i)]);
    m_sameKeyNext.push_back(-1);
    const auto found = m_activeFirst.constFind(key);
    if (found == m_activeFirst.constEnd()) {
        m_activeFirst.insert(key, i);
        return;
    }
    const auto tail = m_activeLast.constFind(key);
    const int last = tail == m_activeLast.constEnd() ? *found : *tail;
    m_sameKeyNext[size_t(last)] = i;
    m_activeLast.insert(key, i);
}

// The index stores positions in m_active, so it has to go whenever that list is emptied or
// replaced.
void VLAnimationRegistry::forgetActiveIndex()
{
    m_activeFirst.clear();
    m_activeLast.clear();
    m_sameKeyNext.clear();
}

void VLAnimationRegistry::merge()
{
    // The active registrations are indexed by target and key as they join
    // (the first of each key in a hash, later ones with that key chained
    // behind it), so that each queued one finds its matches in constant time.
    if (m_active.empty()) {
        forgetActiveIndex();
        m_active = std::move(m_queued);
        m_queued.clear();
        m_activeFirst.reserve(qsizetype(m_active.size()));
        for (int i = 0; i < int(m_active.size()); ++i)
            indexActive(i);
        return;
    }
    for (Item &queued : m_queued) {
        const auto found = m_activeFirst.constFind(keyOf(*queued));
        if (found == m_activeFirst.constEnd()) {
            m_active.push_back(std::move(queued));
            // Indexed at once, so that a later queued registration with the same target and key
            // finds this one and merges into it.
            indexActive(int(m_active.size()) - 1);
            continue;
        }
        // The active registration stays and takes over the new goal; the queued one's initial
        // value is not used. A position migrated to 40 on its way to 100, with 10 queued, now goes
        // from 40 to 10.
        for (int i = *found; i >= 0; i = m_sameKeyNext[size_t(i)]) {
            const Item &active = m_active[size_t(i)];
            active->setFinalValue(queued->finalValue());
            active->setDisplayRequirement(queued->displayRequirement());
            active->replaceCallbacksWith(*queued);
        }
        // The queued registration disappears into the active one, which holds its own count.
        noteLayer(queued, -1);
    }
    m_queued.clear();
}

void VLAnimationRegistry::stopDriver()
{
    if (!m_driver)
        return;
    QVariantAnimation *driver = m_driver;
    // Cleared and disconnected before stop(), so that nothing the driver still emits is taken for
    // a step. deleteLater is needed because this may run inside one of the driver's own signals.
    m_driver = nullptr;
    driver->disconnect(this);
    driver->stop();
    driver->deleteLater();
}

bool VLAnimationRegistry::isRunning() const
{
    return m_driver != nullptr;
}

void VLAnimationRegistry::runRegisteredAnimationsWithDuration(double seconds, const QEasingCurve &timing)
{
    if (m_active.empty() && m_queued.empty())
        return;
    // The order matters. Migrating after the merge would also overwrite the initial values of
    // registrations that have only just joined, and the old driver is replaced only after its
    // progress has been read.
    migrateAnimationRegistrations();
    merge();
    stopDriver();
    // Written as a negation so that a NaN duration also counts as no time. The targets then get
    // their final values and the callbacks run before this call returns.
    if (!shouldAnimate() || !(seconds > 0)) {
        setAnimationProportion(1.0);
        return;
    }
    auto *driver = new QVariantAnimation(this);
    m_driver = driver;
    driver->setStartValue(0.0);
    driver->setEndValue(1.0);
    // Whole milliseconds: 0.25 seconds gives 250, and a positive time that rounds to 0 still gets
    // 1, so the driver has a duration to run through.
    driver->setDuration(std::max(1, int(std::lround(seconds * 1000))));
    driver->setEasingCurve(timing);
    connect(driver, &QVariantAnimation::valueChanged, this, [this, driver](const QVariant &value) {
        // The last step is exactly 1, from `finished`.
        if (driver != m_driver || driver->currentTime() >= driver->duration())
            return;
        // The greatest value allowed is the double just below 1. An eased value that rounds to 1
        // early would otherwise end the run before its time.
        setAnimationProportion(std::clamp(value.toDouble(), 0.0, std::nextafter(1.0, 0.0)));
    });
    connect(driver, &QVariantAnimation::finished, this, [this, driver] {
        if (driver != m_driver)
            return;
        // Cleared before the last step, whose callbacks may start a new run: that run's driver
        // must not be mistaken for this one, and isRunning() already answers false.
        m_driver = nullptr;
        driver->deleteLater();
        setAnimationProportion(1.0);
    });
    driver->start();
}

void VLAnimationRegistry::setAnimationProportion(double proportion)
{
    m_proportion = proportion;
    // The size is read anew at each turn because writing to a target can run other code that
    // changes the list. A registration that fails does not stop the rest.
    for (size_t i = 0; i < m_active.size(); ++i)
        m_active[i]->updateToProgressValue(proportion);
    if (proportion == 1.0)
        complete();
}

void VLAnimationRegistry::complete()
{
    stopDriver();
    // Taken out first: a callback may queue and run new animations, which
    // then start from an empty active list and keep their own completion.
    std::vector<Item> finished = std::move(m_active);
    m_active.clear();
    forgetActiveIndex();
    std::function<void()> completion = std::move(m_completion);
    m_completion = nullptr;
    // Counted down before any callback, so that hasAnimationWithTarget no longer reports the
    // finished animations when a callback asks.
    for (const Item &registration : finished)
        noteLayer(registration, -1);
    // Shapes let go of what only the run needed (their owners keep them
    // alive until `finished` goes).
    for (const Item &registration : finished) {
        if (VLAnimationMorphTarget *shape = registration->targetShape())
            shape->animationEnded();
    }
    for (const Item &registration : finished)
        registration->executeCallbacks();
    // Runs after the callbacks of all registrations. What it throws is logged here and not passed
    // on to the driver's signal.
    if (completion) {
        try {
            completion();
        } catch (...) {
            VLLogError(QStringLiteral("Animation completion callback failed"));
        }
    }
}

// Drops queued and active registrations where they stand: targets keep the values of the last
// step, and the registrations' callbacks are not run. The lists are emptied before the counts go
// down, so the layer tracker is called with the registry already clear.
void VLAnimationRegistry::clearAnimationRegistrations()
{
    stopDriver();
    std::vector<Item> all = std::move(m_active);
    all.insert(all.end(), m_queued.begin(), m_queued.end());
    m_active.clear();
    forgetActiveIndex();
    m_queued.clear();
    for (const Item &registration : all)
        noteLayer(registration, -1);
}

void VLAnimationRegistry::detachLayer(const VLLayer *layer)
{
    // The use count answers for a layer without registrations, so that the lists are searched only
    // when there is something to find.
    if (!layer || !m_layerUses.contains(layer))
        return;
    for (std::vector<Item> *list : {&m_active, &m_queued}) {
        for (const Item &registration : *list) {
            if (registration && registration->targetLayer() == layer) {
                // Comes before the detaching, because noteLayer reads the target and key from the
                // registration. The registration itself stays in its list, which keeps the
                // positions in the index right.
                noteLayer(registration, -1);
                registration->detachLayer();
            }
        }
    }
}

void VLAnimationRegistry::detachShape(const VLAnimationMorphTarget *shape)
{
    if (!shape)
        return;
    // Only a shape with a registration left is looked for.
    const void *target = shape;
    // These are the three keys resolveKey accepts for shapes. A key added there belongs here too,
    // or a shape animated by that key alone would be passed over.
    static const int keys[] = {animationKeyId(QStringLiteral("frame")), animationKeyId(QStringLiteral("opacity")),
                               animationKeyId(QStringLiteral("animationProportion"))};
    if (std::none_of(std::begin(keys), std::end(keys), [&](int key) { return m_keyUses.contains(Key{target, key}); }))
        return;
    for (std::vector<Item> *list : {&m_active, &m_queued}) {
        for (const Item &registration : *list) {
            if (registration && registration->targetShape() == shape) {
                noteLayer(registration, -1);
                registration->detachLayer();
            }
        }
    }
}

// True for queued registrations as well as active ones, since both are counted from the moment
// they are queued.
bool VLAnimationRegistry::hasAnimationWithTarget(const void *target, const QString &keyPath) const
{
    return m_keyUses.contains(Key{target, animationKeyId(keyPath)});
}
