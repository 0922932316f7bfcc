// Capturing what a topic shows as a self-contained theme style.

#include "styles/VLDTopicNodeStyleThemeCapture.h"

#include "styles/VLDTopicNodeStyle.h"

#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColoringModeStyle.h"
#include "styles/VLDConnectionStyle.h"
#include "styles/VLDEffectStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTheme.h"

// Starts from a copy of the record's own element, then reads values through self and writes them
// into the matching sub-records of the copy. Reading from self rather than from the copy matters,
// because self answers through the cascade and so includes what the topic merely inherits.
std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyleThemeCapture::createThemeStyle(VLDTopicNodeStyle &self)
{
    const VLDTopicNodeStyle::ElementPtr own = self.styleElement();
    // Working on a copy keeps the setters below from changing the topic's own element. A record
    // that has no element starts from an empty topic-node-style one.
    const VLDTopicNodeStyle::ElementPtr copy =
        own ? own->copy() : VLXMLElement::initWithName(QStringLiteral("topic-node-style"));
    const auto theme = VLDTopicNodeStyle::initWithElement(copy, self.persistentDocument(), true);

    // The resolved text style with the record's own entries on top.
    QVariantMap text = self.topicTextStyleDictionary().value_or(QVariantMap());
    // Inserting replaces an equal key, so the record's own entries win: a resolved size of 12 and
    // a local size of 14 give 14, while keys found only in the resolved dictionary stay.
    if (const auto &local = theme->textStyleDictionary())
        for (auto it = local->cbegin(); it != local->cend(); ++it)
            text.insert(it.key(), it.value());
    // Has to be stored before the view-record step further down, which hands the theme's text
    // dictionary on as its base.
    theme->setTextStyleDictionary(text);

    // What the topic shows, as explicit values; a sub-record the copy lacks
    // receives nothing.
    if (const auto shape = theme->shapeStyle()) {
        // The accessor answers an integer code but the sub-record stores a word, hence the
        // conversion here and for the other coded values below.
        shape->setShapeType(VLDTopicNodeStyle::stringFromShapeType(self.shapeType()));
        shape->setShapeCornerAmount(self.shapeCornerAmount());
        shape->setCornerStyles(self.cornerStyles());
        shape->setCloudSeedIndex(self.cloudSeedIndex());
        shape->setBoundaryCornerAmount(self.boundaryCornerAmount());
        shape->setBoundaryMargin(self.boundaryMargin());
        shape->setBoundaryShapeType(VLDTopicNodeStyle::stringFromBoundaryShapeType(self.boundaryShapeType()));
        shape->setBoundaryCloudSeedIndex(self.boundaryCloudSeedIndex());
        // An empty QVariant is passed instead of self's resolved flag, so the topic's inheritance
        // setting is not captured as a value of the theme. The fill and line blocks do the same.
        shape->setChildrenInheritValues(QVariant());
    }
    if (const auto coloring = theme->childrenColoringModeStyle()) {
        coloring->setChildrenColoringMode(
            VLDTopicNodeStyle::stringFromChildrenColoringMode(self.childrenColoringMode()));
        coloring->setChildrenRainbowAngle(self.childrenRainbowAngle());
        coloring->setChildrenRainbowSaturation(self.childrenRainbowSaturation());
        coloring->setChildrenRainbowBrightness(self.childrenRainbowBrightness());
        // An empty color list is not written; the copy then keeps whatever color set entry it came
        // with.
        const QVariantList colors = self.childrenColorsetArray();
        if (!colors.isEmpty())
            coloring->setChildrenColorsetArray(colors);
        // Passed as an empty value like the inheritance flags, since it describes how the topic
        // got its mode and not how it looks.
        coloring->setIsCustomColoringModeSet(QVariant());
    }
    if (const auto connection = theme->childrenConnectionStyle())
        connection->setConnectionType(
            VLDTopicNodeStyle::stringFromChildrenConnectionType(self.childrenConnectionType()));
    if (const auto effect = theme->effectStyle()) {
        effect->setDrawsShadow(self.drawsShadow());
        effect->setShadowRadius(self.shadowRadius());
        effect->setShadowXOffset(self.shadowXOffset());
        effect->setShadowYOffset(self.shadowYOffset());
        effect->setShadowColor(self.shadowColor());
        effect->setDrawsReflection(self.drawsReflection());
        effect->setReflectionHeight(self.reflectionHeight());
        effect->setReflectionOffset(self.reflectionOffset());
        effect->setReflectionOpacity(self.reflectionOpacity());
    }
    if (const auto fill = theme->fillStyle()) {
        fill->setFillMode(VLDTopicNodeStyle::stringFromFillMode(self.fillMode()));
        fill->setStartGradientFillColor(self.startGradientFillColor());
        fill->setEndGradientFillColor(self.endGradientFillColor());
        fill->setBasicGradientAngle(self.basicGradientAngle());
        fill->setAdvancedGradientColors(self.advancedGradientColors());
        fill->setAdvancedGradientMode(VLDTopicNodeStyle::stringFromAdvancedGradientMode(self.advancedGradientMode()));
        fill->setAdvancedGradientAngle(self.advancedGradientAngle());
        fill->setAdvancedGradientRadialXOffset(self.advancedGradientRadialXOffset());
        fill->setAdvancedGradientRadialYOffset(self.advancedGradientRadialYOffset());
        fill->setSolidFillColor(self.solidFillColor());
        fill->setDrawsFill(self.drawsFill());
        fill->setTextureImage(self.textureImage());
        fill->setTextureImageScale(self.textureImageScale());
        fill->setTextureImageOpacity(self.textureImageOpacity());
        fill->setDrawsGlassyEffect(self.drawsGlassyEffect());
        fill->setChildrenInheritValues(QVariant());
    }
    if (const auto line = theme->lineStyle()) {
        line->setStrokeColor(self.strokeColor());
        // A dash of 0 skips the call, which leaves the dash entry of the copy as it was.
        if (const int dash = self.lineDash())
            line->setLineDash(dash);
        line->setStrokeWidth(self.strokeWidth());
        line->setDrawsStroke(self.drawsStroke());
        line->setLineCap(VLDTopicNodeStyle::stringFromLineCap(self.lineCap()));
        line->setLineJoin(VLDTopicNodeStyle::stringFromLineJoin(self.lineJoin()));
        // Terminators belong to link lines themselves, never to a theme.
        line->setChildrenInheritValues(QVariant());
        line->setLineStartTerminator(QVariant());
        line->setLineStartTerminatorScale(QVariant());
        line->setLineEndTerminator(QVariant());
        line->setLineEndTerminatorScale(QVariant());
    }

    // For a view record the text look is taken from the topic's first character. This runs after
    // the merge above, so a dictionary found there replaces the merged one.
    if (self.isViewRecord())
        if (VLDTopicNode *node = self.viewRecordTopicNode())
            theme->updateTextDictionaryFromTopicNode(node);

    // The copied element may bring these four sub-records along. They are taken off last, so the
    // returned theme describes the topic itself and carries no callout, children default, layout
    // or numbering style.
    theme->setCalloutStyle(nullptr);
    theme->setChildrenDefaultStyle(nullptr);
    theme->setChildrenLayoutStyle(nullptr);
    theme->setChildrenOutlineNumberingStyle(nullptr);
    return theme;
}

// Derives a text style from the first character of the node's rich text, with self's current topic
// text dictionary as the base, and stores the result on self. A missing node or topic leaves self
// untouched.
void VLDTopicNodeStyleThemeCapture::updateTextDictionaryFromTopicNode(VLDTopicNodeStyle &self, VLDTopicNode *node)
{
    if (!node || !node->topic())
        return;
    // A node without a map is allowed: the color set and font set are then passed as null.
    const auto map = node->derivedMap();
    const auto dictionary = VLDTheme::textStyleDictionaryFromFirstCharacter(
        node, node->topic()->richTextElement(), self.topicTextStyleDictionary(), map ? map->derivedColorSet() : nullptr,
        map ? map->derivedFontSet() : nullptr);
    // Without a result the dictionary already on self stays in place.
    if (dictionary)
        self.setTopicTextStyleDictionary(*dictionary);
}
