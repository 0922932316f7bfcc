// The typed style values addressed by name: each typed getter of a style
// record is also a key, read through the getter and written through its
// setter ("drawsFill" through drawsFill / setDrawsFill), as the inspectors
// bind their controls.
#include "styles/VLDTopicNodeStyleKeyValues.h"

#include "styles/VLDTopicNodeStyle.h"

#include "model/VLDResource.h"
#include "model/VLDTopicMapView.h"
#include "model/VLProportionAndColorHolder.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "styles/VLCornerStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLOutlineNumberFormatItem.h"
#include "styles/VLStyleRecordValues.h"

#include <QHash>
#include <QImage>

#include <functional>

VL_LOGGER(VLDTopicNodeStyle)

namespace {

using StyleRecord = VLDTopicNodeStyle;

// One row of the key table. Both functions take the record as an argument instead of capturing it,
// so a single table serves all records.
struct TypedKeyAccess
{
    std::function<QVariant(const StyleRecord &)> get;
    // The last argument is the key itself, which the converters need only to name it in their
    // exception messages.
    std::function<void(StyleRecord &, const QVariant &, const QString &)> set; // empty: read only
};

// Plain values refuse none: the typed setters take a value.
QVariant typedKeyValueGiven(const QVariant &value, const QString &key)
{
    if (!value.isValid() || value.isNull())
        VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                           QStringLiteral("The typed style value %1 cannot be set to none").arg(key));
    return value;
}

double typedKeyDouble(const QVariant &value, const QString &key)
{
    return VLStyleRecordValues::number(typedKeyValueGiven(value, key), key).toDouble();
}

// The integer helper's result is unpacked as 64 bits and then narrowed to the int that the setters
// take.
int typedKeyInt(const QVariant &value, const QString &key)
{
    return int(VLStyleRecordValues::integer(typedKeyValueGiven(value, key), key).toLongLong());
}

bool typedKeyBool(const QVariant &value, const QString &key)
{
    return VLStyleRecordValues::boolean(typedKeyValueGiven(value, key), key).toBool();
}

// Does not go through typedKeyValueGiven, because a colour may be none: the setters take an
// optional. What counts as a colour is decided by VLStyleRecordValues::themedColor.
std::optional<VLThemedColor> typedKeyColor(const QVariant &value, const QString &key)
{
    return VLStyleRecordValues::optionalThemedColor(VLStyleRecordValues::themedColor(value, key));
}

// The reading counterpart of typedKeyColor; both use the VLStyleRecordValues helpers, so colour
// keys share one variant form.
QVariant typedKeyColorVariant(const std::optional<VLThemedColor> &color)
{
    return VLStyleRecordValues::themedColorVariant(color);
}

// None becomes an empty list, so a list key can be cleared by setting it to none.
template <class List>
List typedKeyList(const QVariant &value, const QString &key)
{
    if (!value.isValid() || value.isNull())
        return List();
    // The stored type must be exactly List. A list of another type is refused even where Qt could
    // convert it, since value<List>() on a mismatched type may quietly give an empty list.
    if (value.metaType() == QMetaType::fromType<List>())
        return value.value<List>();
    // Ends the function by throwing: there is no return after it, so raise must not come back. The
    // same holds for the dictionary and resource converters.
    VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                       QStringLiteral("A value of type %1 is not a list for the typed style value %2")
                           .arg(QString::fromLatin1(value.typeName()), key));
}

// Keeps none and an empty map apart: none gives nullopt, while an empty QVariantMap gives an
// optional that holds an empty map.
std::optional<QVariantMap> typedKeyDictionary(const QVariant &value, const QString &key)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                       QStringLiteral("A value of type %1 is not a text style for the typed style value %2")
                           .arg(QString::fromLatin1(value.typeName()), key));
}

// Mirrors typedKeyDictionary: nullopt becomes an invalid variant, which that function reads as
// nullopt again, so a value read from a key can be written back unchanged.
QVariant typedKeyDictionaryVariant(const std::optional<QVariantMap> &dictionary)
{
    return dictionary ? QVariant(*dictionary) : QVariant();
}

// Accepts two forms, a variant holding the shared pointer itself and one holding the object. The
// "textureImage" getter hands out the second form, so its result can be passed back in.
std::shared_ptr<VLDResource> typedKeyResource(const QVariant &value, const QString &key)
{
    if (!value.isValid() || value.isNull())
        return nullptr;
    if (value.metaType() == QMetaType::fromType<std::shared_ptr<VLDResource>>())
        return value.value<std::shared_ptr<VLDResource>>();
    if (VLObject *object = VLObject::objectFromVariant(value)) {
        // shared_from_this() joins the ownership that already exists. Building a new shared_ptr
        // from the raw pointer would create a second owner and delete the resource twice. The
        // static cast is enough because qobject_cast has just proved the type. An object of
        // another class falls through to the exception.
        if (auto *resource = qobject_cast<VLDResource *>(object))
            return std::static_pointer_cast<VLDResource>(resource->shared_from_this());
    }
    VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                       QStringLiteral("A value of type %1 is no resource for the typed style value %2")
                           .arg(QString::fromLatin1(value.typeName()), key));
}

// Entries for the common shapes of getter and setter.
template <class T>
TypedKeyAccess typedKeyEntry(T (StyleRecord::*getter)() const, void (StyleRecord::*setter)(T))
{
    // T is deduced from the getter's result and from the setter's parameter, and both must agree.
    // A setter taking a const reference therefore does not match, which is why colours, lists and
    // dictionaries have entry functions of their own.
    TypedKeyAccess access;
    access.get = [getter](const StyleRecord &record) { return QVariant::fromValue((record.*getter)()); };
    access.set = [setter](StyleRecord &record, const QVariant &value, const QString &key) {
        // The branch is picked at compile time from T, so each entry contains just one conversion.
        // With T as double, a variant holding 45 goes through typedKeyDouble and reaches the
        // setter as 45.0.
        if constexpr (std::is_same_v<T, bool>)
            (record.*setter)(typedKeyBool(value, key));
        else if constexpr (std::is_same_v<T, double>)
            (record.*setter)(typedKeyDouble(value, key));
        else if constexpr (std::is_same_v<T, int>)
            (record.*setter)(typedKeyInt(value, key));
        else if constexpr (std::is_same_v<T, quint64>)
            (record.*setter)(quint64(VLStyleRecordValues::integer(typedKeyValueGiven(value, key), key).toLongLong()));
        else if constexpr (std::is_same_v<T, qint8>)
            (record.*setter)(qint8(typedKeyInt(value, key)));
        else
            static_assert(sizeof(T) == 0, "no conversion for this value type");
    };
    return access;
}

// Unlike typedKeyEntry, the getter does not wrap the optional itself in a variant; it converts it,
// so readers of the key never have to unpack a std::optional.
TypedKeyAccess typedKeyColorEntry(std::optional<VLThemedColor> (StyleRecord::*getter)() const,
                                  void (StyleRecord::*setter)(const std::optional<VLThemedColor> &))
{
    return {[getter](const StyleRecord &record) { return typedKeyColorVariant((record.*getter)()); },
            [setter](StyleRecord &record, const QVariant &value, const QString &key) {
                (record.*setter)(typedKeyColor(value, key));
            }};
}

// fromValue stores the list under its own type, which is exactly the type typedKeyList asks for on
// the way back.
template <class List>
TypedKeyAccess typedKeyListEntry(List (StyleRecord::*getter)() const, void (StyleRecord::*setter)(const List &))
{
    return {[getter](const StyleRecord &record) { return QVariant::fromValue((record.*getter)()); },
            [setter](StyleRecord &record, const QVariant &value, const QString &key) {
                (record.*setter)(typedKeyList<List>(value, key));
            }};
}

TypedKeyAccess typedKeyDictionaryEntry(std::optional<QVariantMap> (StyleRecord::*getter)() const,
                                       void (StyleRecord::*setter)(const std::optional<QVariantMap> &))
{
    return {[getter](const StyleRecord &record) { return typedKeyDictionaryVariant((record.*getter)()); },
            [setter](StyleRecord &record, const QVariant &value, const QString &key) {
                (record.*setter)(typedKeyDictionary(value, key));
            }};
}

// Leaves set empty. An empty std::function tests as false, and that is how isReadOnlyTypedStyleKey
// and setValueForUndefinedKey recognise a read-only key.
template <class T>
TypedKeyAccess typedKeyReadOnly(T (StyleRecord::*getter)() const)
{
    return {[getter](const StyleRecord &record) { return QVariant::fromValue((record.*getter)()); }, {}};
}

// Hands out a reference to one shared table, so an iterator from one call may be compared with
// constEnd() from another.
const QHash<QString, TypedKeyAccess> &typedKeyTable()
{
    // The lambda runs once, on the first call, and C++ guards that initialisation against
    // concurrent callers. The table is const afterwards. Insert each key once: QHash::insert
    // replaces an earlier entry of the same name without notice.
    static const QHash<QString, TypedKeyAccess> table = [] {
        QHash<QString, TypedKeyAccess> t;
        using R = StyleRecord;
        // The record's own keys.
        t.insert(QStringLiteral("topicOpacity"), typedKeyEntry(&R::topicOpacity, &R::setTopicOpacity));
        t.insert(QStringLiteral("topicTextVerticalPosition"),
                 {[](const R &r) { return QVariant(r.topicTextVerticalPosition()); },
                  [](R &r, const QVariant &value, const QString &) {
                      // None means an empty string here and is not refused as it is for plain
                      // values. Other types go through toString(), which gives an empty string
                      // when there is no conversion.
                      r.setTopicTextVerticalPosition(value.isNull() ? QString() : value.toString());
                  }});
        t.insert(QStringLiteral("topicTextStyleDictionary"),
                 typedKeyDictionaryEntry(&R::topicTextStyleDictionary, &R::setTopicTextStyleDictionary));

        // Fill.
        t.insert(QStringLiteral("drawsFill"), typedKeyEntry(&R::drawsFill, &R::setDrawsFill));
        t.insert(QStringLiteral("fillMode"), typedKeyEntry(&R::fillMode, &R::setFillMode));
        t.insert(QStringLiteral("solidFillColor"), typedKeyColorEntry(&R::solidFillColor, &R::setSolidFillColor));
        t.insert(QStringLiteral("startGradientFillColor"),
                 typedKeyColorEntry(&R::startGradientFillColor, &R::setStartGradientFillColor));
        t.insert(QStringLiteral("endGradientFillColor"),
                 typedKeyColorEntry(&R::endGradientFillColor, &R::setEndGradientFillColor));
        t.insert(QStringLiteral("basicGradientAngle"),
                 typedKeyEntry(&R::basicGradientAngle, &R::setBasicGradientAngle));
        t.insert(QStringLiteral("advancedGradientColors"),
                 typedKeyListEntry(&R::advancedGradientColors, &R::setAdvancedGradientColors));
        t.insert(QStringLiteral("advancedGradientMode"),
                 typedKeyEntry(&R::advancedGradientMode, &R::setAdvancedGradientMode));
        t.insert(QStringLiteral("advancedGradientAngle"),
                 typedKeyEntry(&R::advancedGradientAngle, &R::setAdvancedGradientAngle));
        t.insert(QStringLiteral("advancedGradientRadialXOffset"),
                 typedKeyEntry(&R::advancedGradientRadialXOffset, &R::setAdvancedGradientRadialXOffset));
        t.insert(QStringLiteral("advancedGradientRadialYOffset"),
                 typedKeyEntry(&R::advancedGradientRadialYOffset, &R::setAdvancedGradientRadialYOffset));
        t.insert(QStringLiteral("drawsGlassyEffect"), typedKeyEntry(&R::drawsGlassyEffect, &R::setDrawsGlassyEffect));
        t.insert(
            QStringLiteral("textureImage"),
            {[](const R &r) {
                 const std::shared_ptr<VLDResource> resource = r.textureImage();
                 // A missing resource reads as an invalid variant, and typedKeyResource turns that
                 // back into a null pointer.
                 return resource ? VLObject::variantFromObject(resource.get()) : QVariant();
             },
             [](R &r, const QVariant &value, const QString &key) { r.setTextureImage(typedKeyResource(value, key)); }});
        t.insert(QStringLiteral("textureImageScale"), typedKeyEntry(&R::textureImageScale, &R::setTextureImageScale));
        t.insert(QStringLiteral("textureImageOpacity"),
                 typedKeyEntry(&R::textureImageOpacity, &R::setTextureImageOpacity));
        t.insert(QStringLiteral("childrenInheritFillValues"),
                 typedKeyEntry(&R::childrenInheritFillValues, &R::setChildrenInheritFillValues));
        t.insert(QStringLiteral("textureNSImage"),
                 {[](const R &r) {
                      const QImage image = r.textureNSImage();
                      // A null image is reported as no value, so callers can test the variant
                      // without unpacking an image.
                      return image.isNull() ? QVariant() : QVariant(image);
                  },
                  [](R &r, const QVariant &value, const QString &) {
                      // Does not raise: whatever is not a QImage, none included, arrives as a null
                      // image. A file name given as a string, for instance, is not loaded.
                      r.setTextureNSImage(value.typeId() == QMetaType::QImage ? value.value<QImage>() : QImage());
                  }});
        // A write to this key or to canDrawFill logs a warning and changes nothing.
        t.insert(QStringLiteral("hasCustomFillStyle"), typedKeyReadOnly(&R::hasCustomFillStyle));
        t.insert(QStringLiteral("canDrawFill"), typedKeyReadOnly(&R::canDrawFill));

        // Line.
        t.insert(QStringLiteral("drawsStroke"), typedKeyEntry(&R::drawsStroke, &R::setDrawsStroke));
        t.insert(QStringLiteral("lineCap"), typedKeyEntry(&R::lineCap, &R::setLineCap));
        t.insert(QStringLiteral("nsLineCap"), typedKeyEntry(&R::nsLineCap, &R::setNSLineCap));
        t.insert(QStringLiteral("lineJoin"), typedKeyEntry(&R::lineJoin, &R::setLineJoin));
        t.insert(QStringLiteral("nsLineJoin"), typedKeyEntry(&R::nsLineJoin, &R::setNSLineJoin));
        t.insert(QStringLiteral("lineDash"), typedKeyEntry(&R::lineDash, &R::setLineDash));
        t.insert(QStringLiteral("lineStartTerminator"),
                 typedKeyEntry(&R::lineStartTerminator, &R::setLineStartTerminator));
        t.insert(QStringLiteral("lineStartTerminatorScale"),
                 typedKeyEntry(&R::lineStartTerminatorScale, &R::setLineStartTerminatorScale));
        t.insert(QStringLiteral("lineEndTerminator"), typedKeyEntry(&R::lineEndTerminator, &R::setLineEndTerminator));
        t.insert(QStringLiteral("lineEndTerminatorScale"),
                 typedKeyEntry(&R::lineEndTerminatorScale, &R::setLineEndTerminatorScale));
        t.insert(QStringLiteral("strokeColor"), typedKeyColorEntry(&R::strokeColor, &R::setStrokeColor));
        t.insert(QStringLiteral("strokeWidth"), typedKeyEntry(&R::strokeWidth, &R::setStrokeWidth));
        t.insert(QStringLiteral("childrenInheritStrokeValues"),
                 typedKeyEntry(&R::childrenInheritStrokeValues, &R::setChildrenInheritStrokeValues));
        t.insert(QStringLiteral("hasCustomLineStyle"), typedKeyReadOnly(&R::hasCustomLineStyle));
        t.insert(QStringLiteral("canUseTerminators"), typedKeyEntry(&R::canUseTerminators, &R::setCanUseTerminators));
        t.insert(QStringLiteral("flexilinesAvailable"),
                 typedKeyEntry(&R::flexilinesAvailable, &R::setFlexilinesAvailable));

        // Effects.
        t.insert(QStringLiteral("drawsShadow"), typedKeyEntry(&R::drawsShadow, &R::setDrawsShadow));
        t.insert(QStringLiteral("shadowRadius"), typedKeyEntry(&R::shadowRadius, &R::setShadowRadius));
        t.insert(QStringLiteral("shadowColor"), typedKeyColorEntry(&R::shadowColor, &R::setShadowColor));
        t.insert(QStringLiteral("shadowXOffset"), typedKeyEntry(&R::shadowXOffset, &R::setShadowXOffset));
        t.insert(QStringLiteral("shadowYOffset"), typedKeyEntry(&R::shadowYOffset, &R::setShadowYOffset));
        t.insert(QStringLiteral("drawsReflection"), typedKeyEntry(&R::drawsReflection, &R::setDrawsReflection));
        t.insert(QStringLiteral("reflectionHeight"), typedKeyEntry(&R::reflectionHeight, &R::setReflectionHeight));
        t.insert(QStringLiteral("reflectionOffset"), typedKeyEntry(&R::reflectionOffset, &R::setReflectionOffset));
        t.insert(QStringLiteral("reflectionOpacity"), typedKeyEntry(&R::reflectionOpacity, &R::setReflectionOpacity));

        // Children connection.
        t.insert(QStringLiteral("childrenConnectionType"),
                 typedKeyEntry(&R::childrenConnectionType, &R::setChildrenConnectionType));

        // Shape.
        t.insert(QStringLiteral("shapeType"), typedKeyEntry(&R::shapeType, &R::setShapeType));
        t.insert(QStringLiteral("shapeCornerAmount"), typedKeyEntry(&R::shapeCornerAmount, &R::setShapeCornerAmount));
        t.insert(QStringLiteral("cornerStyles"), typedKeyListEntry(&R::cornerStyles, &R::setCornerStyles));
        t.insert(QStringLiteral("boundaryShapeType"), typedKeyEntry(&R::boundaryShapeType, &R::setBoundaryShapeType));
        t.insert(QStringLiteral("boundaryMargin"), typedKeyEntry(&R::boundaryMargin, &R::setBoundaryMargin));
        t.insert(QStringLiteral("boundaryCornerAmount"),
                 typedKeyEntry(&R::boundaryCornerAmount, &R::setBoundaryCornerAmount));
        t.insert(QStringLiteral("childrenInheritShapeValues"),
                 typedKeyEntry(&R::childrenInheritShapeValues, &R::setChildrenInheritShapeValues));
        t.insert(QStringLiteral("cloudSeedIndex"), typedKeyEntry(&R::cloudSeedIndex, &R::setCloudSeedIndex));
        t.insert(QStringLiteral("boundaryCloudSeedIndex"),
                 typedKeyEntry(&R::boundaryCloudSeedIndex, &R::setBoundaryCloudSeedIndex));
        // Read only, although the neighbouring cloudSeedIndex can be written.
        t.insert(QStringLiteral("cloudSeed"), typedKeyReadOnly(&R::cloudSeed));

        // Outline numbering.
        t.insert(QStringLiteral("outlineNumberDepth"),
                 typedKeyEntry(&R::outlineNumberDepth, &R::setOutlineNumberDepth));
        t.insert(QStringLiteral("restartChildrenNumbering"),
                 typedKeyEntry(&R::restartChildrenNumbering, &R::setRestartChildrenNumbering));
        t.insert(QStringLiteral("outlineFormatArray"),
                 typedKeyListEntry(&R::outlineFormatArray, &R::setOutlineFormatArray));
        t.insert(QStringLiteral("outlineTextStyleDictionary"),
                 typedKeyDictionaryEntry(&R::outlineTextStyleDictionary, &R::setOutlineTextStyleDictionary));
        t.insert(QStringLiteral("hasOutlineNumbers"), {[](const R &r) {
                                                           // The value is read from the map view class. For a
                                                           // record that is not a VLDTopicMapView the cast
                                                           // gives null and the answer is false, not none. The
                                                           // setter below goes to the record itself without
                                                           // this cast.
                                                           const auto *view = qobject_cast<const VLDTopicMapView *>(&r);
                                                           return QVariant(view && view->hasOutlineNumbers());
                                                       },
                                                       [](R &r, const QVariant &value, const QString &key) {
                                                           r.setHasOutlineNumbers(typedKeyBool(value, key));
                                                       }});

        // Children colouring.
        t.insert(QStringLiteral("childrenColoringMode"),
                 typedKeyEntry(&R::childrenColoringMode, &R::setChildrenColoringMode));
        t.insert(QStringLiteral("childrenColorsetArray"),
                 {[](const R &r) { return QVariant(r.childrenColorsetArray()); },
                  [](R &r, const QVariant &value, const QString &key) {
                      // Called only for its exception: a value that cannot become a list, such as
                      // the number 5, is neither none nor a QVariantList, so typedKeyList raises.
                      // Without it toList() would give an empty list and the stored colours would
                      // be replaced by nothing.
                      if (value.isValid() && !value.isNull() && !value.canConvert<QVariantList>())
                          typedKeyList<QVariantList>(value, key);
                      // Looser than the other list keys: a convertible type such as QStringList is
                      // accepted and converted, and none gives an empty list.
                      r.setChildrenColorsetArray(value.isNull() ? QVariantList() : value.toList());
                  }});
        t.insert(QStringLiteral("childrenRainbowAngle"),
                 typedKeyEntry(&R::childrenRainbowAngle, &R::setChildrenRainbowAngle));
        t.insert(QStringLiteral("childrenRainbowSaturation"),
                 typedKeyEntry(&R::childrenRainbowSaturation, &R::setChildrenRainbowSaturation));
        t.insert(QStringLiteral("childrenRainbowBrightness"),
                 typedKeyEntry(&R::childrenRainbowBrightness, &R::setChildrenRainbowBrightness));
        t.insert(QStringLiteral("childrenRainbowAlternating"),
                 typedKeyEntry(&R::childrenRainbowAlternating, &R::setChildrenRainbowAlternating));
        t.insert(QStringLiteral("isCustomColoringModeSet"),
                 typedKeyEntry(&R::isCustomColoringModeSet, &R::setIsCustomColoringModeSet));

        // Layout.
        t.insert(QStringLiteral("layoutMode"), typedKeyEntry(&R::layoutMode, &R::setLayoutMode));
        // Reading does not give none: without an own value the answer is 60 for the central topic
        // and floating topics, and the layout default for the rest.
        t.insert(QStringLiteral("childrenOffset"), typedKeyEntry(&R::childrenOffset, &R::setChildrenOffset));
        t.insert(QStringLiteral("repelDistance"), typedKeyEntry(&R::repelDistance, &R::setRepelDistance));
        // A read may answer with the angle of the nearest ancestor that has one, but a write
        // touches only the record's own layout record. In a view record that has its own angle,
        // writing the calculated angle removes the own one, so the topic follows its ancestors
        // again.
        t.insert(QStringLiteral("layoutAngle"), typedKeyEntry(&R::layoutAngle, &R::setLayoutAngle));
        return t;
    }();
    return table;
}

} // namespace

// Includes the read-only keys. QHash has no fixed order and may differ between runs, so the names
// are sorted to give callers a stable list.
QStringList VLDTopicNodeStyleKeyValues::typedStyleKeys()
{
    QStringList keys = typedKeyTable().keys();
    keys.sort();
    return keys;
}

// True for read-only keys as well, so it does not tell whether a key can be written.
bool VLDTopicNodeStyleKeyValues::isTypedStyleKey(const QString &key)
{
    return typedKeyTable().contains(key);
}

// False has two meanings: the key is writable or it is unknown. "canDrawFill" gives true, while
// "drawsFill" and a name not in the table both give false. Combine it with isTypedStyleKey to find
// writable keys.
bool VLDTopicNodeStyleKeyValues::isReadOnlyTypedStyleKey(const QString &key)
{
    const auto found = typedKeyTable().constFind(key);
    return found != typedKeyTable().constEnd() && !found->set;
}

QVariant VLDTopicNodeStyleKeyValues::valueForUndefinedKey(const VLDTopicNodeStyle &self, const QString &key)
{
    const auto found = typedKeyTable().constFind(key);
    // The class name in the call selects the base version directly. The record's own
    // valueForUndefinedKey is served by this function, so an unqualified call would come straight
    // back here without end.
    if (found == typedKeyTable().constEnd())
        return self.VLDataObject::valueForUndefinedKey(key);
    return found->get(self);
}

// Ends in one of three ways: an unknown key goes to the base class, a read-only key is logged and
// ignored, and a writable key is converted and set. Setting "basicGradientAngle" to 90 finds its
// entry, passes typedKeyDouble and calls setBasicGradientAngle(90.0).
void VLDTopicNodeStyleKeyValues::setValueForUndefinedKey(VLDTopicNodeStyle &self, const QVariant &value,
                                                         const QString &key)
{
    const auto found = typedKeyTable().constFind(key);
    if (found == typedKeyTable().constEnd()) {
        self.VLDataObject::setValueForUndefinedKey(value, key);
        return;
    }
    // Must come before the call below, because calling an empty std::function throws
    // std::bad_function_call.
    if (!found->set) {
        VLLogWarn(QStringLiteral("%1: the key %2 cannot be set").arg(self.description(), key));
        return;
    }
    // The converters run before the record's setter is called, so a value refused with an
    // exception leaves the record as it was.
    found->set(self, value, key);
}
