// The typed accessors of a style record: fill, line, effects, children
// connection, shape and outline numbering values read and written as plain
// values through the cascade, with the value-word tables the sub-style
// records store their enumerations in.
#include "styles/VLDTopicNodeStyleValueWords.h"

#include "styles/VLDTopicNodeStyleFill.h"

#include "styles/VLDTopicNodeStyleLine.h"

#include "styles/VLDTopicNodeStyleEffects.h"

#include "styles/VLDTopicNodeStyleShape.h"

#include "styles/VLDTopicNodeStyleOutlineNumbering.h"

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
    // The position of a word is its code, so "Round" at position 1 of the line cap row is code 1.
    // Words can only be added at the end: inserting or moving one changes the meaning of the codes
    // after it.
    QStringList words;
    QString wordExceptionName;
    QString wordMessage; // %1: the word
    QString codeExceptionName;
    QString codeMessage; // %1: the code
    // Takes the code as %1, like codeMessage, for callers that pass an unsigned 64-bit code. The
    // empty default lets a row leave it out, and typedCodeToWord then falls back to codeMessage.
    QString wideCodeMessage = {};
};

// The order has to match the rows built in typedWordTable, since the enumerator is used directly
// as the row index. TypedTableCount stays last because it gives the array its size.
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

// Returns a reference into a table that lives until the program ends, so callers may hold it while
// they build a message.
const TypedWordTable &typedWordTable(int index)
{
    // Built at the first call rather than during static initialisation, so it does not depend on
    // the order in which source files are initialised. The last three rows start with an empty
    // word: code 0 there is a legal code that means no value of its own, and the setters use it to
    // clear the stored word.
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
    // The checked at() catches an index outside the enumeration; a negative index turns into a
    // huge size_t and is caught too.
    return tables.at(size_t(index));
}

// The code of a word, or -1; a word never gives a code that has none.
int typedCodeOfWord(int table, const QString &word)
{
    // Without this test an empty word would match the empty entry at position 0 of the connection,
    // shape and boundary rows and come back as the valid code 0. The comparison below is exact and
    // case sensitive, so "round" is not "Round".
    if (word.isEmpty())
        return -1;
    return int(typedWordTable(table).words.indexOf(word));
}

// The strict direction, for callers that hand in a word they expect to be valid: an unknown or
// empty word raises. Values read from a record go through resolvedCode instead, which falls back
// to a default.
int typedWordToCode(int table, const QString &word)
{
    const int code = typedCodeOfWord(table, word);
    if (code < 0) {
        const TypedWordTable &t = typedWordTable(table);
        VLException::raise(t.wordExceptionName, t.wordMessage.arg(word));
    }
    return code;
}

// Turns a code into its word and raises for a code outside the row. Code 0 of the connection,
// shape and boundary rows is inside the range and gives an empty word without an exception, so
// callers that store the result have to test for it.
QString typedCodeToWord(int table, qint64 code, bool wide = false)
{
    const TypedWordTable &t = typedWordTable(table);
    if (code < 0 || code >= t.words.size()) {
        const QString message = wide && !t.wideCodeMessage.isEmpty() ? t.wideCodeMessage : t.codeMessage;
        // The lookup below relies on raise not returning, because the code would be out of range
        // for the list. The code arrives as qint64 so that the range test runs before it is
        // narrowed to int.
        VLException::raise(t.codeExceptionName, message.arg(code));
    }
    return t.words.at(int(code));
}

// Decides whether a value counts as not set. False, 0 and an empty list or map all count as set;
// an invalid or null variant, an empty string and a null object pointer do not. The hasCustom
// tests depend on this: an own drawsFill of false is still an own value.
bool typedIsNone(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return value.toString().isEmpty();
    // A variant can be valid and still carry a null object pointer, so the pointer itself has to
    // be looked at.
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return value.value<QObject *>() == nullptr;
    return false;
}

// Rounds to single precision on the way out, as typedFloatValue does on the way in, so a value
// reads the same whether it was just set or came from elsewhere in double precision. For example
// 0.1 becomes 0.10000000149011612 in both directions. A value that is not set reads as 0.
double typedFloat(const QVariant &value)
{
    return typedIsNone(value) ? 0.0 : double(float(value.toDouble()));
}

// Stores the number rounded to float but typed as double, so the variant holds the same type as
// any other double.
QVariant typedFloatValue(double value)
{
    return double(float(value));
}

// A value that is not set gives an empty optional before any conversion is tried, so callers can
// tell a missing colour from a real one.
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
    // Keeps what follows the last dot: "shapeStyle.shapeType" gives "shapeType", and a path
    // without a dot is used whole. The result has to match the entry the records use, or the same
    // damage would be reported twice.
    const int dot = int(keyPath.lastIndexOf(QLatin1Char('.')));
    const QString key = dot < 0 ? keyPath : keyPath.mid(dot + 1);
    return VLDStyleSubRecord::reportOncePerDocument(document, key + QLatin1Char('=') + stored);
}

// The index stored in a record is a position in this list, so reordering or removing seeds would
// change the look of clouds that are already saved. It has 20 entries, matching the stored range 0
// to 19.
const std::array<qint64, 20> kBoundaryCloudSeeds{0,  2,  21, 28, 30, 31, 39, 53, 55, 58,
                                                 61, 62, 65, 67, 68, 69, 70, 71, 72, 73};
// Also addressed by stored position, but with 16 entries against a stored range of 0 to 19.
// Positions 16 to 19 are therefore brought back to the last seed when it is looked up.
const std::array<qint64, 16> kTopicCloudSeeds{2107, 2106, 2094, 2074, 2073, 2061, 2059, 2050,
                                              2049, 2040, 2038, 2033, 2006, 1999, 1977, 1959};

// Each path names the sub-style before the dot and the value within it after the dot. A getter and
// its setter share one constant, so the two cannot drift apart. The constants are built during
// static initialisation, so accessors must not be called from the static initialisers of other
// source files, where these may still be empty.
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
    // Runs once during static initialisation; the constant exists only to make that happen. The
    // outline style calls back through this handler, so it does not need to know the record class.
    VLDOutlineStyle::setEnsureChildrenNumberingEnabledHandler([](VLDataObject *style) {
        // The handler receives a general data object, so an owner of another class, or a null one,
        // is passed over silently.
        if (auto *record = qobject_cast<VLDTopicNodeStyle *>(style))
            record->ensureChildrenNumberingEnabled();
    });
    return true;
}();

// Limits what the two seed setters write to the range storedSeedIndex accepts on reading, so a
// value set here does not trigger its warning: -3 becomes 0 and 25 becomes 19. Topic indexes use
// the same range, although there are only 16 topic seeds.
int typedClampSeedIndex(int index)
{
    return std::clamp(index, 0, 19);
}

} // namespace

// --- Value-word tables -----------------------------------------------------------------------

int VLDTopicNodeStyleValueWords::fillModeFromString(const QString &word)
{
    // Raises for an unknown word; "SimpleGradient" gives 1. The conversions below all follow this
    // pattern and differ in the table they use.
    return typedWordToCode(FillModeTable, word);
}

QString VLDTopicNodeStyleValueWords::stringFromFillMode(int mode)
{
    return typedCodeToWord(FillModeTable, mode);
}

int VLDTopicNodeStyleValueWords::advancedGradientModeFromString(const QString &word)
{
    return typedWordToCode(GradientModeTable, word);
}

QString VLDTopicNodeStyleValueWords::stringFromAdvancedGradientMode(int mode)
{
    return typedCodeToWord(GradientModeTable, mode);
}

int VLDTopicNodeStyleValueWords::lineCapFromString(const QString &word)
{
    return typedWordToCode(LineCapTable, word);
}

QString VLDTopicNodeStyleValueWords::stringFromLineCap(int cap)
{
    return typedCodeToWord(LineCapTable, cap);
}

// Shares the table of lineCapFromString, so both give the same number, here as an unsigned 64-bit
// value. The cast cannot meet a negative code because typedWordToCode raises first.
quint64 VLDTopicNodeStyleValueWords::nsLineCapFromString(const QString &word)
{
    return quint64(typedWordToCode(LineCapTable, word));
}

QString VLDTopicNodeStyleValueWords::stringFromNSLineCap(quint64 cap)
{
    // Past the table's end (and past qint64) the code is unknown all the same.
    if (cap > 2) {
        // The message is built from the unsigned value. Had the code been cast to qint64 first,
        // the largest quint64 would be reported as -1. The limit 2 above is the last position of
        // the line cap row and has to move with it.
        const TypedWordTable &t = typedWordTable(LineCapTable);
        VLException::raise(t.codeExceptionName, t.wideCodeMessage.arg(cap));
    }
    return typedCodeToWord(LineCapTable, qint64(cap), true);
}

int VLDTopicNodeStyleValueWords::lineJoinFromString(const QString &word)
{
    return typedWordToCode(LineJoinTable, word);
}

QString VLDTopicNodeStyleValueWords::stringFromLineJoin(int join)
{
    return typedCodeToWord(LineJoinTable, join);
}

// Gives the same codes as lineJoinFromString from the same table, widened to the unsigned type.
quint64 VLDTopicNodeStyleValueWords::nsLineJoinFromString(const QString &word)
{
    return quint64(typedWordToCode(LineJoinTable, word));
}

QString VLDTopicNodeStyleValueWords::stringFromNSLineJoin(quint64 join)
{
    // Tested before the cast to qint64, as for the line cap. The limit is the last position of the
    // line join row, "Bevel".
    if (join > 2) {
        const TypedWordTable &t = typedWordTable(LineJoinTable);
        VLException::raise(t.codeExceptionName, t.wideCodeMessage.arg(join));
    }
    return typedCodeToWord(LineJoinTable, qint64(join), true);
}

int VLDTopicNodeStyleValueWords::childrenConnectionTypeFromString(const QString &word)
{
    return typedWordToCode(ConnectionTypeTable, word);
}

// Type 0 gives an empty word, not an exception; the setter of the connection type reads that as a
// request to clear the own value. The shape and boundary shape conversions below behave the same
// way.
QString VLDTopicNodeStyleValueWords::stringFromChildrenConnectionType(int type)
{
    return typedCodeToWord(ConnectionTypeTable, type);
}

int VLDTopicNodeStyleValueWords::shapeTypeFromString(const QString &word)
{
    return typedWordToCode(ShapeTypeTable, word);
}

QString VLDTopicNodeStyleValueWords::stringFromShapeType(int type)
{
    return typedCodeToWord(ShapeTypeTable, type);
}

int VLDTopicNodeStyleValueWords::boundaryShapeTypeFromString(const QString &word)
{
    return typedWordToCode(BoundaryShapeTable, word);
}

QString VLDTopicNodeStyleValueWords::stringFromBoundaryShapeType(int type)
{
    return typedCodeToWord(BoundaryShapeTable, type);
}

// Limits the index to the list, so it cannot fail: with 16 seeds, index 19 is read as 15 and gives
// 1959, and a negative index gives 2107.
qint64 VLDTopicNodeStyleValueWords::topicCloudSeedForIndex(int index)
{
    return kTopicCloudSeeds.at(size_t(std::clamp(index, 0, int(kTopicCloudSeeds.size()) - 1)));
}

// The list covers the whole stored range, so an index from 0 to 19 is used as it is; 19 gives 73.
qint64 VLDTopicNodeStyleValueWords::boundaryCloudSeedForIndex(int index)
{
    return kBoundaryCloudSeeds.at(size_t(std::clamp(index, 0, int(kBoundaryCloudSeeds.size()) - 1)));
}

// Turns a stored word into a code without raising, so that a record with a damaged word can still
// be drawn. A known word gives its code; otherwise the default word of the key path is looked up
// in the same table.
int VLDTopicNodeStyleValueWords::resolvedCode(const VLDTopicNodeStyle &self, const QVariant &word,
                                              const QString &keyPath, int table)
{
    const QString text = typedIsNone(word) ? QString() : word.toString();
    int code = typedCodeOfWord(table, text);
    if (code >= 0)
        return code;
    // Only a word that is present but unknown is worth a warning. A value that is not set is
    // normal and goes quietly to the default.
    if (!text.isEmpty()) {
        VLPersistentDocument *document = self.persistentDocument();
        if (typedShouldWarn(document, keyPath, text))
            VLLogWarn(
                QStringLiteral("The stored value '%1' of %2 is not known; the default is used").arg(text, keyPath));
    }
    code = typedCodeOfWord(table, VLDTopicNodeStyle::defaultValueForKeyPath(keyPath).toString());
    // If the default is itself missing or unknown the lookup gives -1, which is turned into 0 so
    // that callers get a valid position of the table.
    return std::max(code, 0);
}

// --- Automatic colours -----------------------------------------------------------------------

void VLDTopicNodeStyleFill::setAutomaticColor(VLDTopicNodeStyle &self, const std::optional<VLThemedColor> &color,
                                              const QString &keyPath, bool fill)
{
    // Shared by the fill and stroke colour setters, because a topic can have a colour assigned to
    // it automatically. The method works out that colour, then either removes the own colour when
    // it would only repeat it, or chooses where the new one is stored. A record without a topic
    // has no automatic colour and takes the ordinary way.
    VLDTopicNode *node = self.viewRecordTopicNode();
    const QVariant value = typedColorValue(color);
    if (!node) {
        self.setStyleProperty(value, keyPath);
        return;
    }
    // The automatic colour may remain empty. The comparison below is then skipped and the colour
    // is stored like any other.
    std::optional<VLThemedColor> automatic;
    bool forced = false;
    if (node->isBoundary()) {
        // A boundary derives its colour from its highlight index, with variation 1 for the fill
        // and 5 for the stroke. It is marked as forced, so a differing colour has to go into the
        // own record below.
        automatic = VLThemedColor::themedColorWithVariation(fill ? 1 : 5, node->getHighlightIndexForBoundary());
        forced = true;
    } else {
        automatic = VLDTopicNodeStyle::effectiveChildrenColorForTopicNode(node, &forced);
    }
    // Writes straight to the own sub-style instead of through setStyleProperty. If the record has
    // no such sub-style, nothing is written.
    const auto storeOwn = [&self, fill](const std::optional<VLThemedColor> &own) {
        if (fill) {
            if (const auto record = self.fillStyle())
                record->setSolidFillColor(own);
        } else if (const auto record = self.lineStyle()) {
            record->setStrokeColor(own);
        }
    };
    // Choosing exactly the automatic colour clears the own one, so the topic keeps following the
    // automatic colour when that changes later. An empty colour does not count as equal and
    // continues below.
    if (automatic && color && automatic->isEqualToThemedColor(*color)) {
        storeOwn(std::nullopt);
        return;
    }
    // When the automatic colour is not forced, the ordinary setter is enough.
    if (!forced) {
        self.setStyleProperty(value, keyPath);
        return;
    }
    // In a theme editor document a forced colour is written both ways: through the ordinary setter
    // and into the own record. In other documents, or without one, only the own record is written.
    // An empty colour clears it there.
    const VLPersistentDocument *document = self.persistentDocument();
    if (document && document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
        self.setStyleProperty(value, keyPath);
    storeOwn(color);
}

// --- Fill ------------------------------------------------------------------------------------

bool VLDTopicNodeStyleFill::drawsFill(const VLDTopicNodeStyle &self)
{
    // A value that is not set converts to false, so without any value in the cascade the fill is
    // not drawn. The other boolean getters convert in the same way.
    return self.getStylePropertyForKeyPath(kDrawsFill).toBool();
}

void VLDTopicNodeStyleFill::setDrawsFill(VLDTopicNodeStyle &self, bool drawsFill)
{
    self.setStyleProperty(drawsFill, kDrawsFill);
}

// An unknown stored word does not raise here: it is reported once and the default is used, so the
// result is a position in the fill mode table.
int VLDTopicNodeStyleFill::fillMode(const VLDTopicNodeStyle &self)
{
    return self.resolvedCode(self.getStylePropertyForKeyPath(kFillMode), kFillMode, FillModeTable);
}

// The mode is stored as its word, not as its number. The conversion raises for a mode outside 0 to
// 2 before anything is written, so the old value remains.
void VLDTopicNodeStyleFill::setFillMode(VLDTopicNodeStyle &self, int mode)
{
    self.setStyleProperty(VLDTopicNodeStyle::stringFromFillMode(mode), kFillMode);
}

std::optional<VLThemedColor> VLDTopicNodeStyleFill::solidFillColor(const VLDTopicNodeStyle &self)
{
    return typedColor(self.getStylePropertyForKeyPath(kSolidFillColor));
}

// Goes through setAutomaticColor and not directly to setStyleProperty, so that picking the colour
// the topic already gets automatically removes the own value. The gradient colours have no
// automatic counterpart and are stored directly.
void VLDTopicNodeStyleFill::setSolidFillColor(VLDTopicNodeStyle &self, const std::optional<VLThemedColor> &color)
{
    self.setAutomaticColor(color, kSolidFillColor, true);
}

std::optional<VLThemedColor> VLDTopicNodeStyleFill::startGradientFillColor(const VLDTopicNodeStyle &self)
{
    return typedColor(self.getStylePropertyForKeyPath(kStartGradientColor));
}

void VLDTopicNodeStyleFill::setStartGradientFillColor(VLDTopicNodeStyle &self,
                                                      const std::optional<VLThemedColor> &color)
{
    self.setStyleProperty(typedColorValue(color), kStartGradientColor);
}

std::optional<VLThemedColor> VLDTopicNodeStyleFill::endGradientFillColor(const VLDTopicNodeStyle &self)
{
    return typedColor(self.getStylePropertyForKeyPath(kEndGradientColor));
}

void VLDTopicNodeStyleFill::setEndGradientFillColor(VLDTopicNodeStyle &self, const std::optional<VLThemedColor> &color)
{
    self.setStyleProperty(typedColorValue(color), kEndGradientColor);
}

double VLDTopicNodeStyleFill::basicGradientAngle(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kBasicGradientAngle));
}

void VLDTopicNodeStyleFill::setBasicGradientAngle(VLDTopicNodeStyle &self, double angle)
{
    self.setStyleProperty(typedFloatValue(angle), kBasicGradientAngle);
}

// A variant that holds no stop list, and cannot be converted to one, gives an empty list.
VLColorStopList VLDTopicNodeStyleFill::advancedGradientColors(const VLDTopicNodeStyle &self)
{
    return self.getStylePropertyForKeyPath(kAdvancedGradientColors).value<VLColorStopList>();
}

// An empty list is stored as a value and is not the same as having none: typedIsNone does not
// treat it as missing, so hasCustomFillStyle would still count it.
void VLDTopicNodeStyleFill::setAdvancedGradientColors(VLDTopicNodeStyle &self, const VLColorStopList &stops)
{
    self.setStyleProperty(QVariant::fromValue(stops), kAdvancedGradientColors);
}

int VLDTopicNodeStyleFill::advancedGradientMode(const VLDTopicNodeStyle &self)
{
    return self.resolvedCode(self.getStylePropertyForKeyPath(kAdvancedGradientMode), kAdvancedGradientMode,
                             GradientModeTable);
}

void VLDTopicNodeStyleFill::setAdvancedGradientMode(VLDTopicNodeStyle &self, int mode)
{
    self.setStyleProperty(VLDTopicNodeStyle::stringFromAdvancedGradientMode(mode), kAdvancedGradientMode);
}

double VLDTopicNodeStyleFill::advancedGradientAngle(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kAdvancedGradientAngle));
}

void VLDTopicNodeStyleFill::setAdvancedGradientAngle(VLDTopicNodeStyle &self, double angle)
{
    self.setStyleProperty(typedFloatValue(angle), kAdvancedGradientAngle);
}

double VLDTopicNodeStyleFill::advancedGradientRadialXOffset(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kRadialXOffset));
}

void VLDTopicNodeStyleFill::setAdvancedGradientRadialXOffset(VLDTopicNodeStyle &self, double offset)
{
    self.setStyleProperty(typedFloatValue(offset), kRadialXOffset);
}

double VLDTopicNodeStyleFill::advancedGradientRadialYOffset(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kRadialYOffset));
}

void VLDTopicNodeStyleFill::setAdvancedGradientRadialYOffset(VLDTopicNodeStyle &self, double offset)
{
    self.setStyleProperty(typedFloatValue(offset), kRadialYOffset);
}

bool VLDTopicNodeStyleFill::drawsGlassyEffect(const VLDTopicNodeStyle &self)
{
    return self.getStylePropertyForKeyPath(kDrawsGlassyEffect).toBool();
}

void VLDTopicNodeStyleFill::setDrawsGlassyEffect(VLDTopicNodeStyle &self, bool glassy)
{
    self.setStyleProperty(glassy, kDrawsGlassyEffect);
}

// Reads an object pointer from the variant and returns it with shared ownership. A missing value,
// a value that is not an object pointer, and an object of another class all give null.
std::shared_ptr<VLDResource> VLDTopicNodeStyleFill::textureImage(const VLDTopicNodeStyle &self)
{
    const QVariant value = self.getStylePropertyForKeyPath(kTextureImage);
    if (typedIsNone(value) || !value.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return nullptr;
    auto *resource = qobject_cast<VLDResource *>(value.value<QObject *>());
    // The variant carries only a plain pointer, so ownership is joined through shared_from_this.
    // That requires the resource to be held by a shared pointer already. The cast brings the
    // result back to the resource class.
    return resource ? std::static_pointer_cast<VLDResource>(resource->shared_from_this()) : nullptr;
}

void VLDTopicNodeStyleFill::setTextureImage(VLDTopicNodeStyle &self, const std::shared_ptr<VLDResource> &resource)
{
    // The variant holds the raw pointer and does not keep the resource alive by itself. Null is
    // written as an invalid variant, which reads back as no texture.
    self.setStyleProperty(resource ? QVariant::fromValue(resource.get()) : QVariant(), kTextureImage);
}

double VLDTopicNodeStyleFill::textureImageScale(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kTextureImageScale));
}

void VLDTopicNodeStyleFill::setTextureImageScale(VLDTopicNodeStyle &self, double scale)
{
    self.setStyleProperty(typedFloatValue(scale), kTextureImageScale);
}

double VLDTopicNodeStyleFill::textureImageOpacity(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kTextureImageOpacity));
}

void VLDTopicNodeStyleFill::setTextureImageOpacity(VLDTopicNodeStyle &self, double opacity)
{
    self.setStyleProperty(typedFloatValue(opacity), kTextureImageOpacity);
}

// Asks for the own value and not the one found through the cascade, so a record that does not set
// the flag itself answers false.
bool VLDTopicNodeStyleFill::childrenInheritFillValues(const VLDTopicNodeStyle &self)
{
    return self.ownStylePropertyForKeyPath(kFillChildrenInherit).toBool();
}

void VLDTopicNodeStyleFill::setChildrenInheritFillValues(VLDTopicNodeStyle &self, bool inherit)
{
    self.setStyleProperty(inherit, kFillChildrenInherit);
}

QImage VLDTopicNodeStyle::textureNSImage() const
{
    return VLDTopicNodeStyleFill::textureNSImage(*this);
}

// Returns a null image when there is no texture, so callers test isNull rather than expect a
// failure.
QImage VLDTopicNodeStyleFill::textureNSImage(const VLDTopicNodeStyle &self)
{
    const std::shared_ptr<VLDResource> resource = self.textureImage();
    return resource ? resource->image() : QImage();
}

// A null image removes the texture. Any other image first becomes a resource of the document, and
// the record then refers to that resource. If this is not possible, a warning is logged and the
// present texture stays.
void VLDTopicNodeStyleFill::setTextureNSImage(VLDTopicNodeStyle &self, const QImage &image)
{
    if (image.isNull()) {
        self.setTextureImage(nullptr);
        return;
    }
    VLDTopicNode *node = self.viewRecordTopicNode();
    VLPersistentDocument *document = self.persistentDocument();
    // The resource manager is reached only when there is both a topic and a document, so one test
    // of the pointer below covers the three ways it can be missing.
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
    self.setTextureImage(resource);
}

bool VLDTopicNodeStyleFill::canDrawFill(const VLDTopicNodeStyle &self)
{
    VLDTopicNode *node = self.viewRecordTopicNode();
    // Answered before the shape is looked at: a boundary can be filled whatever topic shape its
    // record gives.
    if (node && node->isBoundary())
        return true;
    const int shape = self.shapeType();
    // Codes 2 and 3 are "Line" and "Flexiline" in the shape table. The numbers have to follow that
    // table if its order changes.
    return shape != 2 && shape != 3;
}

// Tells whether the record itself sets something that affects the fill as it is now drawn. Own
// values belonging to a mode that is not in use are ignored: an own solid colour does not count
// while a gradient is in effect.
bool VLDTopicNodeStyleFill::hasCustomFillStyle(const VLDTopicNodeStyle &self)
{
    const auto own = [&self](const QString &keyPath) { return !typedIsNone(self.ownStylePropertyForKeyPath(keyPath)); };
    // These three count on their own, even when the fill is switched off or the shape cannot be
    // filled, because they decide what kind of fill there is.
    if (own(kFillMode) || own(kDrawsFill) || own(kTextureImage))
        return true;
    if (!self.drawsFill() || !self.canDrawFill())
        return false;
    // The mode comes from the cascade, so it may be inherited while the values tested under it are
    // the record's own.
    switch (self.fillMode()) {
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
        // The angle matters for mode 0, "Linear", and the offsets for "Radial". An own angle left
        // over from a linear gradient is therefore ignored once the gradient is radial.
        if (self.advancedGradientMode() == 0 ? own(kAdvancedGradientAngle)
                                             : (own(kRadialXOffset) || own(kRadialYOffset)))
            return true;
        break;
    default:
        break;
    }
    // Opacity and scale matter only when there is a texture to apply them to. An own texture has
    // already returned true above, so here it comes from elsewhere in the cascade.
    if (!self.textureImage())
        return false;
    return own(kTextureImageOpacity) || own(kTextureImageScale);
}

void VLDTopicNodeStyleFill::swapBasicGradientColors(VLDTopicNodeStyle &self)
{
    // Both colours are read before either is written; writing the first straight away would leave
    // the same colour at both ends. They are read through the cascade, so colours the record only
    // inherited are written through the setters as well.
    const auto start = self.startGradientFillColor();
    const auto end = self.endGradientFillColor();
    self.setStartGradientFillColor(end);
    self.setEndGradientFillColor(start);
}

void VLDTopicNodeStyleFill::makeBasicGradientVertical(VLDTopicNodeStyle &self)
{
    self.setBasicGradientAngle(0);
}

void VLDTopicNodeStyleFill::makeBasicGradientHorizontal(VLDTopicNodeStyle &self)
{
    self.setBasicGradientAngle(270);
}

// Mirrors the stops by position: one at 0.25 moves to 0.75, and one at 0 moves to 1. The order of
// the list is kept, so stops that were in rising order come out in falling order. Empty entries
// are dropped.
void VLDTopicNodeStyleFill::swapAdvancedGradientColors(VLDTopicNodeStyle &self)
{
    VLColorStopList swapped;
    for (const auto &stop : self.advancedGradientColors()) {
        if (!stop)
            continue;
        // The stops are shared with whichever record supplied the list, possibly an inherited one.
        // Changing them in place would alter that record too, so each is copied first.
        auto copy = stop->copy();
        copy->setProportion(1.0f - stop->proportion());
        swapped.append(copy);
    }
    self.setAdvancedGradientColors(swapped);
}

// --- Line ------------------------------------------------------------------------------------

bool VLDTopicNodeStyleLine::drawsStroke(const VLDTopicNodeStyle &self)
{
    return self.getStylePropertyForKeyPath(kDrawsStroke).toBool();
}

void VLDTopicNodeStyleLine::setDrawsStroke(VLDTopicNodeStyle &self, bool drawsStroke)
{
    self.setStyleProperty(drawsStroke, kDrawsStroke);
}

int VLDTopicNodeStyleLine::lineCap(const VLDTopicNodeStyle &self)
{
    return self.resolvedCode(self.getStylePropertyForKeyPath(kLineCap), kLineCap, LineCapTable);
}

void VLDTopicNodeStyleLine::setLineCap(VLDTopicNodeStyle &self, int cap)
{
    self.setStyleProperty(VLDTopicNodeStyle::stringFromLineCap(cap), kLineCap);
}

// The same code as lineCap, including its fallback to the default. The result is not negative, so
// the cast keeps its value.
quint64 VLDTopicNodeStyleLine::nsLineCap(const VLDTopicNodeStyle &self)
{
    return quint64(self.lineCap());
}

// Writes to the same key path as setLineCap, so the two setters replace each other's value. A code
// above 2 raises before anything is stored.
void VLDTopicNodeStyleLine::setNSLineCap(VLDTopicNodeStyle &self, quint64 cap)
{
    self.setStyleProperty(VLDTopicNodeStyle::stringFromNSLineCap(cap), kLineCap);
}

int VLDTopicNodeStyleLine::lineJoin(const VLDTopicNodeStyle &self)
{
    return self.resolvedCode(self.getStylePropertyForKeyPath(kLineJoin), kLineJoin, LineJoinTable);
}

void VLDTopicNodeStyleLine::setLineJoin(VLDTopicNodeStyle &self, int join)
{
    self.setStyleProperty(VLDTopicNodeStyle::stringFromLineJoin(join), kLineJoin);
}

quint64 VLDTopicNodeStyleLine::nsLineJoin(const VLDTopicNodeStyle &self)
{
    return quint64(self.lineJoin());
}

// Shares the stored word with setLineJoin; only the type of the argument and the exception text
// differ.
void VLDTopicNodeStyleLine::setNSLineJoin(VLDTopicNodeStyle &self, quint64 join)
{
    self.setStyleProperty(VLDTopicNodeStyle::stringFromNSLineJoin(join), kLineJoin);
}

qint8 VLDTopicNodeStyleLine::lineDash(const VLDTopicNodeStyle &self)
{
    return qint8(self.getStylePropertyForKeyPath(kLineDash).toInt());
}

void VLDTopicNodeStyleLine::setLineDash(VLDTopicNodeStyle &self, qint8 dash)
{
    // Widened to int so that the variant holds a plain number, which lineDash narrows again.
    // Values from -128 to 127 survive the round trip.
    self.setStyleProperty(int(dash), kLineDash);
}

// Terminators are stored as bare numbers and have no word table, so an unfamiliar number neither
// raises on writing nor warns on reading. A value that is not set reads as 0.
int VLDTopicNodeStyleLine::lineStartTerminator(const VLDTopicNodeStyle &self)
{
    return self.getStylePropertyForKeyPath(kLineStartTerminator).toInt();
}

void VLDTopicNodeStyleLine::setLineStartTerminator(VLDTopicNodeStyle &self, int terminator)
{
    self.setStyleProperty(terminator, kLineStartTerminator);
}

double VLDTopicNodeStyleLine::lineStartTerminatorScale(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kLineStartTerminatorScale));
}

void VLDTopicNodeStyleLine::setLineStartTerminatorScale(VLDTopicNodeStyle &self, double scale)
{
    self.setStyleProperty(typedFloatValue(scale), kLineStartTerminatorScale);
}

int VLDTopicNodeStyleLine::lineEndTerminator(const VLDTopicNodeStyle &self)
{
    return self.getStylePropertyForKeyPath(kLineEndTerminator).toInt();
}

void VLDTopicNodeStyleLine::setLineEndTerminator(VLDTopicNodeStyle &self, int terminator)
{
    self.setStyleProperty(terminator, kLineEndTerminator);
}

double VLDTopicNodeStyleLine::lineEndTerminatorScale(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kLineEndTerminatorScale));
}

void VLDTopicNodeStyleLine::setLineEndTerminatorScale(VLDTopicNodeStyle &self, double scale)
{
    self.setStyleProperty(typedFloatValue(scale), kLineEndTerminatorScale);
}

std::optional<VLThemedColor> VLDTopicNodeStyleLine::strokeColor(const VLDTopicNodeStyle &self)
{
    return typedColor(self.getStylePropertyForKeyPath(kStrokeColor));
}

// The false selects the stroke side of setAutomaticColor: variation 5 for a boundary, and the line
// sub-style as the place for an own colour.
void VLDTopicNodeStyleLine::setStrokeColor(VLDTopicNodeStyle &self, const std::optional<VLThemedColor> &color)
{
    self.setAutomaticColor(color, kStrokeColor, false);
}

double VLDTopicNodeStyleLine::strokeWidth(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kStrokeWidth));
}

void VLDTopicNodeStyleLine::setStrokeWidth(VLDTopicNodeStyle &self, double width)
{
    self.setStyleProperty(typedFloatValue(width), kStrokeWidth);
}

bool VLDTopicNodeStyleLine::childrenInheritStrokeValues(const VLDTopicNodeStyle &self)
{
    return self.ownStylePropertyForKeyPath(kLineChildrenInherit).toBool();
}

void VLDTopicNodeStyleLine::setChildrenInheritStrokeValues(VLDTopicNodeStyle &self, bool inherit)
{
    self.setStyleProperty(inherit, kLineChildrenInherit);
}

// Only an own stroke colour makes the line custom. An own width, dash or cap leaves the answer
// false.
bool VLDTopicNodeStyleLine::hasCustomLineStyle(const VLDTopicNodeStyle &self)
{
    return !typedIsNone(self.ownStylePropertyForKeyPath(kStrokeColor));
}

bool VLDTopicNodeStyleLine::canUseTerminators(const VLDTopicNodeStyle &self)
{
    VLDTopicNode *node = self.viewRecordTopicNode();
    // A record without a topic answers false, so terminators are offered only where a link line is
    // known to exist.
    return node && node->isLinkLine();
}

// --- Effects ---------------------------------------------------------------------------------

bool VLDTopicNodeStyleEffects::drawsShadow(const VLDTopicNodeStyle &self)
{
    // The effect getters use this lookup where the fill and line getters use
    // getStylePropertyForKeyPath. A new effect getter should use the same one, or it could
    // disagree with its neighbours about where a value comes from.
    return self.getLocalThemeOrDefaultValueForKeyPath(kDrawsShadow).toBool();
}

void VLDTopicNodeStyleEffects::setDrawsShadow(VLDTopicNodeStyle &self, bool drawsShadow)
{
    self.setStyleProperty(drawsShadow, kDrawsShadow);
}

double VLDTopicNodeStyleEffects::shadowRadius(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getLocalThemeOrDefaultValueForKeyPath(kShadowRadius));
}

void VLDTopicNodeStyleEffects::setShadowRadius(VLDTopicNodeStyle &self, double radius)
{
    self.setStyleProperty(typedFloatValue(radius), kShadowRadius);
}

std::optional<VLThemedColor> VLDTopicNodeStyleEffects::shadowColor(const VLDTopicNodeStyle &self)
{
    return typedColor(self.getLocalThemeOrDefaultValueForKeyPath(kShadowColor));
}

void VLDTopicNodeStyleEffects::setShadowColor(VLDTopicNodeStyle &self, const std::optional<VLThemedColor> &color)
{
    self.setStyleProperty(typedColorValue(color), kShadowColor);
}

double VLDTopicNodeStyleEffects::shadowXOffset(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getLocalThemeOrDefaultValueForKeyPath(kShadowXOffset));
}

void VLDTopicNodeStyleEffects::setShadowXOffset(VLDTopicNodeStyle &self, double offset)
{
    self.setStyleProperty(typedFloatValue(offset), kShadowXOffset);
}

double VLDTopicNodeStyleEffects::shadowYOffset(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getLocalThemeOrDefaultValueForKeyPath(kShadowYOffset));
}

void VLDTopicNodeStyleEffects::setShadowYOffset(VLDTopicNodeStyle &self, double offset)
{
    self.setStyleProperty(typedFloatValue(offset), kShadowYOffset);
}

namespace {
// Boundaries and link lines draw no reflection.
bool typedRefusesReflection(const VLDTopicNode *node)
{
    // Without a topic nothing is refused, so a record that belongs to no topic can still hold the
    // setting.
    return node && (!node->canHaveReflection() || node->isLinkLine());
}
} // namespace

bool VLDTopicNodeStyleEffects::drawsReflection(const VLDTopicNodeStyle &self)
{
    // The topic is asked before the stored value, so a true that comes from a theme has no effect
    // on a topic that cannot show a reflection.
    if (typedRefusesReflection(self.viewRecordTopicNode()))
        return false;
    return self.getLocalThemeOrDefaultValueForKeyPath(kDrawsReflection).toBool();
}

void VLDTopicNodeStyleEffects::setDrawsReflection(VLDTopicNodeStyle &self, bool drawsReflection)
{
    // The request is turned into false and still stored, not dropped, so an earlier true is
    // replaced.
    if (typedRefusesReflection(self.viewRecordTopicNode()))
        drawsReflection = false;
    self.setStyleProperty(drawsReflection, kDrawsReflection);
}

double VLDTopicNodeStyleEffects::reflectionHeight(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getLocalThemeOrDefaultValueForKeyPath(kReflectionHeight));
}

void VLDTopicNodeStyleEffects::setReflectionHeight(VLDTopicNodeStyle &self, double height)
{
    self.setStyleProperty(typedFloatValue(height), kReflectionHeight);
}

double VLDTopicNodeStyleEffects::reflectionOffset(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getLocalThemeOrDefaultValueForKeyPath(kReflectionOffset));
}

void VLDTopicNodeStyleEffects::setReflectionOffset(VLDTopicNodeStyle &self, double offset)
{
    self.setStyleProperty(typedFloatValue(offset), kReflectionOffset);
}

double VLDTopicNodeStyleEffects::reflectionOpacity(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getLocalThemeOrDefaultValueForKeyPath(kReflectionOpacity));
}

void VLDTopicNodeStyleEffects::setReflectionOpacity(VLDTopicNodeStyle &self, double opacity)
{
    self.setStyleProperty(typedFloatValue(opacity), kReflectionOpacity);
}

// --- Children connection -----------------------------------------------------------------------

int VLDTopicNodeStyleShape::childrenConnectionType(const VLDTopicNodeStyle &self)
{
    // Can return 0, the code without a word, when neither the stored word nor the default is
    // known.
    return self.resolvedCode(self.getLocalThemeOrDefaultValueForKeyPath(kConnectionType), kConnectionType,
                             ConnectionTypeTable);
}

void VLDTopicNodeStyleShape::setChildrenConnectionType(VLDTopicNodeStyle &self, int type)
{
    // The conversion comes first, so a type outside 0 to 5 raises while the record is still
    // unchanged.
    const QString word = VLDTopicNodeStyle::stringFromChildrenConnectionType(type);
    // Type 0 has no word. It clears the word in the own sub-style, if there is one, so that the
    // value is no longer set there; an empty word is not sent through the ordinary setter.
    if (word.isEmpty()) {
        if (const auto own = self.childrenConnectionStyle())
            own->setConnectionType(QString());
        return;
    }
    // Stored with setDefaultOrLocalValue, unlike the shape setters, which use setStyleProperty.
    self.setDefaultOrLocalValue(word, kConnectionType);
}

// --- Shape -----------------------------------------------------------------------------------

int VLDTopicNodeStyleShape::shapeType(const VLDTopicNodeStyle &self)
{
    // Accepts the 12 words of the shape table, "Rectangle" as 1 to "Custom" as 12. Other text is
    // reported once and replaced by the default.
    return self.resolvedCode(self.getStylePropertyForKeyPath(kShapeType), kShapeType, ShapeTypeTable);
}

void VLDTopicNodeStyleShape::setShapeType(VLDTopicNodeStyle &self, int type)
{
    const QString word = VLDTopicNodeStyle::stringFromShapeType(type);
    // Type 0 clears the own shape in the same way as for the connection type. Returning here keeps
    // an empty word away from setStyleProperty.
    if (word.isEmpty()) {
        if (const auto own = self.shapeStyle())
            own->setShapeType(QString());
        return;
    }
    self.setStyleProperty(word, kShapeType);
}

double VLDTopicNodeStyleShape::shapeCornerAmount(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kShapeCornerAmount));
}

void VLDTopicNodeStyleShape::setShapeCornerAmount(VLDTopicNodeStyle &self, double amount)
{
    self.setStyleProperty(typedFloatValue(amount), kShapeCornerAmount);
}

VLCornerStyleList VLDTopicNodeStyleShape::cornerStyles(const VLDTopicNodeStyle &self)
{
    VLCornerStyleList corners;
    for (const QVariant &entry : self.getStylePropertyForKeyPath(kCornerStyles).toList()) {
        // An entry of another type converts to a null pointer and is left out. The result can
        // therefore be shorter than the stored list and its positions may shift.
        if (auto corner = entry.value<std::shared_ptr<VLCornerStyle>>())
            corners.append(corner);
    }
    return corners;
}

void VLDTopicNodeStyleShape::setCornerStyles(VLDTopicNodeStyle &self, const VLCornerStyleList &corners)
{
    QVariantList list;
    // Each variant carries the shared pointer, not a copy of the corner, so what is handed on
    // still refers to the caller's objects.
    for (const auto &corner : corners)
        list.append(QVariant::fromValue(corner));
    self.setStyleProperty(list, kCornerStyles);
}

int VLDTopicNodeStyleShape::boundaryShapeType(const VLDTopicNodeStyle &self)
{
    return self.resolvedCode(self.getStylePropertyForKeyPath(kBoundaryShapeType), kBoundaryShapeType,
                             BoundaryShapeTable);
}

void VLDTopicNodeStyleShape::setBoundaryShapeType(VLDTopicNodeStyle &self, int type)
{
    const QString word = VLDTopicNodeStyle::stringFromBoundaryShapeType(type);
    // Type 0 clears the own boundary shape. It has its own word within the shape sub-style, so the
    // topic shape is left alone.
    if (word.isEmpty()) {
        if (const auto own = self.shapeStyle())
            own->setBoundaryShapeType(QString());
        return;
    }
    self.setStyleProperty(word, kBoundaryShapeType);
}

double VLDTopicNodeStyleShape::boundaryMargin(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kBoundaryMargin));
}

void VLDTopicNodeStyleShape::setBoundaryMargin(VLDTopicNodeStyle &self, double margin)
{
    self.setStyleProperty(typedFloatValue(margin), kBoundaryMargin);
}

double VLDTopicNodeStyleShape::boundaryCornerAmount(const VLDTopicNodeStyle &self)
{
    return typedFloat(self.getStylePropertyForKeyPath(kBoundaryCornerAmount));
}

void VLDTopicNodeStyleShape::setBoundaryCornerAmount(VLDTopicNodeStyle &self, double amount)
{
    self.setStyleProperty(typedFloatValue(amount), kBoundaryCornerAmount);
}

bool VLDTopicNodeStyleShape::childrenInheritShapeValues(const VLDTopicNodeStyle &self)
{
    return self.getStylePropertyForKeyPath(kShapeChildrenInherit).toBool();
}

void VLDTopicNodeStyleShape::setChildrenInheritShapeValues(VLDTopicNodeStyle &self, bool inherit)
{
    self.setStyleProperty(inherit, kShapeChildrenInherit);
}

// storedSeedIndex returns a 64-bit number, but an accepted index lies within 0 to 19 and fits an
// int.
int VLDTopicNodeStyleShape::cloudSeedIndex(const VLDTopicNodeStyle &self)
{
    return self.storedSeedIndex(self.getStylePropertyForKeyPath(kCloudSeedIndex), QStringLiteral("topic"));
}

void VLDTopicNodeStyleShape::setCloudSeedIndex(VLDTopicNodeStyle &self, int index)
{
    self.setStyleProperty(typedClampSeedIndex(index), kCloudSeedIndex);
}

int VLDTopicNodeStyleShape::boundaryCloudSeedIndex(const VLDTopicNodeStyle &self)
{
    return self.storedSeedIndex(self.getStylePropertyForKeyPath(kBoundaryCloudSeedIndex), QStringLiteral("boundary"));
}

void VLDTopicNodeStyleShape::setBoundaryCloudSeedIndex(VLDTopicNodeStyle &self, int index)
{
    self.setStyleProperty(typedClampSeedIndex(index), kBoundaryCloudSeedIndex);
}

// Checks a stored index on reading, because a file can hold numbers the setters would not have
// written. The text in what, "topic" or "boundary", appears in the warning and also selects which
// default is used.
qint64 VLDTopicNodeStyleShape::storedSeedIndex(const VLDTopicNodeStyle &self, const QVariant &stored,
                                               const QString &what)
{
    // An index that is not set reads as 0 without a warning and without asking for the default.
    if (typedIsNone(stored))
        return 0;
    // Read as 64 bits so that the range test sees the whole number. Cut to 32 bits first,
    // 4294967301 would turn into 5 and pass as valid.
    const qint64 index = stored.toLongLong();
    if (index >= 0 && index <= 19)
        return index;
    // An index a file holds outside 0...19 reads as the default.
    if (VLDStyleSubRecord::reportOncePerDocument(self.persistentDocument(),
                                                 QStringLiteral("%1CloudSeedIndex=%2").arg(what).arg(index))) {
        VLLogWarn(
            QStringLiteral("The %1 cloud seed index %2 is outside 0...19; the default is used").arg(what).arg(index));
    }
    // Anything other than "topic" selects the boundary default, so a third kind of seed would need
    // its own branch here.
    return VLDTopicNodeStyle::defaultValueForKeyPath(what == QLatin1String("topic") ? kCloudSeedIndex
                                                                                    : kBoundaryCloudSeedIndex)
        .toInt();
}

qint64 VLDTopicNodeStyleShape::cloudSeed(const VLDTopicNodeStyle &self)
{
    // A topic index past the 16 topic seeds takes the last one.
    VLDTopicNode *node = self.viewRecordTopicNode();
    // A boundary uses its own index and its own list of seeds. A record without a topic is treated
    // like an ordinary topic.
    if (node && node->isBoundary())
        return VLDTopicNodeStyle::boundaryCloudSeedForIndex(self.boundaryCloudSeedIndex());
    return VLDTopicNodeStyle::topicCloudSeedForIndex(self.cloudSeedIndex());
}

// --- Outline numbering -------------------------------------------------------------------------

int VLDTopicNodeStyleOutlineNumbering::outlineNumberDepth(const VLDTopicNodeStyle &self)
{
    // The depth counts levels of descendants to number. 0 means no numbering, and
    // checkNumberingEnabledStartingAtLevel treats -1 as having no limit.
    return self.getStylePropertyForKeyPath(kOutlineDepth).toInt();
}

void VLDTopicNodeStyleOutlineNumbering::setOutlineNumberDepth(VLDTopicNodeStyle &self, int depth)
{
    self.setStyleProperty(depth, kOutlineDepth);
}

bool VLDTopicNodeStyleOutlineNumbering::restartChildrenNumbering(const VLDTopicNodeStyle &self)
{
    return self.getStylePropertyForKeyPath(kOutlineRestart).toBool();
}

void VLDTopicNodeStyleOutlineNumbering::setRestartChildrenNumbering(VLDTopicNodeStyle &self, bool restart)
{
    self.setStyleProperty(restart, kOutlineRestart);
}

VLOutlineFormatList VLDTopicNodeStyleOutlineNumbering::outlineFormatArray(const VLDTopicNodeStyle &self)
{
    VLOutlineFormatList formats;
    for (const QVariant &entry : self.getStylePropertyForKeyPath(kOutlineFormats).toList()) {
        // Entries that do not hold a format item come out null and are skipped, so callers need
        // not test for null.
        if (auto item = entry.value<std::shared_ptr<VLOutlineNumberFormatItem>>())
            formats.append(item);
    }
    return formats;
}

void VLDTopicNodeStyleOutlineNumbering::setOutlineFormatArray(VLDTopicNodeStyle &self,
                                                              const VLOutlineFormatList &formats)
{
    QVariantList list;
    for (const auto &item : formats)
        list.append(QVariant::fromValue(item));
    self.setStyleProperty(list, kOutlineFormats);
    // Posted after the formats are stored, so an observer that reads them at once gets the new
    // ones. The sender is the topic of the record and is null when there is none. The other
    // numbering setters here do not post this themselves.
    VLNotificationCenter::defaultCenter().postNotificationName(InvalidateChildrenOutlineNumbersNotification,
                                                               self.viewRecordTopicNode());
}

std::optional<QVariantMap> VLDTopicNodeStyleOutlineNumbering::outlineTextStyleDictionary(const VLDTopicNodeStyle &self)
{
    const QVariant value = self.getStylePropertyForKeyPath(kOutlineTextStyle);
    // Keeps a missing dictionary apart from an empty one: the first gives an empty optional, the
    // second a map without entries.
    if (typedIsNone(value))
        return std::nullopt;
    return value.toMap();
}

void VLDTopicNodeStyleOutlineNumbering::setOutlineTextStyleDictionary(VLDTopicNodeStyle &self,
                                                                      const std::optional<QVariantMap> &dictionary)
{
    // An empty optional is written as an invalid variant, which the getter reads as not set; an
    // empty map is stored as a value.
    self.setStyleProperty(dictionary ? QVariant(*dictionary) : QVariant(), kOutlineTextStyle);
}

// Switches numbering for one topic while storing as little as possible. If the parent's view
// already has the wanted state, removing the own depth may be enough; otherwise a depth is
// written. Without a topic or its view nothing happens.
void VLDTopicNodeStyleOutlineNumbering::setHasOutlineNumbers(VLDTopicNodeStyle &self, bool numbered)
{
    VLDTopicNode *node = self.viewRecordTopicNode();
    if (!node || !node->view())
        return;
    const auto parent = node->parent();
    // The own depth has to go before the topic's view is asked again, since it could hide the
    // state that would otherwise apply. If the view then reports the wanted state, the method is
    // done and no explicit depth is stored.
    if (parent && parent->view() && parent->view()->hasOutlineNumbers() == numbered) {
        if (const auto own = self.childrenOutlineNumberingStyle())
            own->setDepth(QVariant());
        if (node->view()->hasOutlineNumbers() == numbered)
            return;
    }
    // Reached when the parent has the other state, or when removing the own depth did not give the
    // wanted one. Switching on writes a depth of 3, switching off an explicit 0.
    self.setOutlineNumberDepth(numbered ? 3 : 0);
}

// Starts a walk down the tree after a depth is set, so that own depths of descendants do not cut
// its reach short. The level and depth of this topic go along unchanged, and each descendant works
// out its distance from them.
void VLDTopicNodeStyleOutlineNumbering::ensureChildrenNumberingEnabled(VLDTopicNodeStyle &self)
{
    VLDTopicNode *node = self.viewRecordTopicNode();
    if (!node)
        return;
    const int level = node->level();
    const int depth = self.outlineNumberDepth();
    for (const auto &child : node->children()) {
        if (const auto view = child ? child->view() : nullptr)
            view->checkNumberingEnabledStartingAtLevel(level, depth);
    }
}

// Visits one descendant and then its children, removing own depths that would number less than the
// topic the walk started from. startLevel is the level of that topic and effectLevel its depth;
// both stay the same all the way down.
void VLDTopicNodeStyleOutlineNumbering::checkNumberingEnabledStartingAtLevel(VLDTopicNodeStyle &self, int startLevel,
                                                                             int effectLevel)
{
    VLDTopicNode *node = self.viewRecordTopicNode();
    if (!node)
        return;
    // With a start level of 1 and a depth of 3, a topic at level 2 has distance 1, one at level 3
    // has distance 2, and one at level 4 has distance 3 and ends the walk. A depth of 0 ends it at
    // the first child. -1 has no limit and runs to the leaves.
    const int distance = node->level() - startLevel;
    if (effectLevel != -1 && distance >= effectLevel)
        return;
    const int depth = self.outlineNumberDepth();
    // Compares the depth with what is left of the reach. With a reach of 3 at distance 1, 2 levels
    // remain: a depth of 1 is removed and a depth of 2 stays. A depth of 0 would switch numbering
    // off and is removed within the reach. With -1 the own depth is removed at every topic
    // visited.
    if (depth == 0 || effectLevel == -1 || depth < effectLevel - distance) {
        if (const auto own = self.childrenOutlineNumberingStyle())
            own->setDepth(QVariant());
    }
    // Runs whether or not a depth was removed, as a deeper topic can have one of its own. Callouts
    // and floating topics are skipped together with everything below them.
    for (const auto &child : node->children()) {
        if (!child || child->isCallout() || child->isFloatingTopic())
            continue;
        if (const auto view = child->view())
            view->checkNumberingEnabledStartingAtLevel(startLevel, effectLevel);
    }
}
