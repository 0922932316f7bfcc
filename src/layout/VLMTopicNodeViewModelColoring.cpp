// The topic colouring of a topic view model: its own fill and outline, or the
// colour a colouring ancestor (rainbow or colour list) gives its branch, and
// the colours behind its text.
#include "layout/VLMTopicNodeViewModel.h"

#include "layout/VLMFillBrush.h"
#include "layout/VLMLayoutDataProtocol.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFillStyle.h"

#include <cmath>

namespace {

// Transparent black as a themed colour. It fills topics that draw no inside and answers themed
// rainbow requests that have no parent view to take settings from.
VLThemedColor coloringClearColor()
{
    return VLThemedColor::themedColorForColor(VLCalibratedColor(0, 0, 0, 0));
}

// HSV to RGB with the hue in degrees.
QColor coloringHsvColor(double angle, double saturation, double value)
{
    // Zero saturation means grey, so the hue is irrelevant and the sector arithmetic is skipped.
    if (saturation == 0)
        return QColor::fromRgbF(float(value), float(value), float(value), 1.0f);
    // Scales the hue to sectors of 60 degrees, with the whole part choosing the case and the
    // fraction the place within it. With 210 degrees, saturation 1 and value 1, h is 3.5, so i is
    // 3, f is 0.5 and q is 0.5, giving red 0, green 0.5, blue 1. The hue must not be negative,
    // because fmod keeps the sign; getRainbowColorForAngle sees to that.
    const float h = std::fmod(float(angle), 360.0f) / 360.0f * 6.0f;
    const float i = std::floor(h);
    const double f = double(h - i);
    // p is the lowest component, q the one falling across the sector and t the one rising across
    // it. The cases only decide which of red, green and blue takes each part.
    const double p = value * (1 - saturation);
    const double q = value * (1 - saturation * f);
    const double t = value * (1 - saturation * (1 - f));
    double r, g, b;
    switch (int(i)) {
    case 0:
        r = value, g = t, b = p;
        break;
    case 1:
        r = q, g = value, b = p;
        break;
    case 2:
        r = p, g = value, b = t;
        break;
    case 3:
        r = p, g = q, b = value;
        break;
    case 4:
        r = t, g = p, b = value;
        break;
    default:
        r = value, g = p, b = q;
        break;
    }
    // A saturation or brightness outside 0 to 1 would push components out of range, so they are
    // clamped before the colour is built.
    const auto unit = [](double component) { return float(std::clamp(component, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(r), unit(g), unit(b), 1.0f);
}

// The centre in absolute coordinates. A missing layout counts as the origin, which can't be told
// from a real centre there, so takeColouringOffsetChange tests for both layouts before it calls
// this.
QPointF coloringCentre(const VLMLayoutDataProtocol *layoutData)
{
    return layoutData ? layoutData->absoluteLocation() + layoutData->center() : QPointF();
}

} // namespace

// The raw pointer carries no ownership. It is null when the view model has no topic or the topic
// has no map.
VLDMap *VLMTopicNodeViewModel::derivedMap() const
{
    return m_topicNode ? m_topicNode->derivedMap().get() : nullptr;
}

// Null without a map, so callers that read from the set itself have to test it first, as
// updateColors does for the hash.
std::shared_ptr<VLDColorSet> VLMTopicNodeViewModel::derivedColorSet() const
{
    const VLDMap *map = derivedMap();
    return map ? map->derivedColorSet() : nullptr;
}

// --- Invalidation ------------------------------------------------------------------------------------------

void VLMTopicNodeViewModel::invalidateColors()
{
    // Only marks the colours as stale. They are worked out again by updateColors when one of the
    // colour getters is next called.
    m_isColorInvalid = true;
    // A removed view model still marks itself but no longer reports to the map view model.
    if (m_mapViewModel && !m_removed)
        m_mapViewModel->topicNodeViewModelColorsInvalidated(this);
}

// Tells whether the topic has moved relative to its parent since the last call, which is what
// decides a rainbow hue. Moving both by (10, 10) leaves the offset equal and returns false. The
// round number makes the answer a one-time one: a second call in the same round returns false
// whatever the first one returned.
bool VLMTopicNodeViewModel::takeColouringOffsetChange(quint64 round)
{
    if (m_colouringRound == round)
        return false;
    m_colouringRound = round;
    VLMTopicNodeViewModel *parent = parentTopicNodeViewModel();
    // The map's central topic takes no hue from its place.
    if (!parent)
        return false;
    // Without both layouts there is no offset to compare, so the old one is dropped and a change
    // is reported. The first call in a later round that has both layouts reports a change again,
    // since m_hasColouringOffset is false.
    if (!m_latestLayoutData || !parent->m_latestLayoutData) {
        m_hasColouringOffset = false;
        return true;
    }
    const QPointF offset = coloringCentre(m_latestLayoutData.get()) - coloringCentre(parent->m_latestLayoutData.get());
    // The comparison is exact, with no tolerance, so the smallest shift counts as a change.
    const bool changed =
        !m_hasColouringOffset || offset.x() != m_colouringOffset.x() || offset.y() != m_colouringOffset.y();
    m_colouringOffset = offset;
    m_hasColouringOffset = true;
    return changed;
}

void VLMTopicNodeViewModel::invalidateColorsRecursively()
{
    invalidateColors();
    for (const ViewModelPtr &child : m_children)
        child->invalidateColorsRecursively();
}

void VLMTopicNodeViewModel::refreshColors()
{
    // The colours have to be stale before the render is invalidated, so that the next drawing
    // reads fresh ones. Without a layout only the colours are marked.
    invalidateColors();
    if (m_latestLayoutData)
        invalidateShapeRender();
}

void VLMTopicNodeViewModel::refreshColorsRecursively()
{
    // Without a layout here, the whole subtree is only marked stale and no render is invalidated,
    // even for descendants that have a layout.
    if (!m_latestLayoutData) {
        invalidateColorsRecursively();
        return;
    }
    refreshColors();
    // Walks a copy of the child list, so the loop stays valid if a refresh changes m_children.
    for (const ViewModelPtr &child : QList<ViewModelPtr>(m_children))
        child->refreshColorsRecursively();
}

// --- The colour fields ----------------------------------------------------------------------------------------

VLMTopicNodeViewModel::FillBrushPtr VLMTopicNodeViewModel::fillBrush()
{
    updateColors();
    return m_fillBrush;
}

// An invalid QColor means that the topic has no outline colour.
QColor VLMTopicNodeViewModel::outlineColor()
{
    updateColors();
    return m_outlineColor;
}

std::optional<VLThemedColor> VLMTopicNodeViewModel::themedOutlineColor()
{
    updateColors();
    // The effective colour the refresh just read.
    return m_previousEffectiveThemedOutlineColor;
}

// Invalid while the topic's text does not take its colour from the theme.
QColor VLMTopicNodeViewModel::automaticTextColor()
{
    updateColors();
    return m_automaticTextColor;
}

QString VLMTopicNodeViewModel::colorSetHash()
{
    updateColors();
    return m_colorSetHash;
}

// Works out the fill, the outline and then the text colour, and asks for a new render only where
// something differs. The stale flag is cleared at the end, so code called from here must not use
// fillBrush or the other refreshing getters on this same object, which would enter again without
// end. getFillLayers therefore calls getEffectiveFillColor directly.
void VLMTopicNodeViewModel::updateColors()
{
    if (!m_isColorInvalid || !m_topicNode)
        return;
    const auto view = m_topicNode->view();
    bool changed = false;

    FillBrushPtr brush;
    // Shape types 2 and 3 count as having no inside to fill, except on a boundary. A topic without
    // an inside gets a transparent brush, not a null one.
    const bool hasInside = m_topicNode->isBoundary() || (view && view->shapeType() != 2 && view->shapeType() != 3);
    if (m_topicNode->canHaveFill() && hasInside && view && view->drawsFill())
        brush = getEffectiveFillColor();
    else
        brush = VLMFillBrush::fillBrushWithThemedFillColor(coloringClearColor(), derivedColorSet());
    // The first test catches one brush being null and the other not; the second compares by
    // content. An equal brush leaves the old object in place and causes no new render.
    if (!m_fillBrush != !brush || (brush && !brush->isEqualToFillBrush(m_fillBrush.get()))) {
        m_fillBrush = brush;
        changed = true;
    }

    // Kept as the previous effective colour, which themedOutlineColor answers.
    getEffectiveThemedOutlineColor();
    const QColor outline = getEffectiveOutlineColor();
    // Invalid colours are handled apart from the comparison: a valid outline replaces a missing or
    // different one, and the branch below clears an outline that has gone.
    if (outline.isValid() && (!m_outlineColor.isValid() || m_outlineColor != outline)) {
        m_outlineColor = outline;
        changed = true;
    } else if (!outline.isValid() && m_outlineColor.isValid()) {
        m_outlineColor = QColor();
        changed = true;
    }

    if (m_topicNode->hasThemeColoredText()) {
        const QColor automatic = colorForAutomaticText();
        const auto colorSet = derivedColorSet();
        // An empty hash stands for having no colour set, and also for the state before the first
        // calculation.
        const QString hash = colorSet ? colorSet->colorSetHash() : QString();
        if (automatic != m_automaticTextColor || hash != m_colorSetHash) {
            // The colour set changed (not merely worked out the first time):
            // its colours may have changed in place, so the text is made
            // again; otherwise only if it stands on another background now.
            const bool setChanged = !m_colorSetHash.isEmpty() && hash != m_colorSetHash;
            m_automaticTextColor = automatic;
            // Shared with the colour set (a copy per topic would hold the
            // whole key, every base colour's hex string, for each topic).
            m_colorSetHash = hash;
            if (m_topicShapeModel) {
                if (setChanged)
                    m_topicShapeModel->refreshPart(1);
                else
                    m_topicShapeModel->refreshTextColors();
                m_topicShapeModel->invalidateRender();
            }
            // The return skips the end of the method, so the flag has to be cleared here as well.
            m_isColorInvalid = false;
            return;
        }
    } else {
        // Resetting to an invalid colour makes a later return to themed text differ from any valid
        // colour worked out then, so the text is refreshed even if the colour set is the same.
        m_automaticTextColor = QColor();
    }
    if (changed)
        invalidateShapeRender();
    m_isColorInvalid = false;
}

// --- Effective colours ------------------------------------------------------------------------------------------

bool VLMTopicNodeViewModel::hasCustomFillStyle() const
{
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    return view && view->hasCustomFillStyle();
}

bool VLMTopicNodeViewModel::hasCustomLineStyle() const
{
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    return view && view->hasCustomLineStyle();
}

// The topic's own fill, which is also the fallback wherever no ancestor supplies a colour. A topic
// that draws no fill gets a fully transparent brush, so callers need no separate case.
VLMTopicNodeViewModel::FillBrushPtr VLMTopicNodeViewModel::getCustomFillColor()
{
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    if (!view || !view->drawsFill())
        return VLMFillBrush::solidFillWithRed(0, 0, 0, 0);
    return VLMFillBrush::fillBrushWithTopicMapView(view.get(), derivedColorSet());
}

// Resolves the topic's own stroke colour against the map's colour set. No stroke colour gives an
// invalid QColor, which updateColors treats as no outline.
QColor VLMTopicNodeViewModel::getCustomOutlineColor()
{
    const auto themed = getCustomThemedOutlineColor();
    if (!themed)
        return QColor();
    const auto colorSet = derivedColorSet();
    return themed->colorWithColorSet(colorSet.get());
}

std::optional<VLThemedColor> VLMTopicNodeViewModel::getCustomThemedOutlineColor()
{
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    return view ? view->strokeColor() : std::nullopt;
}

// Finds the first ancestor that settles this topic's colouring, going upwards. Being returned does
// not mean that it supplies a colour, so callers look at its mode again. If the grandparent has
// mode 1 but the parent has a custom mode of 0, the parent is returned and the topic keeps its own
// colours: an explicit 0 shields a branch from the colouring above.
VLMTopicNodeViewModel *VLMTopicNodeViewModel::colouringAncestor(bool forFill)
{
    for (VLMTopicNodeViewModel *ancestor : parentHeirarchy()) {
        VLDTopicNode *node = ancestor->topicNode();
        const auto view = node ? node->view() : nullptr;
        // An ancestor without a view or of another topic type ends the search, so nothing above it
        // reaches this topic.
        if (!node || !view || !node->isDefaultTopicType())
            return ancestor;
        const bool custom = view->isCustomColoringModeSet();
        const int mode = view->childrenColoringMode();
        const bool inherits =
            forFill ? ancestor->m_isInheritingFillFromParent : ancestor->m_isInheritingOutlineFromParent;
        // An ancestor that already inherits is enough, as it holds the branch colour. If its flag
        // is not set yet and it has no mode of its own, the walk simply goes on to the ancestor
        // that has one.
        if ((inherits && !custom && mode == 0) || custom || mode != 0)
            return ancestor;
    }
    return nullptr;
}

// Finds the direct child of the ancestor on the path to this topic, or this topic itself if it is
// that child. For a path A, B, C, D with A as the ancestor, D gets B, so everything below B shares
// the hue or list colour of B. Null means the ancestor is not on the path. The walk depends on
// parentHeirarchy listing the nearest parent first.
VLMTopicNodeViewModel *VLMTopicNodeViewModel::branchViewModelBelow(VLMTopicNodeViewModel *ancestor)
{
    VLMTopicNodeViewModel *below = this;
    for (VLMTopicNodeViewModel *up : parentHeirarchy()) {
        if (up == ancestor)
            return below;
        below = up;
    }
    return nullptr;
}

VLMTopicNodeViewModel::FillBrushPtr VLMTopicNodeViewModel::internalGetEffectiveFillColor()
{
    // Cleared first, so that each return of an own colour leaves the flag false. Descendants read
    // it in colouringAncestor.
    m_isInheritingFillFromParent = false;
    // The root topic, a topic with a custom fill and one of a special type keep their own fill,
    // whatever colouring is set above them.
    if (!m_topicNode || !m_topicNode->parent() || hasCustomFillStyle() || !m_topicNode->isDefaultTopicType())
        return getCustomFillColor();
    VLMTopicNodeViewModel *ancestor = colouringAncestor(true);
    const auto ancestorView = ancestor && ancestor->topicNode() ? ancestor->topicNode()->view() : nullptr;
    if (!ancestorView)
        return getCustomFillColor();
    const bool custom = ancestorView->isCustomColoringModeSet();
    const int mode = ancestorView->childrenColoringMode();
    if (ancestor->m_isInheritingFillFromParent && !custom && mode == 0) {
        // The ancestor may itself be stale, so it is refreshed before its brush is read. The
        // refresh can climb further in the same way, and the brush is then shared, not built
        // again.
        ancestor->updateColors();
        if (ancestor->m_previousEffectiveFillColor) {
            m_isInheritingFillFromParent = true;
            return ancestor->m_previousEffectiveFillColor;
        }
        return getCustomFillColor();
    }
    // Mode 1 is the rainbow and mode 2 the colour list; other modes leave the topic its own fill.
    // The colour is asked of the branch view model, not of this one, so a deep topic does not get
    // a hue from its own position.
    if (mode == 1 || mode == 2) {
        VLMTopicNodeViewModel *branch = branchViewModelBelow(ancestor);
        if (!branch)
            return getCustomFillColor();
        VLThemedColor color;
        if (mode == 1)
            color = ancestorView->childrenRainbowAlternating() ? branch->getThemedAlternateRainbowColor()
                                                               : branch->getThemedRainbowColor();
        else
            color = branch->getThemedColorArrayColor();
        m_isInheritingFillFromParent = true;
        return VLMFillBrush::fillBrushWithThemedFillColor(color, derivedColorSet());
    }
    return getCustomFillColor();
}

// Stores the result as well as returning it, because descendants that inherit take this stored
// brush.
VLMTopicNodeViewModel::FillBrushPtr VLMTopicNodeViewModel::getEffectiveFillColor()
{
    m_previousEffectiveFillColor = internalGetEffectiveFillColor();
    return m_previousEffectiveFillColor;
}

// Makes the same choice as the fill, but by the custom line style and the outline flag. A topic
// with a custom fill can therefore still inherit its outline, and the other way round.
QColor VLMTopicNodeViewModel::internalGetEffectiveOutlineColor()
{
    m_isInheritingOutlineFromParent = false;
    if (!m_topicNode || !m_topicNode->parent() || hasCustomLineStyle() || !m_topicNode->isDefaultTopicType())
        return getCustomOutlineColor();
    VLMTopicNodeViewModel *ancestor = colouringAncestor(false);
    const auto ancestorView = ancestor && ancestor->topicNode() ? ancestor->topicNode()->view() : nullptr;
    if (!ancestorView)
        return getCustomOutlineColor();
    const bool custom = ancestorView->isCustomColoringModeSet();
    const int mode = ancestorView->childrenColoringMode();
    // The ancestor's flag is set by its own outline getters, whose results are stored in the
    // colour read here.
    if (ancestor->m_isInheritingOutlineFromParent && !custom && mode == 0) {
        m_isInheritingOutlineFromParent = true;
        return ancestor->m_previousEffectiveOutlineColor;
    }
    if (mode == 1 || mode == 2) {
        VLMTopicNodeViewModel *branch = branchViewModelBelow(ancestor);
        if (!branch)
            return getCustomOutlineColor();
        m_isInheritingOutlineFromParent = true;
        if (mode == 1)
            return ancestorView->childrenRainbowAlternating() ? branch->getAlternateRainbowColor()
                                                              : branch->getRainbowColor();
        return branch->getColorArrayColor();
    }
    return getCustomOutlineColor();
}

// The themed twin of internalGetEffectiveOutlineColor: it keeps the colour in themed form and does
// not resolve it against a colour set. Both write m_isInheritingOutlineFromParent, so their
// conditions must stay in step; otherwise the flag would depend on which of them ran last.
std::optional<VLThemedColor> VLMTopicNodeViewModel::internalGetEffectiveThemedOutlineColor()
{
    m_isInheritingOutlineFromParent = false;
    if (!m_topicNode || !m_topicNode->parent() || hasCustomLineStyle() || !m_topicNode->isDefaultTopicType())
        return getCustomThemedOutlineColor();
    VLMTopicNodeViewModel *ancestor = colouringAncestor(false);
    const auto ancestorView = ancestor && ancestor->topicNode() ? ancestor->topicNode()->view() : nullptr;
    if (!ancestorView)
        return getCustomThemedOutlineColor();
    const bool custom = ancestorView->isCustomColoringModeSet();
    const int mode = ancestorView->childrenColoringMode();
    if (ancestor->m_isInheritingOutlineFromParent && !custom && mode == 0) {
        m_isInheritingOutlineFromParent = true;
        return ancestor->m_previousEffectiveThemedOutlineColor;
    }
    if (mode == 1 || mode == 2) {
        VLMTopicNodeViewModel *branch = branchViewModelBelow(ancestor);
        if (!branch)
            return getCustomThemedOutlineColor();
        m_isInheritingOutlineFromParent = true;
        if (mode == 1)
            return ancestorView->childrenRainbowAlternating() ? branch->getThemedAlternateRainbowColor()
                                                              : branch->getThemedRainbowColor();
        return branch->getThemedColorArrayColor();
    }
    return getCustomThemedOutlineColor();
}

QColor VLMTopicNodeViewModel::getEffectiveOutlineColor()
{
    m_previousEffectiveOutlineColor = internalGetEffectiveOutlineColor();
    return m_previousEffectiveOutlineColor;
}

std::optional<VLThemedColor> VLMTopicNodeViewModel::getEffectiveThemedOutlineColor()
{
    m_previousEffectiveThemedOutlineColor = internalGetEffectiveThemedOutlineColor();
    return m_previousEffectiveThemedOutlineColor;
}

// --- Rainbow and colour list -------------------------------------------------------------------------------------

double VLMTopicNodeViewModel::getRainbowAngle()
{
    // The root topic has no direction from a parent and gets angle 0.
    if (!m_mapViewModel || !m_topicNode || !m_topicNode->parent())
        return 0;
    VLMTopicNodeViewModel *parent = parentTopicNodeViewModel();
    if (!parent)
        return 0;
    const QPointF own = coloringCentre(m_latestLayoutData.get());
    const QPointF theirs = coloringCentre(parent->m_latestLayoutData.get());
    // The vector runs from the topic to its parent. Because atan2 takes dx first and the result is
    // negated, a topic straight above its parent, with a smaller y, gets 0 degrees, one to the
    // right 90 and one to the left -90. For a topic at (100, 0) and a parent at (0, 0), dx is -100
    // and dy 0, so atan2 gives minus a quarter turn and the result is 90.
    const double dx = theirs.x() - own.x();
    const double dy = theirs.y() - own.y();
    const auto parentView = m_topicNode->parent()->view();
    const double rotation = parentView ? parentView->childrenRainbowAngle() : 0.0;
    // The parent's rotation is subtracted before the conversion to degrees, so it is in radians.
    // The result can be negative.
    return (-double(std::atan2(float(dx), float(dy))) - rotation) * 180.0 / 3.141592653589793;
}

QColor VLMTopicNodeViewModel::getRainbowColorForAngle(double angle)
{
    // Brings negative angles up to the range the HSV conversion needs: -90 becomes 270. Angles
    // above 360 are left to its fmod.
    while (angle < 0)
        angle += 360;
    const auto parent = m_topicNode ? m_topicNode->parent() : nullptr;
    if (!parent)
        return QColor(0, 0, 0, 0);
    const auto view = parent->view();
    if (!view)
        return QColor(0, 0, 0, 0);
    // Saturation and brightness come from the parent topic. The colouring code calls this on the
    // branch view model, whose parent is the colouring ancestor, so the settings are those of the
    // topic that owns the rainbow.
    return coloringHsvColor(angle, view->childrenRainbowSaturation(), view->childrenRainbowBrightness());
}

VLThemedColor VLMTopicNodeViewModel::getThemedRainbowColorForAngle(double angle)
{
    const auto parent = m_topicNode ? m_topicNode->parent() : nullptr;
    if (!parent || !parent->view())
        return coloringClearColor();
    // Built from the plain colour, so the themed and the plain rainbow agree.
    const QColor color = getRainbowColorForAngle(angle);
    return VLThemedColor::themedColorForColor(
        VLCalibratedColor(color.redF(), color.greenF(), color.blueF(), color.alphaF()));
}

// The place in the parent's ordered children, found by comparing topic identity. It is -1 without
// a parent or when the topic is not in the list, and callers have to allow for that.
int VLMTopicNodeViewModel::indexAmongSiblings() const
{
    const auto parent = m_topicNode ? m_topicNode->parent() : nullptr;
    if (!parent)
        return -1;
    const auto siblings = parent->orderedChildrenTopics();
    for (qsizetype i = 0; i < siblings.size(); ++i) {
        if (siblings.at(i).get() == m_topicNode.get())
            return int(i);
    }
    return -1;
}

QColor VLMTopicNodeViewModel::getAlternateRainbowColor()
{
    const double angle = getRainbowAngle();
    // Every second sibling takes the opposite hue: at index 1 an angle of 90 becomes 270. An index
    // of -1 leaves the angle alone, because -1 % 2 is -1 in C++ and not 1.
    return getRainbowColorForAngle(indexAmongSiblings() % 2 == 1 ? angle + 180 : angle);
}

VLThemedColor VLMTopicNodeViewModel::getThemedAlternateRainbowColor()
{
    const double angle = getRainbowAngle();
    return getThemedRainbowColorForAngle(indexAmongSiblings() % 2 == 1 ? angle + 180 : angle);
}

QColor VLMTopicNodeViewModel::getColorArrayColor()
{
    const VLThemedColor themed = getThemedColorArrayColor();
    // A fixed colour does not depend on the theme, so it is used without looking up a colour set.
    if (themed.isFixed())
        return themed.baseColor();
    const auto colorSet = derivedColorSet();
    return themed.colorWithColorSet(colorSet.get());
}

VLThemedColor VLMTopicNodeViewModel::getThemedColorArrayColor()
{
    const auto white = VLThemedColor::themedColorForColor(VLCalibratedColor(1, 1, 1, 1));
    const auto parent = m_topicNode ? m_topicNode->parent() : nullptr;
    const auto view = parent ? parent->view() : nullptr;
    const QVariantList colors = view ? view->childrenColorsetArray() : QVariantList();
    // Has to come before the modulo below, which would divide by zero on an empty list.
    if (colors.isEmpty())
        return white;
    // The list repeats when there are more siblings than colours: with three colours, the fifth
    // child has index 4 and takes entry 1. A topic not found among its siblings takes the first
    // entry.
    const int index = std::max(0, indexAmongSiblings());
    const QVariant entry = colors.at(index % colors.size());
    // Entries may be themed colours or plain QColors. An entry of another type, or a QColor that
    // yields no themed colour, falls through to white.
    if (entry.metaType() == QMetaType::fromType<VLThemedColor>())
        return entry.value<VLThemedColor>();
    if (entry.metaType() == QMetaType::fromType<QColor>()) {
        if (const auto themed = VLThemedColor::themedColorForColor(entry.value<QColor>()))
            return *themed;
    }
    return white;
}

// --- Fill layers -------------------------------------------------------------------------------------------------

QList<VLMTopicNodeViewModel::FillLayerPtr> VLMTopicNodeViewModel::getFillLayersForModel(VLMTopicNodeViewModel *model,
                                                                                        VLDMap *map,
                                                                                        const FillBrushPtr &brush,
                                                                                        VLDFillStyle *fillStyle)
{
    QList<FillLayerPtr> layers;
    const auto view = model && model->topicNode() ? model->topicNode()->view() : nullptr;
    double opacity = 1;
    // A null opacity means that none is set and leaves the fill fully opaque.
    if (view && !view->opacity().isNull())
        opacity = view->opacity().toDouble();
    if (fillStyle && fillStyle->textureImage()) {
        const QColor average = fillStyle->averageTextureNSColor();
        // The view's texture opacity goes before the map's, and 1 applies without either. It is
        // multiplied by the topic's opacity, so 0.5 and 0.8 give a layer of 0.4.
        const double textureOpacity = view ? view->textureImageOpacity() : (map ? map->textureImageOpacity() : 1.0);
        layers.append(
            VLMFillLayer::initWithColor(average, fillStyle->textureImageCoverage(), textureOpacity * opacity));
    }
    const QColor average = brush ? brush->averageNSColor() : QColor();
    // A fill that cannot be seen adds no layer, so the transparent brush of an unfilled topic does
    // not count towards the text's background.
    if (opacity > 0 && average.isValid() && average.alphaF() > 0)
        layers.append(VLMFillLayer::initWithColor(average, 1, opacity));
    return layers;
}

// Collects what lies behind the text, nearest first: the topic's own fill, then the layers of the
// enclosing boundary, then the map background. Both the automatic text colour and backgroundColor
// are worked out from this list.
QList<VLMTopicNodeViewModel::FillLayerPtr> VLMTopicNodeViewModel::getFillLayers()
{
    QList<FillLayerPtr> layers;
    if (!m_topicNode)
        return layers;
    const auto view = m_topicNode->view();
    if (view && view->drawsFill()) {
        const int shapeType = view->shapeType();
        // The own fill record as it stands: one not made yet holds no
        // texture, and reading makes none.
        const auto ownFill =
            std::static_pointer_cast<VLDFillStyle>(view->existingSubStyleForKey(QStringLiteral("fillStyle")));
        // The same inside test as in updateColors, so a shape without an inside lets the layers
        // behind it count.
        if (m_topicNode->isBoundary() || (shapeType != 2 && shapeType != 3))
            layers += getFillLayersForModel(this, nullptr, getEffectiveFillColor(), ownFill.get());
    }
    if (m_mapViewModel) {
        if (const auto boundary = m_topicNode->enclosingBoundary()) {
            VLMTopicNodeViewModel *boundaryViewModel = m_mapViewModel->topicNodeViewModelForTopicNode(boundary.get());
            // The boundary adds its own layers by recursion, which takes in a boundary around it
            // too. Comparing with this stops a topic that is its own enclosing boundary from
            // recursing without end.
            if (boundaryViewModel && boundaryViewModel != this)
                layers += boundaryViewModel->getFillLayers();
        }
        if (derivedMap())
            layers += m_mapViewModel->getMapBackgroundLayers();
    }
    return layers;
}

QColor VLMTopicNodeViewModel::colorForAutomaticText()
{
    // Without a map there is no background to judge, so the text is black.
    if (!m_mapViewModel || !derivedMap())
        return QColor(Qt::black);
    return m_mapViewModel->automaticColorForFillLayers(getFillLayers());
}

// Worked out anew on each call and not kept by updateColors. Without a map it answers the fixed
// background colour.
QColor VLMTopicNodeViewModel::backgroundColor()
{
    if (!m_mapViewModel || !derivedMap())
        return m_fixedBackgroundColor;
    return m_mapViewModel->averageNSColorForFillLayers(getFillLayers());
}
