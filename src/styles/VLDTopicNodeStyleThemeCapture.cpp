// Capturing what a topic shows as a self-contained theme style.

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

std::shared_ptr<VLDTopicNodeStyle> VLDTopicNodeStyle::createThemeStyle()
{
    const ElementPtr own = styleElement();
    const ElementPtr copy = own ? own->copy() : VLXMLElement::initWithName(QStringLiteral("topic-node-style"));
    const auto theme = initWithElement(copy, persistentDocument(), true);

    // The resolved text style with the record's own entries on top.
    QVariantMap text = topicTextStyleDictionary().value_or(QVariantMap());
    if (const auto &local = theme->textStyleDictionary())
        for (auto it = local->cbegin(); it != local->cend(); ++it)
            text.insert(it.key(), it.value());
    theme->setTextStyleDictionary(text);

    // What the topic shows, as explicit values; a sub-record the copy lacks
    // receives nothing.
    if (const auto shape = theme->shapeStyle()) {
        shape->setShapeType(stringFromShapeType(shapeType()));
        shape->setShapeCornerAmount(shapeCornerAmount());
        shape->setCornerStyles(cornerStyles());
        shape->setCloudSeedIndex(cloudSeedIndex());
        shape->setBoundaryCornerAmount(boundaryCornerAmount());
        shape->setBoundaryMargin(boundaryMargin());
        shape->setBoundaryShapeType(stringFromBoundaryShapeType(boundaryShapeType()));
        shape->setBoundaryCloudSeedIndex(boundaryCloudSeedIndex());
        shape->setChildrenInheritValues(QVariant());
    }
    if (const auto coloring = theme->childrenColoringModeStyle()) {
        coloring->setChildrenColoringMode(stringFromChildrenColoringMode(childrenColoringMode()));
        coloring->setChildrenRainbowAngle(childrenRainbowAngle());
        coloring->setChildrenRainbowSaturation(childrenRainbowSaturation());
        coloring->setChildrenRainbowBrightness(childrenRainbowBrightness());
        const QVariantList colors = childrenColorsetArray();
        if (!colors.isEmpty())
            coloring->setChildrenColorsetArray(colors);
        coloring->setIsCustomColoringModeSet(QVariant());
    }
    if (const auto connection = theme->childrenConnectionStyle())
        connection->setConnectionType(stringFromChildrenConnectionType(childrenConnectionType()));
    if (const auto effect = theme->effectStyle()) {
        effect->setDrawsShadow(drawsShadow());
        effect->setShadowRadius(shadowRadius());
        effect->setShadowXOffset(shadowXOffset());
        effect->setShadowYOffset(shadowYOffset());
        effect->setShadowColor(shadowColor());
        effect->setDrawsReflection(drawsReflection());
        effect->setReflectionHeight(reflectionHeight());
        effect->setReflectionOffset(reflectionOffset());
        effect->setReflectionOpacity(reflectionOpacity());
    }
    if (const auto fill = theme->fillStyle()) {
        fill->setFillMode(stringFromFillMode(fillMode()));
        fill->setStartGradientFillColor(startGradientFillColor());
        fill->setEndGradientFillColor(endGradientFillColor());
        fill->setBasicGradientAngle(basicGradientAngle());
        fill->setAdvancedGradientColors(advancedGradientColors());
        fill->setAdvancedGradientMode(stringFromAdvancedGradientMode(advancedGradientMode()));
        fill->setAdvancedGradientAngle(advancedGradientAngle());
        fill->setAdvancedGradientRadialXOffset(advancedGradientRadialXOffset());
        fill->setAdvancedGradientRadialYOffset(advancedGradientRadialYOffset());
        fill->setSolidFillColor(solidFillColor());
        fill->setDrawsFill(drawsFill());
        fill->setTextureImage(textureImage());
        fill->setTextureImageScale(textureImageScale());
        fill->setTextureImageOpacity(textureImageOpacity());
        fill->setDrawsGlassyEffect(drawsGlassyEffect());
        fill->setChildrenInheritValues(QVariant());
    }
    if (const auto line = theme->lineStyle()) {
        line->setStrokeColor(strokeColor());
        if (const int dash = lineDash())
            line->setLineDash(dash);
        line->setStrokeWidth(strokeWidth());
        line->setDrawsStroke(drawsStroke());
        line->setLineCap(stringFromLineCap(lineCap()));
        line->setLineJoin(stringFromLineJoin(lineJoin()));
        // Terminators belong to link lines themselves, never to a theme.
        line->setChildrenInheritValues(QVariant());
        line->setLineStartTerminator(QVariant());
        line->setLineStartTerminatorScale(QVariant());
        line->setLineEndTerminator(QVariant());
        line->setLineEndTerminatorScale(QVariant());
    }

    if (isViewRecord())
        if (VLDTopicNode *node = viewRecordTopicNode())
            theme->updateTextDictionaryFromTopicNode(node);

    theme->setCalloutStyle(nullptr);
    theme->setChildrenDefaultStyle(nullptr);
    theme->setChildrenLayoutStyle(nullptr);
    theme->setChildrenOutlineNumberingStyle(nullptr);
    return theme;
}

void VLDTopicNodeStyle::updateTextDictionaryFromTopicNode(VLDTopicNode *node)
{
    if (!node || !node->topic())
        return;
    const auto map = node->derivedMap();
    const auto dictionary = VLDTheme::textStyleDictionaryFromFirstCharacter(
        node, node->topic()->richTextElement(), topicTextStyleDictionary(),
        map ? map->derivedColorSet() : nullptr, map ? map->derivedFontSet() : nullptr);
    if (dictionary)
        setTopicTextStyleDictionary(*dictionary);
}
