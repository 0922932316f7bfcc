// Placing the parts of a topic, and distributing the user's resizing over the
// view record's size values.
#include "shapes/VLMTopicShapeModelBase.h"

#include "foundation/VLMAxisLayoutSettings.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLVActionItemPanelModel.h"
#include "shapes/VLVGenericActionItem.h"
#include "shapes/VLVImageModel.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVPartsPanelModel.h"
#include "shapes/VLVPluginIndicatorsPanelModel.h"
#include "shapes/VLVPluginPartModel.h"
#include "shapes/VLVRichTextModel.h"

// Lays out a topic's parts and turns the user's resizing into new values on the view record.
// Arranging sizes the images, brings the main row to one height, then places the row, the images
// above and below it, and the panels. The resizing methods place nothing themselves: they work out
// preferred text and image dimensions from the parts' present sizes and write them to the view by
// key. A last method carries plugin panels and action items over from another shape model before
// arranging this one. All of them look parts up in m_partsDictionary by type, where a part may be
// absent.
VL_LOGGER(VLMTopicShapeModelBaseArrangement)

namespace {

// A view value counts as set when present and not zero.
bool arrangementViewValueSet(const QVariant &value)
{
    return value.isValid() && !value.isNull() && value.toFloat() != 0.0f;
}

VLVImageModel *arrangementImage(const VLVPartsTable &parts, int type)
{
    return dynamic_cast<VLVImageModel *>(parts.value(type).get());
}

} // namespace

// Gives an image the text's size only when the view fixes the text dimension that matters to that
// side: the width for top and bottom images, the height for left and right ones. Without that
// setting, or without text or a view, the result is an empty size.
QSizeF VLMTopicShapeModelBase::getTextSizeForImage(int partType)
{
    VLVRichTextModel *text = textPart();
    VLDTopicNode *node = topicNode();
    const auto view = node ? node->view() : nullptr;
    if (!text || !view)
        return QSizeF(0, 0);
    if (partType == VLVPartType::ImageTop || partType == VLVPartType::ImageBottom)
        return arrangementViewValueSet(view->preferredTextWidth()) ? text->size() : QSizeF(0, 0);
    if (partType == VLVPartType::ImageLeft || partType == VLVPartType::ImageRight)
        return arrangementViewValueSet(view->preferredTextHeight()) ? text->size() : QSizeF(0, 0);
    return QSizeF(0, 0);
}

// Must run before the images calculate their sizes, which is why arrangeParts calls it first. It
// closes with cancelChangeEvent, not with resumeChangeEvent as the resize methods do.
void VLMTopicShapeModelBase::setTextInfoForImages()
{
    if (!textPart())
        return;
    suspendChangeEvent();
    for (const int type :
         {VLVPartType::ImageLeft, VLVPartType::ImageRight, VLVPartType::ImageTop, VLVPartType::ImageBottom}) {
        if (VLVImageModel *image = arrangementImage(m_partsDictionary, type))
            image->setContentSize(getTextSizeForImage(type));
    }
    cancelChangeEvent();
}

// The text and the side images share one row, so the row can be no lower than the largest of their
// minimums: text 18, left image 40 and right image 30 give 40. changeHeightOfPositivePart uses
// this to refuse a change. The result is 0 when none of the three exists.
double VLMTopicShapeModelBase::getTextRowMinHeight()
{
    double result = 0;
    if (VLVRichTextModel *text = textPart())
        result = qMax(result, text->textMinHeight());
    for (const int type : {VLVPartType::ImageLeft, VLVPartType::ImageRight}) {
        if (VLVImageModel *image = arrangementImage(m_partsDictionary, type))
            result = qMax(result, image->getMinHeight());
    }
    return result;
}

// Works in a fixed order: sizes first, then the main row from left to right, then the images above
// and below, then the panels. Later steps use totals from earlier ones, such as the row height and
// the column width, so steps cannot be swapped freely.
void VLMTopicShapeModelBase::arrangeParts()
{
    setTextInfoForImages();
    suspendChangeEvent();
    VLVImageModel *top = arrangementImage(m_partsDictionary, VLVPartType::ImageTop);
    VLVImageModel *bottom = arrangementImage(m_partsDictionary, VLVPartType::ImageBottom);
    // These two sizes are needed before the row is handled, since the top image's height shifts
    // the row down and both widths can widen the text column.
    if (top)
        top->calculateSize();
    if (bottom)
        bottom->calculateSize();
    const double topH = top ? top->size().height() : 0;
    const double bottomH = bottom ? bottom->size().height() : 0;

    const QList<int> &row = VLVPartsArrays::partsInMainContentRow();
    double rowH = 0;
    // The first pass finds the tallest part. Heights can be evened out only after that, hence the
    // second loop over the same row.
    for (const int type : row) {
        const PartPtr part = m_partsDictionary.value(type);
        if (!part)
            continue;
        if (auto *image = dynamic_cast<VLVImageModel *>(part.get()))
            image->calculateSize();
        rowH = qMax(rowH, part->size().height());
    }
    for (const int type : row) {
        const PartPtr part = m_partsDictionary.value(type);
        // Brings images and text to the row height; other parts, such as the number or the icon
        // placeholders, keep their own height and are centred or bottom aligned further down.
        if (auto *image = dynamic_cast<VLVImageModel *>(part.get()))
            image->correctHeight(rowH);
        else if (auto *text = dynamic_cast<VLVRichTextModel *>(part.get()))
            text->forceSetHeight(rowH);
    }
    VLDTopicNode *node = topicNode();
    const auto view = node ? node->view() : nullptr;
    // The column is the space shared by the outline number and the text. Wide images above or
    // below may widen it, but not when the user has set a text width; it then starts at 0 and the
    // text decides.
    double columnW = 0;
    if (!view || !arrangementViewValueSet(view->preferredTextWidth()))
        columnW = qMax(top ? top->size().width() : 0.0, bottom ? bottom->size().width() : 0.0);
    cancelChangeEvent();

    const QList<int> &aligned = VLVPartsArrays::partsAffectedByAlignmentInMainContent();
    double x = m_margin.left();
    double textLeft = 0;
    for (const int type : row) {
        // Recorded before the null check, so a topic without an outline number still gets the left
        // edge of its text column. The top and bottom images are centred from this position.
        if (type == VLVPartType::OutlineNumber)
            textLeft = x;
        const PartPtr part = m_partsDictionary.value(type);
        if (!part)
            continue;
        const QSizeF size = part->size();
        // Centres the part in the row: with a row height of 40, a part 24 high starts 8 below the
        // row's top. Bottom alignment uses the whole difference, 16, for the types in the aligned
        // list.
        double y = m_margin.top() + topH + (rowH - size.height()) * 0.5;
        if (m_isContentAlignedToBottom && aligned.contains(type))
            y = m_margin.top() + topH + (rowH - size.height());
        part->setLocation(QPointF(x, y));
        if (type == VLVPartType::Text) {
            const PartPtr number = m_partsDictionary.value(VLVPartType::OutlineNumber);
            const double onW = number ? number->size().width() : 0;
            // Compares number plus text with the column. With number 20, text 60 and column 120, x
            // advances by 100, so later parts start after the column and not right after the text.
            // With text 130 the sum 150 wins and becomes the new column width.
            if (size.width() + onW >= columnW) {
                x += size.width();
                columnW = onW + size.width();
            } else {
                x += columnW - onW;
            }
        } else {
            x += size.width();
        }
    }
    // The right edge of the row, with the left margin counted and the right margin not. The action
    // items are aligned to it.
    const double rowRight = x;
    if (top) {
        // The width is corrected first because the centring reads the resulting size. With
        // textLeft 30, column 150 and an image 100 wide, x is 30 + 25 = 55.
        top->correctWidth(columnW);
        top->setLocation(QPointF(textLeft + (columnW - top->size().width()) * 0.5, m_margin.top()));
    }
    if (bottom) {
        bottom->correctWidth(columnW);
        bottom->setLocation(QPointF(textLeft + (columnW - bottom->size().width()) * 0.5, m_margin.top() + topH + rowH));
    }
    // Comes after correctHeight and correctWidth, so the images derive their details from final
    // part sizes.
    for (const int type :
         {VLVPartType::ImageTop, VLVPartType::ImageBottom, VLVPartType::ImageLeft, VLVPartType::ImageRight}) {
        if (VLVImageModel *image = arrangementImage(m_partsDictionary, type))
            image->calculateActualImageInfo();
    }
    const QRectF main = getMainRect();
    // The negative y puts the panel directly over the topic's top edge at 0: a panel 30 high
    // starts at -30.
    if (const PartPtr above = m_partsDictionary.value(VLVPartType::PluginPanelAbove))
        above->setLocation(QPointF(0, -above->size().height()));
    double y = m_margin.top() + topH + rowH + bottomH;
    // The selected panel is centred on the main rectangle and pushes the task information, action
    // items and lower plugin panel down by its height.
    if (const PartPtr selected = m_partsDictionary.value(VLVPartType::SelectedPluginPanel)) {
        selected->setLocation(QPointF(main.width() * 0.5 - selected->size().width() * 0.5, y));
        y += selected->size().height();
    }
    const PartPtr task = m_partsDictionary.value(VLVPartType::TaskInformation);
    const PartPtr below = m_partsDictionary.value(VLVPartType::PluginPanelBelow);
    const PartPtr items = m_partsDictionary.value(VLVPartType::ActionItems);
    // The lower plugin panel is stacked under the task information, or takes its place when there
    // is none.
    const double belowY = y + (task ? task->size().height() : 0);
    // Action items sit on the right of the same band as the task information and the lower plugin
    // panel, so their widths have to be checked against each other.
    if (items && (task || below)) {
        double leftW = 0;
        if (task && !below)
            leftW = task->size().width();
        else if (below && !task)
            leftW = below->size().width();
        else
            leftW = task->size().height() >= items->size().height() ? task->size().width()
                                                                    : qMax(task->size().width(), below->size().width());
        if (leftW + items->size().width() > rowRight) {
            // Spreads the missing width over both sides. With leftW 120, items 60 and rowRight
            // 150, extra is 30: the left panels start at -15 and the items at 105, exactly where
            // the left side ends.
            const double extra = leftW + items->size().width() - rowRight;
            items->setLocation(QPointF(rowRight + extra * 0.5 - items->size().width(), y));
            if (task)
                task->setLocation(QPointF(-extra * 0.5, y));
            if (below)
                below->setLocation(QPointF(-extra * 0.5, belowY));
        } else {
            items->setLocation(QPointF(rowRight - items->size().width(), y));
            if (task)
                task->setLocation(QPointF(0, y));
            if (below)
                below->setLocation(QPointF(0, belowY));
        }
    } else {
        if (items)
            items->setLocation(QPointF(rowRight - items->size().width(), y));
        if (task)
            task->setLocation(QPointF(0, y));
        if (below)
            below->setLocation(QPointF(0, belowY));
    }
}

// Places the expander just outside the connection point for the layout orientation. Does nothing
// without an expander or a view.
void VLMTopicShapeModelBase::setExpanderPosition()
{
    const PartPtr expander = m_partsDictionary.value(VLVPartType::Expander);
    VLDTopicNode *node = topicNode();
    const auto view = node ? node->view() : nullptr;
    if (!expander || !view)
        return;
    const auto settings = view->axisLayoutSettings();
    // Missing settings yield -1, which reaches the default branch and puts the expander's corner
    // on the point itself.
    const int o = settings ? settings->orientation() : -1;
    const QPointF p = connectionPointForConnectionAtLocation(getConnectionIDFromLayoutOrientation(o));
    const double w = expander->size().width();
    const double h = expander->size().height();
    // The expander touches the point with one edge and is centred on the other axis. For a point
    // at (100, 20) and a 10 by 10 expander, case 0 gives (100, 15) and case 1 gives (90, 15);
    // cases 2 and 3 put it above and below the point.
    switch (o) {
    case 0:
        expander->setLocation(QPointF(p.x(), p.y() - h * 0.5));
        break;
    case 1:
        expander->setLocation(QPointF(p.x() - w, p.y() - h * 0.5));
        break;
    case 2:
        expander->setLocation(QPointF(p.x() - w * 0.5, p.y() - h));
        break;
    case 3:
        expander->setLocation(QPointF(p.x() - w * 0.5, p.y()));
        break;
    default:
        expander->setLocation(p);
        break;
    }
}

// --- Resizing ---------------------------------------------------------------------------------------

double VLMTopicShapeModelBase::imagePadding(int partType) const
{
    const VLVImageModel *image = arrangementImage(m_partsDictionary, partType);
    return image ? image->getPadding() : 0.0;
}

// The single route by which the width and height methods store a result. Without a node or a view
// the value is silently dropped.
void VLMTopicShapeModelBase::setViewNumber(const QString &key, double value)
{
    VLDTopicNode *node = topicNode();
    if (const auto view = node ? node->view() : nullptr)
        view->setValueForKey(QVariant(value), key);
}

// Handles the two dimensions separately and skips one that did not change, so a purely horizontal
// drag writes no heights. Both sets of writes fall inside one suspended stretch.
void VLMTopicShapeModelBase::setNewSizeForMainRect(QSizeF newSize, QSizeF oldSize)
{
    suspendChangeEvent();
    bool ran = false;
    if (newSize.width() != oldSize.width()) {
        setNewWidthForMainRect(newSize.width(), oldSize.width());
        ran = true;
    }
    if (newSize.height() != oldSize.height()) {
        setNewHeightForMainRect(newSize.height(), oldSize.height());
        ran = true;
    }
    // Marks the stretch as changed whenever a dimension was processed, whether or not a value was
    // written. The inner scope releases m_lock before resumeChangeEvent runs.
    if (ran) {
        std::lock_guard guard(m_lock);
        m_isChangedDuringSuspend = true;
    }
    resumeChangeEvent();
}

// Decides which of the text, left image and right image take up the change, then multiplies their
// present widths by one factor. Parts left out count as fixed width.
void VLMTopicShapeModelBase::setNewWidthForMainRect(double nw, double ow)
{
    VLVRichTextModel *text = textPart();
    VLVImageModel *left = arrangementImage(m_partsDictionary, VLVPartType::ImageLeft);
    VLVImageModel *right = arrangementImage(m_partsDictionary, VLVPartType::ImageRight);
    const double mt = text ? text->contentMargin().left() + text->contentMargin().right() : 0;
    const double textW = text ? text->size().width() - mt : 0;
    // The text's content width scaled in proportion to the rectangle, margins excluded: with
    // margins 10, text 100 and a change from 210 to 110, it is 100 * 100 / 200 = 50. A zero text
    // width or divisor falls back to the new width less margins.
    const double scaled = textW == 0 || ow - mt == 0 ? nw - mt : textW * (nw - mt) / (ow - mt);
    const bool shrinking = ow > nw;
    const bool wraps = shrinking && text ? text->unwrappedTextWidth() > scaled : (text && text->isTextWrapping());
    const bool hasTB =
        m_partsDictionary.contains(VLVPartType::ImageTop) || m_partsDictionary.contains(VLVPartType::ImageBottom);
    const double padL = imagePadding(VLVPartType::ImageLeft);
    const double padR = imagePadding(VLVPartType::ImageRight);
    // Growing is open to an existing side image; shrinking only while its width without padding is
    // above the minimum.
    const bool leftOK = left && (!shrinking || left->size().width() - padL > left->getMinWidth());
    const bool rightOK = right && (!shrinking || right->size().width() - padR > right->getMinWidth());
    // Text takes part when images lie above or below, when neither side image can change, or when
    // wrapping text grows and can use the room. Shrinking also requires that more than 10 would
    // remain.
    const bool textIn =
        text && (scaled > 10 || !shrinking) && (hasTB || (!leftOK && !rightOK) || (!shrinking && wraps));
    // Without top or bottom images, text that takes part does so alone and the side images keep
    // their widths.
    const bool leftIn = textIn && !hasTB ? false : leftOK;
    const bool rightIn = textIn && !hasTB ? false : rightOK;
    double flexible = 0;
    if (textIn)
        flexible += textW;
    if (leftIn)
        flexible += left->size().width() - padL;
    if (rightIn)
        flexible += right->size().width() - padR;
    const bool emptyText = text && text->providesTextStorage() && text->textLength() == 0;
    // Nothing can be scaled from zero. Empty text that takes part still receives a width, so an
    // empty topic can be resized; otherwise the change is ignored.
    if (flexible == 0) {
        if (!emptyText || !textIn)
            return;
        setViewNumber(QStringLiteral("preferredTextWidth"), qMax(10.0, scaled));
        return;
    }
    // Fixed widths are taken off before scaling. With content 200 wide, of which 150 is flexible,
    // a new width of 260 gives (260 - 50) / 150 = 1.4, so text 150 wide becomes 210.
    const double k = (nw - (mainContentRect().width() - flexible)) / flexible;
    // Each share is held at its minimum separately, and a held share is not passed on to the other
    // parts, so the outcome can be wider than asked.
    if (leftIn)
        setViewNumber(QStringLiteral("imageLeftWidth"), qMax(left->getMinWidth(), (left->size().width() - padL) * k));
    if (textIn)
        setViewNumber(QStringLiteral("preferredTextWidth"), emptyText ? qMax(10.0, scaled) : qMax(10.0, textW * k));
    if (rightIn)
        setViewNumber(QStringLiteral("imageRightWidth"),
                      qMax(right->getMinWidth(), (right->size().width() - padR) * k));
}

// Scales heights with one factor, as the width method does, but the row counts as one unit: its
// height is stored through the text, and nothing is written for the side images.
void VLMTopicShapeModelBase::setNewHeightForMainRect(double nh, double oh)
{
    VLVRichTextModel *text = textPart();
    VLVImageModel *top = arrangementImage(m_partsDictionary, VLVPartType::ImageTop);
    VLVImageModel *bottom = arrangementImage(m_partsDictionary, VLVPartType::ImageBottom);
    // With images only above or below, the row keeps its height and those images absorb the
    // change. With a side image, or with no top or bottom image, the row scales too.
    const bool rowScales = (!top && !bottom) || m_partsDictionary.contains(VLVPartType::ImageLeft)
                           || m_partsDictionary.contains(VLVPartType::ImageRight);
    const double mtb = text ? text->contentMargin().top() + text->contentMargin().bottom() : 0;
    const double fixed = rowScales ? mtb : (text ? text->size().height() : 0);
    const double padT = top ? imagePadding(VLVPartType::ImageTop) : 0;
    const double padB = bottom ? imagePadding(VLVPartType::ImageBottom) : 0;
    const double mainH = mainContentRect().height();
    const double flexible = mainH - fixed - padT - padB;
    if (flexible == 0)
        return;
    // For content 120 high with text 30 and a top image of 90 including padding 10, flexible is
    // 80. A new height of 160 gives (160 - 40) / 80 = 1.5, so the image becomes 120 and the total
    // is 120 + 10 + 30 = 160.
    const double k = (nh - (mainH - flexible)) / flexible;
    if (top)
        setViewNumber(QStringLiteral("imageTopHeight"), qMax(top->getMinHeight(), (top->size().height() - padT) * k));
    if (text && rowScales) {
        const bool emptyText = text->providesTextStorage() && text->textLength() == 0;
        VLDTopicNode *node = topicNode();
        const auto view = node ? node->view() : nullptr;
        const QVariant preferred = view ? view->preferredTextHeight() : QVariant();
        double value;
        // Empty text has no height of its own worth scaling. A stored height is shifted by the
        // drag instead, so 40 with a change from 60 to 75 becomes 55; without one, the new height
        // less margins is taken.
        if (!emptyText)
            value = (text->size().height() - mtb) * k;
        else if (preferred.isValid() && !preferred.isNull() && preferred.toInt() != 0)
            value = preferred.toDouble() + nh - oh;
        else
            value = nh - mtb;
        setViewNumber(QStringLiteral("preferredTextHeight"), value);
    }
    if (bottom)
        setViewNumber(QStringLiteral("imageBottomHeight"),
                      qMax(bottom->getMinHeight(), (bottom->size().height() - padB) * k));
}

namespace {

// The name among the four for an image part's side; none for another part type.
QString imageSideKey(int type, const char *left, const char *right, const char *top, const char *bottom)
{
    switch (type) {
    case VLVPartType::ImageLeft:
        return QLatin1String(left);
    case VLVPartType::ImageRight:
        return QLatin1String(right);
    case VLVPartType::ImageTop:
        return QLatin1String(top);
    case VLVPartType::ImageBottom:
        return QLatin1String(bottom);
    default:
        return QString();
    }
}

// Side images are stored by width and top and bottom images by height, so one number per image
// describes its size.
QString arrangementImageDimensionKey(int type)
{
    return imageSideKey(type, "imageLeftWidth", "imageRightWidth", "imageTopHeight", "imageBottomHeight");
}

QString arrangementPaddingKey(int type)
{
    return imageSideKey(type, "paddingLeft", "paddingRight", "paddingTop", "paddingBottom");
}

} // namespace

// Moves the border between two neighbours: the positive part gains delta and the negative part
// loses it. With delta 15, widths 100 and 80 become 115 and 65; a negative delta moves the border
// the other way.
void VLMTopicShapeModelBase::changeWidthOfPositivePart(int positivePart, int negativePart, double delta)
{
    suspendChangeEvent();
    const PartPtr p = m_partsDictionary.value(positivePart);
    const PartPtr n = m_partsDictionary.value(negativePart);
    const auto *pImage = dynamic_cast<VLVImageModel *>(p.get());
    const auto *pText = dynamic_cast<VLVRichTextModel *>(p.get());
    const auto *nImage = dynamic_cast<VLVImageModel *>(n.get());
    const auto *nText = dynamic_cast<VLVRichTextModel *>(n.get());
    // Part sizes include the text margins while the stored text width does not, so they are
    // subtracted before writing.
    const auto textMargins = [](const VLVRichTextModel *t) {
        return t->contentMargin().left() + t->contentMargin().right();
    };
    // Both parts are checked before anything is written, so the change happens for both or for
    // neither. Text must keep at least 10 besides its margins.
    const bool refused = !p || !n || (pImage && !pImage->canChangeWidthByDelta(delta))
                         || (pText && textMargins(pText) + 10 > p->size().width() + delta)
                         || (nImage && !nImage->canChangeWidthByDelta(-delta))
                         || (nText && textMargins(nText) + 10 > n->size().width() - delta);
    if (!refused) {
        if (pImage)
            setViewNumber(arrangementImageDimensionKey(positivePart), p->size().width() - pImage->getPadding() + delta);
        else if (pText)
            setViewNumber(QStringLiteral("preferredTextWidth"), p->size().width() + delta - textMargins(pText));
        if (nImage)
            setViewNumber(arrangementImageDimensionKey(negativePart), n->size().width() - nImage->getPadding() - delta);
        else if (nText)
            setViewNumber(QStringLiteral("preferredTextWidth"), n->size().width() - delta - textMargins(nText));
    }
    resumeChangeEvent();
}

// The vertical counterpart of changeWidthOfPositivePart, with the same rule that both parts change
// or neither does.
void VLMTopicShapeModelBase::changeHeightOfPositivePart(int positivePart, int negativePart, double delta)
{
    suspendChangeEvent();
    const PartPtr p = m_partsDictionary.value(positivePart);
    const PartPtr n = m_partsDictionary.value(negativePart);
    const auto *pImage = dynamic_cast<VLVImageModel *>(p.get());
    const auto *pText = dynamic_cast<VLVRichTextModel *>(p.get());
    const auto *nImage = dynamic_cast<VLVImageModel *>(n.get());
    const auto *nText = dynamic_cast<VLVRichTextModel *>(n.get());
    // Text is measured against the whole row's minimum, because lowering the text also lowers the
    // side images beside it.
    const double rowMin = getTextRowMinHeight();
    const bool refused =
        !p || !n || (pImage && !pImage->canChangeHeightByDelta(delta)) || (pText && rowMin > p->size().height() + delta)
        || (nImage && !nImage->canChangeHeightByDelta(-delta)) || (nText && rowMin > n->size().height() - delta);
    if (!refused) {
        if (pImage) {
            setViewNumber(arrangementImageDimensionKey(positivePart),
                          p->size().height() - pImage->getPadding() + delta);
        } else if (pText) {
            VLLogDebug(QStringLiteral("Changed positive text part"));
            setViewNumber(QStringLiteral("preferredTextHeight"),
                          p->size().height() + delta - pText->contentMargin().top() - pText->contentMargin().bottom());
        }
        if (nImage) {
            setViewNumber(arrangementImageDimensionKey(negativePart),
                          n->size().height() - nImage->getPadding() - delta);
        } else if (nText) {
            VLLogDebug(QStringLiteral("Changed negative text part"));
            VLDTopicNode *node = topicNode();
            const auto view = node ? node->view() : nullptr;
            const QVariant preferred = view ? view->preferredTextHeight() : QVariant();
            // A stored height is lowered directly, for example 60 with delta 12 to 48, since the
            // laid-out height may have been stretched to the row by arrangeParts. Only without a
            // stored value does the laid-out size serve as the base.
            if (preferred.isValid() && !preferred.isNull())
                setViewNumber(QStringLiteral("preferredTextHeight"), preferred.toDouble() - delta);
            else
                setViewNumber(QStringLiteral("preferredTextHeight"), n->size().height() - delta
                                                                         - nText->contentMargin().top()
                                                                         - nText->contentMargin().bottom());
        }
    }
    resumeChangeEvent();
}

namespace {

// Moves an image's outer edge against its padding: the part keeps its size.
void arrangementChangeImageInner(VLMTopicShapeModelBase &model, VLVImageModel *image, int partType, double delta,
                                 bool horizontal)
{
    if (!image)
        return;
    const double clip = horizontal ? image->imageClipRect().width() : image->imageClipRect().height();
    const double minimum = horizontal ? image->getMinWidth() : image->getMinHeight();
    // Limits delta so the visible image stays at its minimum: with 50 visible, a minimum of 20 and
    // a delta of 40, delta becomes 30.
    if (minimum > clip - delta)
        delta = clip - minimum;
    VLDTopicNode *node = model.topicNode();
    const auto view = node ? node->view() : nullptr;
    if (!view)
        return;
    const QVariant padValue = view->valueForKey(arrangementPaddingKey(partType));
    const bool present = padValue.isValid() && !padValue.isNull();
    double pad = present ? padValue.toDouble() : 0;
    // Padding cannot go below zero: with padding 5 and delta -8, delta becomes -5. Where no
    // padding is stored there is nothing to take back, so only a positive delta goes on.
    if (present) {
        if (pad + delta < 0) {
            if (pad == 0)
                return;
            delta = -pad;
        }
    } else if (delta <= 0) {
        return;
    }
    // Read before the first write, since both new values must come from the same starting state.
    // With size 100, padding 10 and delta 15, the image gets 75 and the padding 25, which again
    // makes 100.
    const double size = horizontal ? image->size().width() : image->size().height();
    view->setValueForKey(QVariant(size - pad - delta), arrangementImageDimensionKey(partType));
    view->setValueForKey(QVariant(pad + delta), arrangementPaddingKey(partType));
}

} // namespace

void VLMTopicShapeModelBase::changeImageInnerWidthForPart(int partType, double delta)
{
    // Width padding applies to side images alone; other part types are ignored. The height variant
    // below accepts just the top and bottom images.
    if (partType != VLVPartType::ImageLeft && partType != VLVPartType::ImageRight)
        return;
    suspendChangeEvent();
    arrangementChangeImageInner(*this, arrangementImage(m_partsDictionary, partType), partType, delta, true);
    resumeChangeEvent();
}

void VLMTopicShapeModelBase::changeImageInnerHeightForPart(int partType, double delta)
{
    if (partType != VLVPartType::ImageTop && partType != VLVPartType::ImageBottom)
        return;
    suspendChangeEvent();
    arrangementChangeImageInner(*this, arrangementImage(m_partsDictionary, partType), partType, delta, false);
    resumeChangeEvent();
}

// --- Shape change -------------------------------------------------------------------------------------

void VLMTopicShapeModelBase::moveAttachedPartsFrom(VLMTopicShapeGeometry *previous)
{
    // A geometry of another class has no parts to hand over, and moving from itself would remove
    // and re-add the same items.
    auto *old = dynamic_cast<VLMTopicShapeModelBase *>(previous);
    if (!old || old == this)
        return;
    suspendChangeEvent();
    old->suspendChangeEvent();
    if (const auto indicators = std::dynamic_pointer_cast<VLVPluginIndicatorsPanelModel>(
            old->m_partsDictionary.value(VLVPartType::PluginIndicators))) {
        for (const auto &indicator : QList(indicators->indicators())) {
            old->innerRemovePluginIndicator(indicator);
            addPluginIndicator(indicator);
        }
    }
    for (const auto &[type, location] :
         {std::pair{int(VLVPartType::PluginPanelAbove), 0}, std::pair{int(VLVPartType::PluginPanelBelow), 1}}) {
        const auto panel = std::dynamic_pointer_cast<VLVPartsPanelModel>(old->m_partsDictionary.value(type));
        if (!panel)
            continue;
        // Walks a copy because removePluginPanel takes children out of this very panel. The shared
        // pointer keeps the panel alive when its last child leaves and the old model drops the
        // part.
        for (const auto &child : QList(panel->childrenList())) {
            const auto plugin = std::dynamic_pointer_cast<VLVPluginPartModel>(child);
            if (!plugin)
                continue;
            // The element moves, not its wrapper: addPluginPanel makes a new VLVPluginPartModel
            // for it here.
            const auto element = plugin->element();
            old->removePluginPanel(element, location);
            addPluginPanel(element, location);
        }
    }
    if (VLVActionItemPanelModel *items = old->actionItemPanel()) {
        // These four items are also created by this class from the topic's content, so this model
        // may already have its own. In that case the old one stays behind, which avoids a second
        // notes icon, for instance.
        static const QStringList standard{NotesIdentifier, HyperlinksIdentifier, AttachmentsIdentifier,
                                          ScreenwriterIdentifier};
        for (const ItemPtr &item : items->childrenList()) {
            const bool isStandard = standard.contains(item->pluginIdentifier());
            VLVActionItemPanelModel *mine = actionItemPanel();
            if (isStandard && mine && mine->childWithPluginID(item->pluginIdentifier()))
                continue;
            old->removeActionItem(item);
            addActionItem(item);
        }
    }
    // Ends what refreshText began with startObserving, so the replaced text part no longer reacts
    // to the topic.
    if (VLVRichTextModel *oldText = old->textPart())
        oldText->stopObserving();
    refreshSelectedIndicator();
    if (m_controller)
        VLNotificationCenter::defaultCenter().postNotificationName(VLTopicShapeChanging, m_controller);
    arrangeParts();
    calculateGeometry();
    // The old model's stretch is cancelled and this one's resumed, once the parts are arranged and
    // the geometry is calculated.
    old->cancelChangeEvent();
    resumeChangeEvent();
}
