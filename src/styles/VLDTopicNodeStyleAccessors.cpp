// The typed accessors of a style record: fill, line, effects, children
// connection, shape and outline numbering values read and written as plain
// values through the cascade, with the value-word tables the sub-style
// records store their enumerations in.
#include "styles/VLDTopicNodeStyle.h"

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLDTopicNodeOutlineNumbering.h"
#include "model/VLProportionAndColorHolder.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "styles/VLCornerStyle.h"
#include "styles/VLDConnectionStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDOutlineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLOutlineNumberFormatItem.h"
#include "styles/VLStyleRecordValues.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <array>

VL_LOGGER(VLDTopicNodeStyle)

namespace {

// One value-word table: the word of each code (an empty word: the code has
// none) and the exceptions raised for what it does not hold.
struct TypedWordTable
{
    QStringList words;
    QString wordExceptionName;
    QString wordMessage; // %1: the word
    QString codeExceptionName;
    QString codeMessage; // %1: the code
    QString wideCodeMessage = {};
};

enum TypedTableIndex {
    FillModeTable,
    GradientModeTable,
    LineCapTable,
    LineJoinTable,
    ConnectionTypeTable,
    ShapeTypeTable,
    BoundaryShapeTable,
    TypedTableCount
};

const TypedWordTable &typedWordTable(int index)
{
    static const std::array<TypedWordTable, TypedTableCount> tables{{
        {{QStringLiteral("Solid"), QStringLiteral("SimpleGradient"), QStringLiteral("AdvancedGradient")},
         QStringLiteral("Unknown topic fill mode"),
         QStringLiteral("Do not understand fill mode '%1'"),
         QStringLiteral("Unknown topic fill mode"),
         QStringLiteral("Can not set fill mode to '%1' - unknown mode.")},
        {{QStringLiteral("Linear"), QStringLiteral("Radial")},
         QStringLiteral("Unknown topic gradient fill mode"),
         QStringLiteral("Gradient mode '%1' is not understood."),
         QStringLiteral("Unknown topic gradient fill mode"),
         QStringLiteral("Can not set gradient mode to '%1' - unknown mode.")},
        {{QStringLiteral("Butt"), QStringLiteral("Round"), QStringLiteral("Square")},
         QStringLiteral("Unknown line cap style"),
         QStringLiteral("Vellumar does not understand line cap style '%1'"),
         QStringLiteral("Unknown line cap style"),
         QStringLiteral("Vellumar does not understand line cap style %1."),
         QStringLiteral("Vellumar does not understand line cap style %1.")},
        {{QStringLiteral("Miter"), QStringLiteral("Round"), QStringLiteral("Bevel")},
         QStringLiteral("Unknown line join style"),
         QStringLiteral("Vellumar does not understand line join style '%1'."),
         QStringLiteral("Unknown line join style"),
         QStringLiteral("Vellumar does not understand line join style %1."),
         QStringLiteral("Vellumar does not understand line join style %1.")},
        {{QString(), QStringLiteral("Straight"), QStringLiteral("Curve"), QStringLiteral("Elbow"),
          QStringLiteral("RoundedElbow"), QStringLiteral("ShearedElbow")},
         QStringLiteral("Unknown type"),
         QStringLiteral("The children connection type '%1' is not valid."),
         QStringLiteral("Unknown type"),
         QStringLiteral("The children connection type %1 is not valid.")},
        {{QString(), QStringLiteral("Rectangle"), QStringLiteral("Line"), QStringLiteral("Flexiline"),
          QStringLiteral("Oval"), QStringLiteral("Cloud"), QStringLiteral("ParallelogramLeft"),
          QStringLiteral("ParallelogramRight"), QStringLiteral("RoundedRectangle"),
          QStringLiteral("ChamferedRectangle"), QStringLiteral("ArrowLeft"), QStringLiteral("ArrowRight"),
          QStringLiteral("Custom")},
         QStringLiteral("Unacceptable Value"),
         QStringLiteral("Topic shape can not be '%1' - incorrect value"),
         QStringLiteral("Unacceptable Value"),
         QStringLiteral("Topic shape can not be '%1' - incorrect value")},
        {{QString(), QStringLiteral("Rectangle"), QStringLiteral("RoundedRectangle"),
          QStringLiteral("ChamferedRectangle"), QStringLiteral("Outline"), QStringLiteral("RoundedOutline"),
          QStringLiteral("ChamferedOutline"), QStringLiteral("Cloud")},
         QStringLiteral("Unknown boundary shape type"),
         QStringLiteral("The boundary shape '%1' is not understood by Vellumar"),
         QStringLiteral("Unknown boundary shape"),
         QStringLiteral("The boundary shape %1 is not a valid value.")},
    }};
    return tables.at(size_t(index));
}

// The code of a word, or -1; a word never gives a code that has none.
int typedCodeOfWord(int table, const QString &word)
{
    if (word.isEmpty())
        return -1;
    return int(typedWordTable(table).words.indexOf(word));
}

int typedWordToCode(int table, const QString &word)
{
    const int code = typedCodeOfWord(table, word);
    if (code < 0) {
        const TypedWordTable &t = typedWordTable(table);
        VLException::raise(t.wordExceptionName, t.wordMessage.arg(word));
    }
    return code;
}

QString typedCodeToWord(int table, qint64 code, bool wide = false)
{
    const TypedWordTable &t = typedWordTable(table);
    if (code < 0 || code >= t.words.size()) {
        const QString message = wide && !t.wideCodeMessage.isEmpty() ? t.wideCodeMessage : t.codeMessage;
        VLException::raise(t.codeExceptionName, message.arg(code));
    }
    return t.words.at(int(code));
}

bool typedIsNone(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return value.toString().isEmpty();
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return value.value<QObject *>() == nullptr;
    return false;
}

double typedFloat(const QVariant &value)
{
    return typedIsNone(value) ? 0.0 : double(float(value.toDouble()));
}

QVariant typedFloatValue(double value)
{
    return double(float(value));
}

std::optional<VLThemedColor> typedColor(const QVariant &value)
{
    return typedIsNone(value) ? std::nullopt : VLStyleRecordValues::optionalThemedColor(value);
}

QVariant typedColorValue(const std::optional<VLThemedColor> &color)
{
    return VLStyleRecordValues::themedColorVariant(color);
}

// A damaged file is reported once per document, not at every redraw; the
// records report what they keep while they are read under the same entry
// ("shapeType=AngledRectangle").
bool typedShouldWarn(VLPersistentDocument *document, const QString &keyPath, const QString &stored)
{
    const int dot = int(keyPath.lastIndexOf(QLatin1Char('.')));
    const QString key = dot < 0 ? keyPath : keyPath.mid(dot + 1);
    return VLDStyleSubRecord::reportOncePerDocument(document, key + QLatin1Char('=') + stored);
}

const std::array<qint64, 20> kBoundaryCloudSeeds{0,  2,  21, 28, 30, 31, 39, 53, 55, 58,
                                                 61, 62, 65, 67, 68, 69, 70, 71, 72, 73};
const std::array<qint64, 16> kTopicCloudSeeds{2107, 2106, 2094, 2074, 2073, 2061, 2059, 2050,
                                              2049, 2040, 2038, 2033, 2006, 1999, 1977, 1959};

const QString kFillMode = QStringLiteral("fillStyle.fillMode");
const QString kDrawsFill = QStringLiteral("fillStyle.drawsFill");
const QString kSolidFillColor = QStringLiteral("fillStyle.solidFillColor");
const QString kStartGradientColor = QStringLiteral("fillStyle.startGradientFillColor");
const QString kEndGradientColor = QStringLiteral("fillStyle.endGradientFillColor");
const QString kBasicGradientAngle = QStringLiteral("fillStyle.basicGradientAngle");
const QString kAdvancedGradientColors = QStringLiteral("fillStyle.advancedGradientColors");
const QString kAdvancedGradientMode = QStringLiteral("fillStyle.advancedGradientMode");
const QString kAdvancedGradientAngle = QStringLiteral("fillStyle.advancedGradientAngle");
const QString kRadialXOffset = QStringLiteral("fillStyle.advancedGradientRadialXOffset");
const QString kRadialYOffset = QStringLiteral("fillStyle.advancedGradientRadialYOffset");
const QString kDrawsGlassyEffect = QStringLiteral("fillStyle.drawsGlassyEffect");
const QString kTextureImage = QStringLiteral("fillStyle.textureImage");
const QString kTextureImageScale = QStringLiteral("fillStyle.textureImageScale");
const QString kTextureImageOpacity = QStringLiteral("fillStyle.textureImageOpacity");
const QString kFillChildrenInherit = QStringLiteral("fillStyle.childrenInheritValues");

const QString kDrawsStroke = QStringLiteral("lineStyle.drawsStroke");
const QString kLineCap = QStringLiteral("lineStyle.lineCap");
const QString kLineJoin = QStringLiteral("lineStyle.lineJoin");
const QString kLineDash = QStringLiteral("lineStyle.lineDash");
const QString kLineStartTerminator = QStringLiteral("lineStyle.lineStartTerminator");
const QString kLineStartTerminatorScale = QStringLiteral("lineStyle.lineStartTerminatorScale");
const QString kLineEndTerminator = QStringLiteral("lineStyle.lineEndTerminator");
const QString kLineEndTerminatorScale = QStringLiteral("lineStyle.lineEndTerminatorScale");
const QString kStrokeColor = QStringLiteral("lineStyle.strokeColor");
const QString kStrokeWidth = QStringLiteral("lineStyle.strokeWidth");
const QString kLineChildrenInherit = QStringLiteral("lineStyle.childrenInheritValues");

const QString kDrawsShadow = QStringLiteral("effectStyle.drawsShadow");
const QString kShadowRadius = QStringLiteral("effectStyle.shadowRadius");
const QString kShadowColor = QStringLiteral("effectStyle.shadowColor");
const QString kShadowXOffset = QStringLiteral("effectStyle.shadowXOffset");
const QString kShadowYOffset = QStringLiteral("effectStyle.shadowYOffset");
const QString kDrawsReflection = QStringLiteral("effectStyle.drawsReflection");
const QString kReflectionHeight = QStringLiteral("effectStyle.reflectionHeight");
const QString kReflectionOffset = QStringLiteral("effectStyle.reflectionOffset");
const QString kReflectionOpacity = QStringLiteral("effectStyle.reflectionOpacity");

const QString kConnectionType = QStringLiteral("childrenConnectionStyle.connectionType");

const QString kShapeType = QStringLiteral("shapeStyle.shapeType");
const QString kShapeCornerAmount = QStringLiteral("shapeStyle.shapeCornerAmount");
const QString kCornerStyles = QStringLiteral("shapeStyle.cornerStyles");
const QString kBoundaryShapeType = QStringLiteral("shapeStyle.boundaryShapeType");
const QString kBoundaryMargin = QStringLiteral("shapeStyle.boundaryMargin");
const QString kBoundaryCornerAmount = QStringLiteral("shapeStyle.boundaryCornerAmount");
const QString kShapeChildrenInherit = QStringLiteral("shapeStyle.childrenInheritValues");
const QString kCloudSeedIndex = QStringLiteral("shapeStyle.cloudSeedIndex");
const QString kBoundaryCloudSeedIndex = QStringLiteral("shapeStyle.boundaryCloudSeedIndex");

const QString kOutlineDepth = QStringLiteral("childrenOutlineNumberingStyle.depth");
const QString kOutlineRestart = QStringLiteral("childrenOutlineNumberingStyle.restartNumbering");
const QString kOutlineFormats = QStringLiteral("childrenOutlineNumberingStyle.formatArray");
const QString kOutlineTextStyle = QStringLiteral("childrenOutlineNumberingStyle.textStyleDictionary");

// A depth that numbers descendants switches numbering on within its reach.
const bool kTypedNumberingHandlerInstalled = [] {
    VLDOutlineStyle::setEnsureChildrenNumberingEnabledHandler([](VLDataObject *style) {
        if (auto *record = qobject_cast<VLDTopicNodeStyle *>(style))
            record->ensureChildrenNumberingEnabled();
    });
    return true;
}();

int typedClampSeedIndex(int index)
{
    return std::clamp(index, 0, 19);
}

} // namespace

// --- Value-word tables -----------------------------------------------------------------------

int VLDTopicNodeStyle::fillModeFromString(const QString &word)
{
    return typedWordToCode(FillModeTable, word);
}

QString VLDTopicNodeStyle::stringFromFillMode(int mode)
{
    return typedCodeToWord(FillModeTable, mode);
}

int VLDTopicNodeStyle::advancedGradientModeFromString(const QString &word)
{
    return typedWordToCode(GradientModeTable, word);
}

QString VLDTopicNodeStyle::stringFromAdvancedGradientMode(int mode)
{
    return typedCodeToWord(GradientModeTable, mode);
}

int VLDTopicNodeStyle::lineCapFromString(const QString &word)
{
    return typedWordToCode(LineCapTable, word);
}

QString VLDTopicNodeStyle::stringFromLineCap(int cap)
{
    return typedCodeToWord(LineCapTable, cap);
}

quint64 VLDTopicNodeStyle::nsLineCapFromString(const QString &word)
{
    return quint64(typedWordToCode(LineCapTable, word));
}

QString VLDTopicNodeStyle::stringFromNSLineCap(quint64 cap)
{
    // Past the table's end (and past qint64) the code is unknown all the same.
    if (cap > 2) {
        const TypedWordTable &t = typedWordTable(LineCapTable);
        VLException::raise(t.codeExceptionName, t.wideCodeMessage.arg(cap));
    }
    return typedCodeToWord(LineCapTable, qint64(cap), true);
}

int VLDTopicNodeStyle::lineJoinFromString(const QString &word)
{
    return typedWordToCode(LineJoinTable, word);
}

QString VLDTopicNodeStyle::stringFromLineJoin(int join)
{
    return typedCodeToWord(LineJoinTable, join);
}

quint64 VLDTopicNodeStyle::nsLineJoinFromString(const QString &word)
{
    return quint64(typedWordToCode(LineJoinTable, word));
}

QString VLDTopicNodeStyle::stringFromNSLineJoin(quint64 join)
{
    if (join > 2) {
        const TypedWordTable &t = typedWordTable(LineJoinTable);
        VLException::raise(t.codeExceptionName, t.wideCodeMessage.arg(join));
    }
    return typedCodeToWord(LineJoinTable, qint64(join), true);
}

int VLDTopicNodeStyle::childrenConnectionTypeFromString(const QString &word)
{
    return typedWordToCode(ConnectionTypeTable, word);
}

QString VLDTopicNodeStyle::stringFromChildrenConnectionType(int type)
{
    return typedCodeToWord(ConnectionTypeTable, type);
}

int VLDTopicNodeStyle::shapeTypeFromString(const QString &word)
{
    return typedWordToCode(ShapeTypeTable, word);
}

QString VLDTopicNodeStyle::stringFromShapeType(int type)
{
    return typedCodeToWord(ShapeTypeTable, type);
}

int VLDTopicNodeStyle::boundaryShapeTypeFromString(const QString &word)
{
    return typedWordToCode(BoundaryShapeTable, word);
}

QString VLDTopicNodeStyle::stringFromBoundaryShapeType(int type)
{
    return typedCodeToWord(BoundaryShapeTable, type);
}

qint64 VLDTopicNodeStyle::topicCloudSeedForIndex(int index)
{
    return kTopicCloudSeeds.at(size_t(std::clamp(index, 0, int(kTopicCloudSeeds.size()) - 1)));
}

qint64 VLDTopicNodeStyle::boundaryCloudSeedForIndex(int index)
{
    return kBoundaryCloudSeeds.at(size_t(std::clamp(index, 0, int(kBoundaryCloudSeeds.size()) - 1)));
}

int VLDTopicNodeStyle::resolvedCode(const QVariant &word, const QString &keyPath, int table) const
{
    const QString text = typedIsNone(word) ? QString() : word.toString();
    int code = typedCodeOfWord(table, text);
    if (code >= 0)
        return code;
    if (!text.isEmpty()) {
        VLPersistentDocument *document = persistentDocument();
        if (typedShouldWarn(document, keyPath, text))
            VLLogWarn(QStringLiteral("The stored value '%1' of %2 is not known; the default is used").arg(text, keyPath));
    }
    code = typedCodeOfWord(table, defaultValueForKeyPath(keyPath).toString());
    return std::max(code, 0);
}

// --- Automatic colours -----------------------------------------------------------------------

void VLDTopicNodeStyle::setAutomaticColor(const std::optional<VLThemedColor> &color, const QString &keyPath,
                                          bool fill)
{
    VLDTopicNode *node = viewRecordTopicNode();
    const QVariant value = typedColorValue(color);
    if (!node) {
        setStyleProperty(value, keyPath);
        return;
    }
    std::optional<VLThemedColor> automatic;
    bool forced = false;
    if (node->isBoundary()) {
        automatic = VLThemedColor::themedColorWithVariation(fill ? 1 : 5, node->getHighlightIndexForBoundary());
        forced = true;
    } else {
        automatic = effectiveChildrenColorForTopicNode(node, &forced);
    }
    const auto storeOwn = [this, fill](const std::optional<VLThemedColor> &own) {
        if (fill) {
            if (const auto record = fillStyle())
                record->setSolidFillColor(own);
        } else if (const auto record = lineStyle()) {
            record->setStrokeColor(own);
        }
    };
    if (automatic && color && automatic->isEqualToThemedColor(*color)) {
        storeOwn(std::nullopt);
        return;
    }
    if (!forced) {
        setStyleProperty(value, keyPath);
        return;
    }
    const VLPersistentDocument *document = persistentDocument();
    if (document && document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
        setStyleProperty(value, keyPath);
    storeOwn(color);
}

// --- Fill ------------------------------------------------------------------------------------

bool VLDTopicNodeStyle::drawsFill() const
{
    return getStylePropertyForKeyPath(kDrawsFill).toBool();
}

void VLDTopicNodeStyle::setDrawsFill(bool drawsFill)
{
    setStyleProperty(drawsFill, kDrawsFill);
}

int VLDTopicNodeStyle::fillMode() const
{
    return resolvedCode(getStylePropertyForKeyPath(kFillMode), kFillMode, FillModeTable);
}

void VLDTopicNodeStyle::setFillMode(int mode)
{
    setStyleProperty(stringFromFillMode(mode), kFillMode);
}

std::optional<VLThemedColor> VLDTopicNodeStyle::solidFillColor() const
{
    return typedColor(getStylePropertyForKeyPath(kSolidFillColor));
}

void VLDTopicNodeStyle::setSolidFillColor(const std::optional<VLThemedColor> &color)
{
    setAutomaticColor(color, kSolidFillColor, true);
}

std::optional<VLThemedColor> VLDTopicNodeStyle::startGradientFillColor() const
{
    return typedColor(getStylePropertyForKeyPath(kStartGradientColor));
}

void VLDTopicNodeStyle::setStartGradientFillColor(const std::optional<VLThemedColor> &color)
{
    setStyleProperty(typedColorValue(color), kStartGradientColor);
}

std::optional<VLThemedColor> VLDTopicNodeStyle::endGradientFillColor() const
{
    return typedColor(getStylePropertyForKeyPath(kEndGradientColor));
}

void VLDTopicNodeStyle::setEndGradientFillColor(const std::optional<VLThemedColor> &color)
{
    setStyleProperty(typedColorValue(color), kEndGradientColor);
}

double VLDTopicNodeStyle::basicGradientAngle() const
{
    return typedFloat(getStylePropertyForKeyPath(kBasicGradientAngle));
}

void VLDTopicNodeStyle::setBasicGradientAngle(double angle)
{
    setStyleProperty(typedFloatValue(angle), kBasicGradientAngle);
}

VLColorStopList VLDTopicNodeStyle::advancedGradientColors() const
{
    return getStylePropertyForKeyPath(kAdvancedGradientColors).value<VLColorStopList>();
}

void VLDTopicNodeStyle::setAdvancedGradientColors(const VLColorStopList &stops)
{
    setStyleProperty(QVariant::fromValue(stops), kAdvancedGradientColors);
}

int VLDTopicNodeStyle::advancedGradientMode() const
{
    return resolvedCode(getStylePropertyForKeyPath(kAdvancedGradientMode), kAdvancedGradientMode, GradientModeTable);
}

void VLDTopicNodeStyle::setAdvancedGradientMode(int mode)
{
    setStyleProperty(stringFromAdvancedGradientMode(mode), kAdvancedGradientMode);
}

double VLDTopicNodeStyle::advancedGradientAngle() const
{
    return typedFloat(getStylePropertyForKeyPath(kAdvancedGradientAngle));
}

void VLDTopicNodeStyle::setAdvancedGradientAngle(double angle)
{
    setStyleProperty(typedFloatValue(angle), kAdvancedGradientAngle);
}

double VLDTopicNodeStyle::advancedGradientRadialXOffset() const
{
    return typedFloat(getStylePropertyForKeyPath(kRadialXOffset));
}

void VLDTopicNodeStyle::setAdvancedGradientRadialXOffset(double offset)
{
    setStyleProperty(typedFloatValue(offset), kRadialXOffset);
}

double VLDTopicNodeStyle::advancedGradientRadialYOffset() const
{
    return typedFloat(getStylePropertyForKeyPath(kRadialYOffset));
}

void VLDTopicNodeStyle::setAdvancedGradientRadialYOffset(double offset)
{
    setStyleProperty(typedFloatValue(offset), kRadialYOffset);
}

bool VLDTopicNodeStyle::drawsGlassyEffect() const
{
    return getStylePropertyForKeyPath(kDrawsGlassyEffect).toBool();
}

void VLDTopicNodeStyle::setDrawsGlassyEffect(bool glassy)
{
    setStyleProperty(glassy, kDrawsGlassyEffect);
}

std::shared_ptr<VLDResource> VLDTopicNodeStyle::textureImage() const
{
    const QVariant value = getStylePropertyForKeyPath(kTextureImage);
    if (typedIsNone(value) || !value.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return nullptr;
    auto *resource = qobject_cast<VLDResource *>(value.value<QObject *>());
    return resource ? std::static_pointer_cast<VLDResource>(resource->shared_from_this()) : nullptr;
}

void VLDTopicNodeStyle::setTextureImage(const std::shared_ptr<VLDResource> &resource)
{
    setStyleProperty(resource ? QVariant::fromValue(resource.get()) : QVariant(), kTextureImage);
}

double VLDTopicNodeStyle::textureImageScale() const
{
    return typedFloat(getStylePropertyForKeyPath(kTextureImageScale));
}

void VLDTopicNodeStyle::setTextureImageScale(double scale)
{
    setStyleProperty(typedFloatValue(scale), kTextureImageScale);
}

double VLDTopicNodeStyle::textureImageOpacity() const
{
    return typedFloat(getStylePropertyForKeyPath(kTextureImageOpacity));
}

void VLDTopicNodeStyle::setTextureImageOpacity(double opacity)
{
    setStyleProperty(typedFloatValue(opacity), kTextureImageOpacity);
}

bool VLDTopicNodeStyle::childrenInheritFillValues() const
{
    return ownStylePropertyForKeyPath(kFillChildrenInherit).toBool();
}

void VLDTopicNodeStyle::setChildrenInheritFillValues(bool inherit)
{
    setStyleProperty(inherit, kFillChildrenInherit);
}

QImage VLDTopicNodeStyle::textureNSImage() const
{
    const std::shared_ptr<VLDResource> resource = textureImage();
    return resource ? resource->image() : QImage();
}

void VLDTopicNodeStyle::setTextureNSImage(const QImage &image)
{
    if (image.isNull()) {
        setTextureImage(nullptr);
        return;
    }
    VLDTopicNode *node = viewRecordTopicNode();
    VLPersistentDocument *document = persistentDocument();
    VLResourceManager *resources = node && document ? document->resourceManager() : nullptr;
    if (!resources) {
        VLLogWarn(QStringLiteral("A texture image needs a topic of a document; the image is not used"));
        return;
    }
    const std::shared_ptr<VLDResource> resource =
        resources->findOrCreateImageResourceFromInfo({{QStringLiteral("image"), QVariant::fromValue(image)}});
    if (!resource) {
        VLLogWarn(QStringLiteral("The texture image could not be kept as a resource; the texture is left as it was"));
        return;
    }
    setTextureImage(resource);
}

bool VLDTopicNodeStyle::canDrawFill() const
{
    VLDTopicNode *node = viewRecordTopicNode();
    if (node && node->isBoundary())
        return true;
    const int shape = shapeType();
    return shape != 2 && shape != 3;
}

bool VLDTopicNodeStyle::hasCustomFillStyle() const
{
    const auto own = [this](const QString &keyPath) { return !typedIsNone(ownStylePropertyForKeyPath(keyPath)); };
    if (own(kFillMode) || own(kDrawsFill) || own(kTextureImage))
        return true;
    if (!drawsFill() || !canDrawFill())
        return false;
    switch (fillMode()) {
    case 0:
        if (own(kSolidFillColor))
            return true;
        break;
    case 1:
        if (own(kStartGradientColor) || own(kEndGradientColor) || own(kBasicGradientAngle))
            return true;
        break;
    case 2:
        if (own(kAdvancedGradientColors) || own(kAdvancedGradientMode))
            return true;
        if (advancedGradientMode() == 0 ? own(kAdvancedGradientAngle) : (own(kRadialXOffset) || own(kRadialYOffset)))
            return true;
        break;
    default:
        break;
    }
    if (!textureImage())
        return false;
    return own(kTextureImageOpacity) || own(kTextureImageScale);
}

void VLDTopicNodeStyle::swapBasicGradientColors()
{
    const auto start = startGradientFillColor();
    const auto end = endGradientFillColor();
    setStartGradientFillColor(end);
    setEndGradientFillColor(start);
}

void VLDTopicNodeStyle::makeBasicGradientVertical()
{
    setBasicGradientAngle(0);
}

void VLDTopicNodeStyle::makeBasicGradientHorizontal()
{
    setBasicGradientAngle(270);
}

void VLDTopicNodeStyle::swapAdvancedGradientColors()
{
    VLColorStopList swapped;
    for (const auto &stop : advancedGradientColors()) {
        if (!stop)
            continue;
        auto copy = stop->copy();
        copy->setProportion(1.0f - stop->proportion());
        swapped.append(copy);
    }
    setAdvancedGradientColors(swapped);
}

// --- Line ------------------------------------------------------------------------------------

bool VLDTopicNodeStyle::drawsStroke() const
{
    return getStylePropertyForKeyPath(kDrawsStroke).toBool();
}

void VLDTopicNodeStyle::setDrawsStroke(bool drawsStroke)
{
    setStyleProperty(drawsStroke, kDrawsStroke);
}

int VLDTopicNodeStyle::lineCap() const
{
    return resolvedCode(getStylePropertyForKeyPath(kLineCap), kLineCap, LineCapTable);
}

void VLDTopicNodeStyle::setLineCap(int cap)
{
    setStyleProperty(stringFromLineCap(cap), kLineCap);
}

quint64 VLDTopicNodeStyle::nsLineCap() const
{
    return quint64(lineCap());
}

void VLDTopicNodeStyle::setNSLineCap(quint64 cap)
{
    setStyleProperty(stringFromNSLineCap(cap), kLineCap);
}

int VLDTopicNodeStyle::lineJoin() const
{
    return resolvedCode(getStylePropertyForKeyPath(kLineJoin), kLineJoin, LineJoinTable);
}

void VLDTopicNodeStyle::setLineJoin(int join)
{
    setStyleProperty(stringFromLineJoin(join), kLineJoin);
}

quint64 VLDTopicNodeStyle::nsLineJoin() const
{
    return quint64(lineJoin());
}

void VLDTopicNodeStyle::setNSLineJoin(quint64 join)
{
    setStyleProperty(stringFromNSLineJoin(join), kLineJoin);
}

qint8 VLDTopicNodeStyle::lineDash() const
{
    return qint8(getStylePropertyForKeyPath(kLineDash).toInt());
}

void VLDTopicNodeStyle::setLineDash(qint8 dash)
{
    setStyleProperty(int(dash), kLineDash);
}

int VLDTopicNodeStyle::lineStartTerminator() const
{
    return getStylePropertyForKeyPath(kLineStartTerminator).toInt();
}

void VLDTopicNodeStyle::setLineStartTerminator(int terminator)
{
    setStyleProperty(terminator, kLineStartTerminator);
}

double VLDTopicNodeStyle::lineStartTerminatorScale() const
{
    return typedFloat(getStylePropertyForKeyPath(kLineStartTerminatorScale));
}

void VLDTopicNodeStyle::setLineStartTerminatorScale(double scale)
{
    setStyleProperty(typedFloatValue(scale), kLineStartTerminatorScale);
}

int VLDTopicNodeStyle::lineEndTerminator() const
{
    return getStylePropertyForKeyPath(kLineEndTerminator).toInt();
}

void VLDTopicNodeStyle::setLineEndTerminator(int terminator)
{
    setStyleProperty(terminator, kLineEndTerminator);
}

double VLDTopicNodeStyle::lineEndTerminatorScale() const
{
    return typedFloat(getStylePropertyForKeyPath(kLineEndTerminatorScale));
}

void VLDTopicNodeStyle::setLineEndTerminatorScale(double scale)
{
    setStyleProperty(typedFloatValue(scale), kLineEndTerminatorScale);
}

std::optional<VLThemedColor> VLDTopicNodeStyle::strokeColor() const
{
    return typedColor(getStylePropertyForKeyPath(kStrokeColor));
}

void VLDTopicNodeStyle::setStrokeColor(const std::optional<VLThemedColor> &color)
{
    setAutomaticColor(color, kStrokeColor, false);
}

double VLDTopicNodeStyle::strokeWidth() const
{
    return typedFloat(getStylePropertyForKeyPath(kStrokeWidth));
}

void VLDTopicNodeStyle::setStrokeWidth(double width)
{
    setStyleProperty(typedFloatValue(width), kStrokeWidth);
}

bool VLDTopicNodeStyle::childrenInheritStrokeValues() const
{
    return ownStylePropertyForKeyPath(kLineChildrenInherit).toBool();
}

void VLDTopicNodeStyle::setChildrenInheritStrokeValues(bool inherit)
{
    setStyleProperty(inherit, kLineChildrenInherit);
}

bool VLDTopicNodeStyle::hasCustomLineStyle() const
{
    return !typedIsNone(ownStylePropertyForKeyPath(kStrokeColor));
}

bool VLDTopicNodeStyle::canUseTerminators() const
{
    VLDTopicNode *node = viewRecordTopicNode();
    return node && node->isLinkLine();
}

// --- Effects ---------------------------------------------------------------------------------

bool VLDTopicNodeStyle::drawsShadow() const
{
    return getLocalThemeOrDefaultValueForKeyPath(kDrawsShadow).toBool();
}

void VLDTopicNodeStyle::setDrawsShadow(bool drawsShadow)
{
    setStyleProperty(drawsShadow, kDrawsShadow);
}

double VLDTopicNodeStyle::shadowRadius() const
{
    return typedFloat(getLocalThemeOrDefaultValueForKeyPath(kShadowRadius));
}

void VLDTopicNodeStyle::setShadowRadius(double radius)
{
    setStyleProperty(typedFloatValue(radius), kShadowRadius);
}

std::optional<VLThemedColor> VLDTopicNodeStyle::shadowColor() const
{
    return typedColor(getLocalThemeOrDefaultValueForKeyPath(kShadowColor));
}

void VLDTopicNodeStyle::setShadowColor(const std::optional<VLThemedColor> &color)
{
    setStyleProperty(typedColorValue(color), kShadowColor);
}

double VLDTopicNodeStyle::shadowXOffset() const
{
    return typedFloat(getLocalThemeOrDefaultValueForKeyPath(kShadowXOffset));
}

void VLDTopicNodeStyle::setShadowXOffset(double offset)
{
    setStyleProperty(typedFloatValue(offset), kShadowXOffset);
}

double VLDTopicNodeStyle::shadowYOffset() const
{
    return typedFloat(getLocalThemeOrDefaultValueForKeyPath(kShadowYOffset));
}

void VLDTopicNodeStyle::setShadowYOffset(double offset)
{
    setStyleProperty(typedFloatValue(offset), kShadowYOffset);
}

namespace {
// Boundaries and link lines draw no reflection.
bool typedRefusesReflection(const VLDTopicNode *node)
{
    return node && (!node->canHaveReflection() || node->isLinkLine());
}
} // namespace

bool VLDTopicNodeStyle::drawsReflection() const
{
    if (typedRefusesReflection(viewRecordTopicNode()))
        return false;
    return getLocalThemeOrDefaultValueForKeyPath(kDrawsReflection).toBool();
}

void VLDTopicNodeStyle::setDrawsReflection(bool drawsReflection)
{
    if (typedRefusesReflection(viewRecordTopicNode()))
        drawsReflection = false;
    setStyleProperty(drawsReflection, kDrawsReflection);
}

double VLDTopicNodeStyle::reflectionHeight() const
{
    return typedFloat(getLocalThemeOrDefaultValueForKeyPath(kReflectionHeight));
}

void VLDTopicNodeStyle::setReflectionHeight(double height)
{
    setStyleProperty(typedFloatValue(height), kReflectionHeight);
}

double VLDTopicNodeStyle::reflectionOffset() const
{
    return typedFloat(getLocalThemeOrDefaultValueForKeyPath(kReflectionOffset));
}

void VLDTopicNodeStyle::setReflectionOffset(double offset)
{
    setStyleProperty(typedFloatValue(offset), kReflectionOffset);
}

double VLDTopicNodeStyle::reflectionOpacity() const
{
    return typedFloat(getLocalThemeOrDefaultValueForKeyPath(kReflectionOpacity));
}

void VLDTopicNodeStyle::setReflectionOpacity(double opacity)
{
    setStyleProperty(typedFloatValue(opacity), kReflectionOpacity);
}

// --- Children connection -----------------------------------------------------------------------

int VLDTopicNodeStyle::childrenConnectionType() const
{
    return resolvedCode(getLocalThemeOrDefaultValueForKeyPath(kConnectionType), kConnectionType,
                        ConnectionTypeTable);
}

void VLDTopicNodeStyle::setChildrenConnectionType(int type)
{
    const QString word = stringFromChildrenConnectionType(type);
    if (word.isEmpty()) {
        if (const auto own = childrenConnectionStyle())
            own->setConnectionType(QString());
        return;
    }
    setDefaultOrLocalValue(word, kConnectionType);
}

// --- Shape -----------------------------------------------------------------------------------

int VLDTopicNodeStyle::shapeType() const
{
    return resolvedCode(getStylePropertyForKeyPath(kShapeType), kShapeType, ShapeTypeTable);
}

void VLDTopicNodeStyle::setShapeType(int type)
{
    const QString word = stringFromShapeType(type);
    if (word.isEmpty()) {
        if (const auto own = shapeStyle())
            own->setShapeType(QString());
        return;
    }
    setStyleProperty(word, kShapeType);
}

double VLDTopicNodeStyle::shapeCornerAmount() const
{
    return typedFloat(getStylePropertyForKeyPath(kShapeCornerAmount));
}

void VLDTopicNodeStyle::setShapeCornerAmount(double amount)
{
    setStyleProperty(typedFloatValue(amount), kShapeCornerAmount);
}

VLCornerStyleList VLDTopicNodeStyle::cornerStyles() const
{
    VLCornerStyleList corners;
    for (const QVariant &entry : getStylePropertyForKeyPath(kCornerStyles).toList()) {
        if (auto corner = entry.value<std::shared_ptr<VLCornerStyle>>())
            corners.append(corner);
    }
    return corners;
}

void VLDTopicNodeStyle::setCornerStyles(const VLCornerStyleList &corners)
{
    QVariantList list;
    for (const auto &corner : corners)
        list.append(QVariant::fromValue(corner));
    setStyleProperty(list, kCornerStyles);
}

int VLDTopicNodeStyle::boundaryShapeType() const
{
    return resolvedCode(getStylePropertyForKeyPath(kBoundaryShapeType), kBoundaryShapeType, BoundaryShapeTable);
}

void VLDTopicNodeStyle::setBoundaryShapeType(int type)
{
    const QString word = stringFromBoundaryShapeType(type);
    if (word.isEmpty()) {
        if (const auto own = shapeStyle())
            own->setBoundaryShapeType(QString());
        return;
    }
    setStyleProperty(word, kBoundaryShapeType);
}

double VLDTopicNodeStyle::boundaryMargin() const
{
    return typedFloat(getStylePropertyForKeyPath(kBoundaryMargin));
}

void VLDTopicNodeStyle::setBoundaryMargin(double margin)
{
    setStyleProperty(typedFloatValue(margin), kBoundaryMargin);
}

double VLDTopicNodeStyle::boundaryCornerAmount() const
{
    return typedFloat(getStylePropertyForKeyPath(kBoundaryCornerAmount));
}

void VLDTopicNodeStyle::setBoundaryCornerAmount(double amount)
{
    setStyleProperty(typedFloatValue(amount), kBoundaryCornerAmount);
}

bool VLDTopicNodeStyle::childrenInheritShapeValues() const
{
    return getStylePropertyForKeyPath(kShapeChildrenInherit).toBool();
}

void VLDTopicNodeStyle::setChildrenInheritShapeValues(bool inherit)
{
    setStyleProperty(inherit, kShapeChildrenInherit);
}

int VLDTopicNodeStyle::cloudSeedIndex() const
{
    return storedSeedIndex(getStylePropertyForKeyPath(kCloudSeedIndex), QStringLiteral("topic"));
}

void VLDTopicNodeStyle::setCloudSeedIndex(int index)
{
    setStyleProperty(typedClampSeedIndex(index), kCloudSeedIndex);
}

int VLDTopicNodeStyle::boundaryCloudSeedIndex() const
{
    return storedSeedIndex(getStylePropertyForKeyPath(kBoundaryCloudSeedIndex), QStringLiteral("boundary"));
}

void VLDTopicNodeStyle::setBoundaryCloudSeedIndex(int index)
{
    setStyleProperty(typedClampSeedIndex(index), kBoundaryCloudSeedIndex);
}

qint64 VLDTopicNodeStyle::storedSeedIndex(const QVariant &stored, const QString &what) const
{
    if (typedIsNone(stored))
        return 0;
    const qint64 index = stored.toLongLong();
    if (index >= 0 && index <= 19)
        return index;
    // An index a file holds outside 0...19 reads as the default.
    if (VLDStyleSubRecord::reportOncePerDocument(persistentDocument(),
                                                 QStringLiteral("%1CloudSeedIndex=%2").arg(what).arg(index))) {
        VLLogWarn(QStringLiteral("The %1 cloud seed index %2 is outside 0...19; the default is used").arg(what).arg(index));
    }
    return defaultValueForKeyPath(what == QLatin1String("topic") ? kCloudSeedIndex : kBoundaryCloudSeedIndex).toInt();
}

qint64 VLDTopicNodeStyle::cloudSeed() const
{
    // A topic index past the 16 topic seeds takes the last one.
    VLDTopicNode *node = viewRecordTopicNode();
    if (node && node->isBoundary())
        return boundaryCloudSeedForIndex(boundaryCloudSeedIndex());
    return topicCloudSeedForIndex(cloudSeedIndex());
}

// --- Outline numbering -------------------------------------------------------------------------

int VLDTopicNodeStyle::outlineNumberDepth() const
{
    return getStylePropertyForKeyPath(kOutlineDepth).toInt();
}

void VLDTopicNodeStyle::setOutlineNumberDepth(int depth)
{
    setStyleProperty(depth, kOutlineDepth);
}

bool VLDTopicNodeStyle::restartChildrenNumbering() const
{
    return getStylePropertyForKeyPath(kOutlineRestart).toBool();
}

void VLDTopicNodeStyle::setRestartChildrenNumbering(bool restart)
{
    setStyleProperty(restart, kOutlineRestart);
}

VLOutlineFormatList VLDTopicNodeStyle::outlineFormatArray() const
{
    VLOutlineFormatList formats;
    for (const QVariant &entry : getStylePropertyForKeyPath(kOutlineFormats).toList()) {
        if (auto item = entry.value<std::shared_ptr<VLOutlineNumberFormatItem>>())
            formats.append(item);
    }
    return formats;
}

void VLDTopicNodeStyle::setOutlineFormatArray(const VLOutlineFormatList &formats)
{
    QVariantList list;
    for (const auto &item : formats)
        list.append(QVariant::fromValue(item));
    setStyleProperty(list, kOutlineFormats);
    VLNotificationCenter::defaultCenter().postNotificationName(InvalidateChildrenOutlineNumbersNotification,
                                                               viewRecordTopicNode());
}

std::optional<QVariantMap> VLDTopicNodeStyle::outlineTextStyleDictionary() const
{
    const QVariant value = getStylePropertyForKeyPath(kOutlineTextStyle);
    if (typedIsNone(value))
        return std::nullopt;
    return value.toMap();
}

void VLDTopicNodeStyle::setOutlineTextStyleDictionary(const std::optional<QVariantMap> &dictionary)
{
    setStyleProperty(dictionary ? QVariant(*dictionary) : QVariant(), kOutlineTextStyle);
}

void VLDTopicNodeStyle::setHasOutlineNumbers(bool numbered)
{
    VLDTopicNode *node = viewRecordTopicNode();
    if (!node || !node->view())
        return;
    const auto parent = node->parent();
    if (parent && parent->view() && parent->view()->hasOutlineNumbers() == numbered) {
        if (const auto own = childrenOutlineNumberingStyle())
            own->setDepth(QVariant());
        if (node->view()->hasOutlineNumbers() == numbered)
            return;
    }
    setOutlineNumberDepth(numbered ? 3 : 0);
}

void VLDTopicNodeStyle::ensureChildrenNumberingEnabled()
{
    VLDTopicNode *node = viewRecordTopicNode();
    if (!node)
        return;
    const int level = node->level();
    const int depth = outlineNumberDepth();
    for (const auto &child : node->children()) {
        if (const auto view = child ? child->view() : nullptr)
            view->checkNumberingEnabledStartingAtLevel(level, depth);
    }
}

void VLDTopicNodeStyle::checkNumberingEnabledStartingAtLevel(int startLevel, int effectLevel)
{
    VLDTopicNode *node = viewRecordTopicNode();
    if (!node)
        return;
    const int distance = node->level() - startLevel;
    if (effectLevel != -1 && distance >= effectLevel)
        return;
    const int depth = outlineNumberDepth();
    if (depth == 0 || effectLevel == -1 || depth < effectLevel - distance) {
        if (const auto own = childrenOutlineNumberingStyle())
            own->setDepth(QVariant());
    }
    for (const auto &child : node->children()) {
        if (!child || child->isCallout() || child->isFloatingTopic())
            continue;
        if (const auto view = child->view())
            view->checkNumberingEnabledStartingAtLevel(startLevel, effectLevel);
    }
}
