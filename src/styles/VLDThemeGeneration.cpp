// Making themes from maps, and the built-in default theme.

#include "styles/VLDTheme.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAttributedString.h"
#include "platform/VLExceptionCapture.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLTextStorage.h"
#include "styles/VLCalibratedColor.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDColoringModeStyle.h"
#include "styles/VLDConnectionStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDFontSet.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTopicNodeStyle.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include <QFont>
#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <optional>

// Makes a theme by sampling a map: the styles of the central topic, the first floating topic, the
// first callout, the first link line and the first two boundaries become the theme's styles, with
// gaps filled from the root style or from the map's current theme. The default theme takes the
// same road. A temporary document gets a small sample map, createThemeFromMap turns it into a
// theme, and the theme's dictionary, stripped of document addresses, is kept for the process
// behind a mutex. A document that needs the default theme fills its own from that dictionary and
// shares no object with the temporary one.
VL_LOGGER(VLDThemeGeneration)

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;
using StylePtr = VLDTheme::StylePtr;

// Text sampled from a map and text set on the sample nodes both go under this key, so the two must
// use the same spelling.
const QString SampleThemedFontKey = QStringLiteral("VLAttribute:NSFont(Themed)");

// A theme style made from a copy of the style's element, its tree included.
StylePtr themeStyleCopy(const VLDTopicNodeStyle *style, VLPersistentDocument *document)
{
    // Null in, null out: callers pass a style that may be missing and hand the result straight to
    // a setter, which leaves that part of the theme unset.
    if (!style)
        return nullptr;
    const auto element = style->styleElement();
    return element ? VLDTopicNodeStyle::initWithElement(element->copy(), document, true) : nullptr;
}

// Serves any record type that has element() and a static initWithElement(element, document). A
// missing record or one without an element gives null, so callers need not test first.
template <class Record>
std::shared_ptr<Record> recordCopy(const Record *record, VLPersistentDocument *document)
{
    if (!record || !record->element())
        return nullptr;
    return Record::initWithElement(record->element()->copy(), document);
}

// Whether a style lacks a colouring mode that says anything.
bool lacksColoringMode(const VLDTopicNodeStyle *style)
{
    // A record that exists but is empty counts as missing. The style itself must not be null.
    const auto coloring = style->childrenColoringModeStyle();
    return !coloring || coloring->isEmptyStyle();
}

// Gives the style a copy of the root style's colouring-mode record.
void takeColoringModeFrom(const StylePtr &style, const VLDTopicNodeStyle *root, VLPersistentDocument *document)
{
    // This replaces whatever record the style had. If the root has none, the style ends up with
    // none as well.
    const auto coloring = root ? root->childrenColoringModeStyle() : nullptr;
    style->setChildrenColoringModeStyle(recordCopy(coloring.get(), document));
}

QList<VLDTheme::FontPtr> defaultThemeFonts()
{
    const QList<QPair<QString, QString>> slotFamilies{{QStringLiteral("Title"), QStringLiteral("Arial")},
                                                      {QStringLiteral("Topic1"), QStringLiteral("Arial")},
                                                      {QStringLiteral("Topic2"), QStringLiteral("Arial")},
                                                      {QStringLiteral("Callout"), QStringLiteral("Palatino")},
                                                      {QStringLiteral("Notes"), QStringLiteral("Palatino")}};
    QList<VLDTheme::FontPtr> fonts;
    for (const auto &[slot, family] : slotFamilies) {
        // A family that is not installed keeps its name: the theme stays the
        // same on every system and drawing falls back on a similar face.
        QFont font(family);
        font.setPointSizeF(10);
        const auto themed = VLThemedFont::initWithFont(font);
        // The slot's name decides the theme index, not its position in the list, so reordering the
        // pairs does not move a font to another slot.
        themed->setThemeIndex(VLDFontSet::indexForThemedName(slot));
        fonts.append(themed);
    }
    return fonts;
}

std::shared_ptr<VLDColorSet> businessBlue(VLPersistentDocument *document)
{
    const auto colors = VLDColorSet::initWithDocument(document);
    colors->setName(QStringLiteral("Business Blue"));
    // Clears whatever colours the new set starts with, so that it ends up holding the standard
    // ones alone, in their listed order.
    colors->removeAllBaseColors();
    for (const QString &text : VLDColorSet::standardColorTexts()) {
        VLCalibratedColor color;
        // A text that does not parse is passed over, which makes the set one colour shorter
        // instead of adding a default colour.
        if (VLCalibratedColor::fromHexARGB(text, &color))
            colors->addBaseColor(color);
    }
    return colors;
}

std::shared_ptr<VLDFontSet> defaultFontSet(VLPersistentDocument *document)
{
    const auto fonts = VLDFontSet::initWithDocument(document);
    fonts->setName(QStringLiteral("Default"));
    fonts->setFontsFromArray(defaultThemeFonts());
    return fonts;
}

} // namespace

// --- Text styles from the first character ------------------------------------------------------

std::optional<QVariantMap> VLDTheme::textStyleDictionaryFromFirstCharacter(
    VLDTopicNode *node, const ElementPtr &richText, const std::optional<QVariantMap> &baseAttributes,
    const ColorSetPtr &colorSet, const FontSetPtr &fontSet)
{
    namespace A = VLTextAttribute;
    // The rich text is loaded into a temporary storage so that inherited and themed attributes are
    // worked out the way they are for real text; the first character's attributes are then read
    // back. Node, sets and base attributes are given before the text, because generating it draws
    // on them.
    VLTextStorage storage;
    // shared_from_this() needs a node that a shared pointer already owns; a bare node would throw
    // here.
    if (node)
        storage.setTopicNode(std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()));
    storage.setColorSet(colorSet);
    storage.setFontSet(fontSet);
    storage.setBaseAttributes(baseAttributes);
    storage.regenerateFromXMLElement(richText, QColor(Qt::white), 0);
    // Stays without a value when the text has no characters. That differs from an empty dictionary
    // and lets buildNotesStyleForTopicNode fall back on the style in effect.
    std::optional<QVariantMap> result;
    if (storage.length() > 0) {
        const QVariantMap attributes = storage.attributesAtIndex(0);
        QVariantMap dictionary;
        std::optional<QFont> font;
        if (attributes.value(A::Font).typeId() == QMetaType::QFont)
            font = attributes.value(A::Font).value<QFont>();
        const QVariant themed = attributes.value(A::themedKey(A::Font));
        // A themed font comes before a plain one, so the style keeps following the font set. If
        // the themed font is the only one, it is resolved against the set to learn its weight,
        // slant and size; if there is only a plain font, it is wrapped as a themed one.
        if (themed.metaType() == QMetaType::fromType<FontPtr>() && themed.value<FontPtr>()) {
            const FontPtr themedFont = themed.value<FontPtr>();
            dictionary.insert(SampleThemedFontKey, QVariant::fromValue(themedFont));
            if (!font)
                font = themedFont->fontForFontSet(fontSet.get());
        } else if (font) {
            dictionary.insert(SampleThemedFontKey, QVariant::fromValue(VLThemedFont::initWithFont(font)));
        }
        if (font) {
            // Bold and italic are written only when they hold. A bold upright font of 12.5 points
            // gives bold "True", font-size "12.50" and no italic key.
            if (font->bold())
                dictionary.insert(QStringLiteral("VLAttribute:bold"), QStringLiteral("True"));
            if (font->italic())
                dictionary.insert(QStringLiteral("VLAttribute:italic"), QStringLiteral("True"));
            dictionary.insert(QStringLiteral("VLAttribute:font-size"), QString::asprintf("%.2f", font->pointSizeF()));
        }
        const QVariant themedColor = attributes.value(A::themedKey(A::ForegroundColor));
        // A themed colour is kept as such. A plain one is converted first, and when the conversion
        // gives nothing the key is left out.
        if (themedColor.metaType() == QMetaType::fromType<VLThemedColor>()) {
            dictionary.insert(QStringLiteral("VLAttribute:font-color"),
                              themedColor.value<VLThemedColor>().attributeRepresentation());
        } else if (attributes.value(A::ForegroundColor).typeId() == QMetaType::QColor) {
            if (const auto color =
                    VLThemedColor::themedColorForColor(attributes.value(A::ForegroundColor).value<QColor>()))
                dictionary.insert(QStringLiteral("VLAttribute:font-color"), color->attributeRepresentation());
        }
        result = dictionary;
    }
    // Reached with or without text, before the storage is destroyed. The result is already a copy
    // of its own by then.
    storage.stopObserving();
    return result;
}

std::optional<QVariantMap> VLDTheme::buildNotesStyleForTopicNode(VLDTopicNode *node)
{
    if (!node)
        return std::nullopt;
    const auto map = node->derivedMap();
    // The map's notes style serves twice: as the base on which the topic's notes are read, and as
    // the answer when the topic has no notes or they are empty. Without a map either part may be
    // missing, and the result can then have no value.
    const std::optional<QVariantMap> inEffect = map ? map->derivedNotesTextStyleDictionary() : std::nullopt;
    const auto topic = node->topic();
    const auto notes = topic ? topic->notesRichTextElement() : nullptr;
    const auto dictionary =
        notes ? textStyleDictionaryFromFirstCharacter(node, notes, inEffect, map ? map->derivedColorSet() : nullptr,
                                                      map ? map->derivedFontSet() : nullptr)
              : std::nullopt;
    return dictionary ? dictionary : inEffect;
}

// --- Style trees -----------------------------------------------------------------------------------

VLDTheme::StylePtr VLDTheme::buildStyleTreeFromTopicNode(VLDTopicNode *node, bool creatingCalloutStyle)
{
    // Samples one node and then goes down a single path, so the result is a chain of styles and
    // not a picture of the whole branch. The central topic is sampled with creatingCalloutStyle
    // false, since the theme keeps its callout style apart; the recursive calls pass true.
    if (!node || !node->view())
        return nullptr;
    const StylePtr style = node->view()->createThemeStyle();
    if (creatingCalloutStyle) {
        NodePtr callout;
        for (const NodePtr &child : node->children())
            if (child->isCallout()) {
                callout = child;
                break;
            }
        // Without a callout of its own, the node borrows the first one found on its parent's
        // topics, taken in order. A level thus gets a callout style even if another topic of that
        // level carries the callout.
        if (!callout)
            if (const NodePtr parent = node->parent())
                for (const NodePtr &sibling : parent->orderedChildrenTopics()) {
                    const auto callouts = sibling->orderedChildrenCallouts();
                    if (!callouts.isEmpty()) {
                        callout = callouts.first();
                        break;
                    }
                }
        if (callout)
            style->setCalloutStyle(buildStyleTreeFromTopicNode(callout.get(), true));
    }
    // The branch that goes deepest at the next step.
    const QList<NodePtr> topics = node->orderedChildrenTopics();
    // The first topic that has children is followed, or the first topic if none has. Given A
    // without children, B with two and C with five, B is taken; given A and C both without
    // children, A is taken and the chain ends there.
    NodePtr next;
    for (const NodePtr &child : topics)
        if (child->hasChildren()) {
            next = child;
            break;
        }
    if (!next && !topics.isEmpty())
        next = topics.first();
    if (next)
        style->setChildrenDefaultStyle(buildStyleTreeFromTopicNode(next.get(), true));
    return style;
}

void VLDTheme::ensureDepth(int depth, const StylePtr &style)
{
    if (!style || depth < 0)
        return;
    // Leaves exactly `depth` levels below the style. With depth 3 and one level present, level 1
    // is copied to make level 2, and that to make level 3. With depth 3 and five levels present,
    // levels 4 and 5 are cut off. Depth 0 removes all of them.
    StylePtr level = style;
    for (int index = 0; index < depth; ++index) {
        StylePtr below = level->childrenDefaultStyle();
        if (!below) {
            // The copy is taken while the level has nothing below it, so it brings no further
            // levels along.
            below = themeStyleCopy(level.get(), level->persistentDocument());
            level->setChildrenDefaultStyle(below);
        }
        level = below;
    }
    level->setChildrenDefaultStyle(nullptr);
}

// --- Theme from a map ------------------------------------------------------------------------------

std::shared_ptr<VLDTheme> VLDTheme::createThemeFromMap(VLDMap *map, std::optional<int> depth)
{
    if (!map || !map->rootTopicNode())
        return nullptr;
    VLPersistentDocument *document = map->persistentDocument();
    const NodePtr central = map->rootTopicNode();
    const auto current = map->theme();

    const StylePtr root = buildStyleTreeFromTopicNode(central.get(), false);
    // A central topic without topics has no first level to sample; the current theme's is used if
    // there is one.
    if (!root->childrenDefaultStyle() && current && current->rootTopicStyle())
        root->setChildrenDefaultStyle(
            themeStyleCopy(current->rootTopicStyle()->childrenDefaultStyle().get(), document));
    // Comes before the floating and callout styles are made, because both may copy levels from the
    // root. Without a depth the chain stays as long as it was sampled.
    if (depth)
        ensureDepth(*depth, root);
    const std::optional<QVariantMap> notes = buildNotesStyleForTopicNode(central.get());

    StylePtr floating;
    const QList<NodePtr> floatingTopics = central->orderedChildrenFloatingTopics();
    if (!floatingTopics.isEmpty()) {
        floating = buildStyleTreeFromTopicNode(floatingTopics.first().get(), true);
        // A floating topic seldom says everything itself. What it lacks, colouring mode or first
        // level, comes from the root style; with no floating topic at all, the whole root style is
        // copied.
        if (lacksColoringMode(floating.get()))
            takeColoringModeFrom(floating, root.get(), document);
        if (!floating->childrenDefaultStyle())
            floating->setChildrenDefaultStyle(themeStyleCopy(root->childrenDefaultStyle().get(), document));
    } else {
        floating = themeStyleCopy(root.get(), document);
    }

    StylePtr callout;
    NodePtr firstCallout;
    // Breadth first, so the callout nearest to the central topic is chosen: one on the central
    // topic comes before one on a topic two levels down.
    for (const NodePtr &node : central->selfAndAllSubtopicsBreadthFirst())
        if (node->isCallout()) {
            firstCallout = node;
            break;
        }
    if (firstCallout) {
        callout = buildStyleTreeFromTopicNode(firstCallout.get(), true);
        if (lacksColoringMode(callout.get()))
            takeColoringModeFrom(callout, root.get(), document);
    } else {
        // No callout in the map: the current theme's style is copied, or a bare one is made if
        // there is none. The colouring mode is then taken from the root in either case, whereas a
        // sampled callout keeps its own when it has one.
        callout = themeStyleCopy(current ? current->calloutStyle().get() : nullptr, document);
        if (!callout)
            callout = VLDTopicNodeStyle::initWithElement(VLXMLElement::initWithName(QStringLiteral("callout-style")),
                                                         document, true);
        takeColoringModeFrom(callout, root.get(), document);
    }
    if (!callout->childrenDefaultStyle()) {
        // The deepest of levels 1 to 3.
        StylePtr level = root->childrenDefaultStyle();
        // Starts at level 1 and goes down at most two steps. With one level the loop stops at once
        // and level 1 is used; with five it stops at level 3.
        for (int step = 0; level && step < 2 && level->childrenDefaultStyle(); ++step)
            level = level->childrenDefaultStyle();
        if (level)
            callout->setChildrenDefaultStyle(themeStyleCopy(level.get(), document));
    }

    LineStylePtr linkLine;
    if (!map->linkLines().isEmpty() && map->linkLines().first()->view()) {
        // The captured style is needed only for its line record. That record is copied first,
        // because the captured style is then prepared for deletion.
        const StylePtr captured = map->linkLines().first()->view()->createThemeStyle();
        linkLine = recordCopy(captured->lineStyle().get(), document);
        captured->prepareForDeletion();
    } else if (current) {
        linkLine = recordCopy(current->linkLineStyle().get(), document);
    }

    QList<NodePtr> boundaries;
    for (const NodePtr &node : central->selfAndAllSubtopicsBreadthFirst())
        if (node->isBoundary())
            boundaries.append(node);
    // The sort is stable, so boundaries of the same level keep their breadth-first order. Levels
    // 2, 1, 2 become 1, 2, 2, and the second style comes from the boundary that was first in the
    // list.
    std::stable_sort(boundaries.begin(), boundaries.end(),
                     [](const NodePtr &one, const NodePtr &other) { return one->level() < other->level(); });
    StylePtr boundary1;
    StylePtr boundary2;
    if (!boundaries.isEmpty()) {
        // With a single boundary the second style is a copy of the first, so both slots are filled
        // without sharing one object.
        boundary1 = boundaries.first()->view()->createThemeStyle();
        boundary2 = boundaries.size() > 1 ? boundaries.at(1)->view()->createThemeStyle()
                                          : themeStyleCopy(boundary1.get(), document);
    } else if (current) {
        boundary1 = themeStyleCopy(current->boundaryStyle1().get(), document);
        boundary2 = themeStyleCopy(current->boundaryStyle1().get(), document);
    }

    const auto theme = initWithDocument(document);
    theme->setRootTopicStyle(root);
    theme->setFloatingTopicStyle(floating);
    theme->setCalloutStyle(callout);
    theme->setLinkLineStyle(linkLine);
    // Copies of the sets in effect for the map, made for the theme, so the map and the theme do
    // not share a record.
    theme->setFontSet(recordCopy(map->derivedFontSet().get(), document));
    theme->setColorSet(recordCopy(map->derivedColorSet().get(), document));

    // Every background value in effect for the map.
    const FillStylePtr background = map->backgroundStyle() ? recordCopy(map->backgroundStyle().get(), document)
                                                           : VLDFillStyle::initWithDocument(document);
    background->setDrawsFill(map->drawsFill());
    background->setFillMode(VLDTopicNodeStyle::stringFromFillMode(map->fillMode()));
    background->setSolidFillColorValue(map->solidFillColor());
    background->setBasicGradientAngle(map->basicGradientAngle());
    background->setStartGradientFillColorValue(map->startGradientFillColor());
    background->setEndGradientFillColorValue(map->endGradientFillColor());
    background->setAdvancedGradientMode(VLDTopicNodeStyle::stringFromAdvancedGradientMode(map->advancedGradientMode()));
    background->setAdvancedGradientAngle(map->advancedGradientAngle());
    background->setAdvancedGradientColorsValue(map->advancedGradientColors());
    background->setAdvancedGradientRadialXOffset(map->advancedGradientRadialXOffset());
    background->setAdvancedGradientRadialYOffset(map->advancedGradientRadialYOffset());
    background->setDrawsGlassyEffect(map->drawsGlassyEffect());
    background->setTextureImage(map->textureImage());
    background->setTextureImageScale(map->textureImageScale());
    background->setTextureImageOpacity(map->textureImageOpacity());
    // Given no value, unlike the lines above: this setting is not read from the map.
    background->setChildrenInheritValues(QVariant());
    theme->setBackgroundStyle(background);

    theme->setBoundaryStyle1(boundary1);
    theme->setBoundaryStyle2(boundary2);
    theme->setNotesTextStyleDictionary(notes);
    return theme;
}

// --- The built-in default theme ----------------------------------------------------------------

namespace {

// Filled by position in generateDefaultThemeForm, so the order of the fields matters. An empty
// shape or connection, or a missing fill, leaves what the node's view already has.
struct SampleStyle
{
    QString shape;
    std::optional<VLThemedColor> fill;
    std::optional<VLThemedColor> line;
    QString connection;
    QString fontSize;
    QString fontSlot;
};

void styleSampleNode(VLDTopicNode *node, const SampleStyle &sample)
{
    const auto view = node->view();
    if (!sample.shape.isEmpty())
        view->shapeStyle()->setShapeType(sample.shape);
    if (sample.fill)
        view->fillStyle()->setSolidFillColor(sample.fill);
    // Passed on even when it has no value, unlike the fill above.
    view->lineStyle()->setStrokeColor(sample.line);
    view->lineStyle()->setStrokeWidth(1.5);
    if (!sample.connection.isEmpty())
        view->childrenConnectionStyle()->setConnectionType(sample.connection);
    // Starts from the base attributes and replaces two of them, since the dictionary is set on the
    // view as a whole.
    QVariantMap text = VLDTheme::baseTextAttributesDictionary();
    text.insert(QStringLiteral("VLAttribute:font-size"), sample.fontSize);
    text.insert(SampleThemedFontKey, QVariant::fromValue(VLThemedFont::initWithThemedName(sample.fontSlot)));
    view->setTextStyleDictionary(text);
}

// Takes the index first, while the call it makes takes the variation first: accent(4, 3) is
// variation 3 of index 4.
VLThemedColor accent(int index, int variation)
{
    return VLThemedColor::themedColorWithVariation(variation, index);
}

// The copy form of the default theme, worked out once for the process: the
// theme is the same every time, every document makes one, and documents are
// read on threads of their own (one per open), which would otherwise each
// work it out again.  The form holds texts only (implicitly shared, safe to
// copy on any thread) and no document address, so each document reads its
// own theme from it.  A thread that needs it while another works it out
// waits for that one.
QVariantMap defaultThemeForm()
{
    static std::mutex formMutex;
    static std::optional<QVariantMap> generated;
    // The lock is held while the form is made, and std::mutex is not recursive: nothing that
    // generateDefaultThemeForm calls may ask for the default theme on the same thread, or it would
    // wait for itself. An empty form from a failed attempt is stored too and is not tried again;
    // an exception leaves nothing stored, so the next caller starts afresh.
    std::lock_guard lock(formMutex);
    if (!generated)
        generated = VLDTheme::generateDefaultThemeForm();
    return *generated;
}

} // namespace

void VLDTheme::prepareDefaultThemeInBackground()
{
    // The returned form is dropped; the call is made to fill the stored one. A document opened in
    // the meantime waits on the mutex and then finds it ready.
    QThreadPool::globalInstance()->start([] { VLExceptionCapture::runGuarded([] { defaultThemeForm(); }); });
}

void VLDTheme::generateDefaultTheme()
{
    const QVariantMap form = defaultThemeForm();
    // An empty form means that no sample could be made; the theme then keeps its contents and
    // still gets the default identifier. That identifier is set last, so that one brought in by
    // the form does not stay.
    if (!form.isEmpty())
        populateFromDictionary(form, false, persistentDocument());
    setDefaultVlObjectId();
}

namespace {

QVariantMap withoutDocumentAddresses(QVariantMap form)
{
    form.remove(VLDataObject::DocAddressKey);
    // Goes down through maps inside maps; values of other types are passed on as they are. The
    // parameter is a copy, so the caller's form does not change.
    for (auto it = form.begin(); it != form.end(); ++it)
        if (it.value().typeId() == QMetaType::QVariantMap)
            it.value() = withoutDocumentAddresses(it.value().toMap());
    return form;
}

} // namespace

QVariantMap VLDTheme::generateDefaultThemeForm()
{
    // The generator owns the sample map and everything made from it, and has to outlive the raw
    // document pointer used below.
    const auto generator = VLPersistentDocument::initForThemeGeneration();
    VLDDocument *root = generator ? generator->vellumarDocument() : nullptr;
    const auto map = root && !root->maps().isEmpty() ? root->maps().first() : nullptr;
    if (!map || !map->rootTopicNode()) {
        VLLogError(QStringLiteral("No sample map could be made for the default theme"));
        return QVariantMap();
    }
    VLPersistentDocument *document = generator.get();

    const FillStylePtr background = map->generatedBackgroundStyle();
    background->setDrawsFill(true);
    background->setSolidFillColor(VLThemedColor::themedColorForColor(QColor(Qt::white)));
    map->setColorSet(businessBlue(document));
    map->setFontSet(defaultFontSet(document));

    const NodePtr central = map->rootTopicNode();
    if (!central->topic())
        central->createTopic();
    central->topic()->setPlainTextTitle(QString());
    styleSampleNode(central.get(), {QStringLiteral("Oval"), accent(4, 3), accent(4, 4), QStringLiteral("Curve"),
                                    QStringLiteral("22.00"), QStringLiteral("Title")});
    // Set on the central node alone. createThemeFromMap hands the mode on to the callout and
    // floating styles if they have none of their own.
    central->view()->childrenColoringModeStyle()->setChildrenColoringMode(QStringLiteral("Fixed"));

    // No topics are put under the callout or the floating topic, so createThemeFromMap fills their
    // levels from the root's chain: the callout takes the level2 style, the deepest there is, and
    // the floating topic takes the level1 style.
    const NodePtr callout = central->createChildOfType(VLDTopicNode::CalloutType, QString());
    styleSampleNode(callout.get(), {QStringLiteral("ChamferedRectangle"), accent(9, 0), accent(9, 4), QString(),
                                    QStringLiteral("18.00"), QStringLiteral("Callout")});
    const NodePtr floating = central->createChildOfType(VLDTopicNode::FloatingTopicType, QString());
    styleSampleNode(floating.get(), {QStringLiteral("Oval"), accent(5, 0), accent(5, 4), QStringLiteral("Curve"),
                                     QStringLiteral("20.00"), QStringLiteral("Title")});
    const NodePtr level1 = central->createChildOfType(VLDTopicNode::TopicType, QString());
    styleSampleNode(level1.get(), {QStringLiteral("RoundedRectangle"), accent(4, 1), accent(4, 4),
                                   QStringLiteral("Curve"), QStringLiteral("20.00"), QStringLiteral("Topic1")});
    // Hangs under level1, not under the central topic, because buildStyleTreeFromTopicNode goes
    // one level down per step. The chain central, level1, level2 gives the root style two levels.
    const NodePtr level2 = level1->createChildOfType(VLDTopicNode::TopicType, QString());
    styleSampleNode(level2.get(), {QStringLiteral("Line"), std::nullopt, accent(4, 4), QStringLiteral("Curve"),
                                   QStringLiteral("17.00"), QStringLiteral("Topic2")});
    // Gives createThemeFromMap a link line to sample; its width matches that of the sample nodes.
    const NodePtr linkLine = VLDTopicNode::createLinkLineFromTopicNode(central, level1);
    if (linkLine && linkLine->view())
        linkLine->view()->ensureLineStyle()->setStrokeWidth(1.5);

    QVariantMap form;
    if (const auto made = createThemeFromMap(map.get(), std::nullopt)) {
        made->setName(QStringLiteral("Basic"));
        made->setColorSet(businessBlue(document));
        made->setFontSet(defaultFontSet(document));
        // The dictionary is taken before the theme is prepared for deletion, and the addresses are
        // removed because they would point to a document that is closed a few lines below.
        form = withoutDocumentAddresses(made->dictionaryRepresentation());
        made->prepareForDeletion();
    }
    // Comes after the theme has been dealt with, since the theme belongs to this document. It also
    // runs when no theme was made, and the form returned is then empty.
    generator->prepareForClosing();
    return form;
}
