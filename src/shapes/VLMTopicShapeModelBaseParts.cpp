// The parts a topic's content makes: refreshing them from the topic, the
// plugin parts and the action items.
#include "shapes/VLMTopicShapeModelBase.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotification.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLVActionItemPanelModel.h"
#include "shapes/VLVGenericActionItem.h"
#include "shapes/VLVGenericVisualProtocol.h"
#include "shapes/VLVImageModel.h"
#include "shapes/VLVOutlineNumberPartModel.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVPartsPanelModel.h"
#include "shapes/VLVPluginIndicatorsPanelModel.h"
#include "shapes/VLVPluginPartModel.h"
#include "shapes/VLVRichTextModel.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QUrl>

#include <cmath>

// Keeps the set of parts in m_partsDictionary in step with the topic's content. The refresh
// methods compare what the topic has with what the dictionary holds, then create, resize or remove
// a part; checkAndCreateParts runs them together in order. Plugin panels, indicators and action
// items are instead added and removed by callers, with their container part made on first use. The
// change handlers at the end map notes, hyperlinks, attachments and scripts to action items found
// by identifier. Size observers and render observers are attached when certain parts are created
// and detached when they go.
VL_LOGGER(VLMTopicShapeModelBaseParts)

namespace {

// Shared by the checkbox, priority and completion placeholders, so the task icons are spaced
// alike.
const VLVThickness kIconMargin(0, 1, 2, 1);

// Measures one line of the task panel in the user's font at 10 points. The height comes from the
// font, not the text; empty text gives a zero size, which calculateTaskPanelSize takes as a line
// to leave out.
QSizeF shapePartsPanelLineSize(const QString &text)
{
    if (text.isEmpty())
        return QSizeF(0, 0);
    QFont font = VLTextStorage::userFont();
    font.setPointSizeF(10.0);
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

} // namespace

// --- Refreshing parts from the topic ---------------------------------------------------------------

void VLMTopicShapeModelBase::checkAndCreateParts()
{
    VLDTopicNode *node = topicNode();
    // A boundary gets none of these parts, so the whole pass is skipped for it.
    if (!node || node->isBoundary())
        return;
    // Text comes first because a new image asks for the text's size and makes the text recalculate
    // afterwards.
    refreshText();
    refreshCheckbox();
    refreshTaskParts();
    refreshAdornments();
    refreshOutlineNumber();
    for (const int type :
         {VLVPartType::ImageLeft, VLVPartType::ImageRight, VLVPartType::ImageTop, VLVPartType::ImageBottom})
        refreshOneImage(type);
    refreshExpander();
}

// Leaves an existing part untouched, its size and margin included. Callers whose size or tooltip
// can change must therefore update the part themselves after this call.
void VLMTopicShapeModelBase::ensurePlaceholder(int partType, QSizeF size, const VLVThickness &margin)
{
    if (m_partsDictionary.contains(partType))
        return;
    auto part = VLVPartsPlaceholder::initWithCGSize(size);
    part->setMargin(margin);
    m_partsDictionary.insert(partType, part);
}

// Creates the text part once; later calls return early, so they never replace the part being
// observed. Boundaries and link lines get no text.
void VLMTopicShapeModelBase::refreshText()
{
    VLDTopicNode *node = topicNode();
    if (!node || node->isBoundary() || node->isLinkLine() || m_partsDictionary.contains(VLVPartType::Text))
        return;
    auto text = VLVRichTextModel::initWithShapeModel(this, node);
    // Stored before observing starts, so code that runs in response can already find the part by
    // its type.
    m_partsDictionary.insert(VLVPartType::Text, text);
    text->startObserving();
    observePartSize(text);
}

// An unset checkbox value reads as false and removes the part, just as a missing topic does.
void VLMTopicShapeModelBase::refreshCheckbox()
{
    const auto topic = this->topic();
    if (topic && topic->showCheckbox().toBool())
        ensurePlaceholder(VLVPartType::Checkbox, QSizeF(23, 23), kIconMargin);
    else
        removePart(VLVPartType::Checkbox);
    refreshSeparatorLine();
}

// Handles three independent parts: the priority icon, the completion icon and the information
// panel. A topic may have one without the others.
void VLMTopicShapeModelBase::refreshTaskParts()
{
    const auto topic = this->topic();
    const QVariant priority = topic ? topic->taskPriority() : QVariant();
    // Priority 0 or below means no priority and takes the icon away.
    if (priority.isValid() && !priority.isNull() && priority.toInt() > 0) {
        ensurePlaceholder(VLVPartType::TaskPriority, QSizeF(23, 23), kIconMargin);
        // Set on each refresh, because the placeholder may already exist with the tooltip of an
        // earlier priority.
        m_partsDictionary.value(VLVPartType::TaskPriority)
            ->setTooltipString(
                VLLocalizedString("Priority %d").replace(QStringLiteral("%d"), QString::number(priority.toInt())));
    } else {
        removePart(VLVPartType::TaskPriority);
    }
    const QVariant complete = topic ? topic->taskPercentComplete() : QVariant();
    // Zero percent is a real value and keeps its icon, while -1 removes it; the limit of -0.5
    // separates the two without an exact float comparison.
    if (complete.isValid() && !complete.isNull() && complete.toFloat() > -0.5f) {
        ensurePlaceholder(VLVPartType::TaskCompletion, QSizeF(23, 23), kIconMargin);
        // Rounds down, so 99.9 reads as 99% and not as complete.
        const int percent = int(std::floor(complete.toDouble()));
        m_partsDictionary.value(VLVPartType::TaskCompletion)
            ->setTooltipString(VLLocalizedString("%d%% complete")
                                   .replace(QStringLiteral("%d"), QString::number(percent))
                                   .replace(QStringLiteral("%%"), QStringLiteral("%")));
    } else {
        removePart(VLVPartType::TaskCompletion);
    }
    const QVariant duration = topic ? topic->taskDuration() : QVariant();
    // A positive duration, a start, an end or an assigned resource is enough on its own for the
    // information panel. Priority and completion do not count here.
    const bool hasTask =
        topic
        && ((duration.isValid() && !duration.isNull() && duration.toDouble() > 0) || topic->taskStart().isValid()
            || topic->taskEnd().isValid() || !topic->taskResourceAssignments().isEmpty());
    if (!hasTask) {
        removePart(VLVPartType::TaskInformation);
    } else {
        const QSizeF size = calculateTaskPanelSize();
        // An existing panel is resized in place, since its strings may have grown or shrunk while
        // the part stays the same.
        if (const PartPtr panel = m_partsDictionary.value(VLVPartType::TaskInformation))
            panel->setSize(size);
        else
            m_partsDictionary.insert(VLVPartType::TaskInformation, VLVPartsPlaceholder::initWithCGSize(size));
    }
    // Must follow the icon changes above, because the separator depends on which icons are now
    // present.
    refreshSeparatorLine();
}

// Without a topic the string is empty, so the line measures zero and drops out of the panel; the
// three methods below do the same.
QSizeF VLMTopicShapeModelBase::taskDurationSize()
{
    const auto topic = this->topic();
    return shapePartsPanelLineSize(topic ? topic->taskDurationStringForPanel() : QString());
}

QSizeF VLMTopicShapeModelBase::taskEndSize()
{
    const auto topic = this->topic();
    return shapePartsPanelLineSize(topic ? topic->taskEndStringForPanel() : QString());
}

QSizeF VLMTopicShapeModelBase::taskStartSize()
{
    const auto topic = this->topic();
    return shapePartsPanelLineSize(topic ? topic->taskStartStringForPanel() : QString());
}

QSizeF VLMTopicShapeModelBase::taskResourcesSize()
{
    const auto topic = this->topic();
    return shapePartsPanelLineSize(topic ? topic->taskResourcesStringForPanel() : QString());
}

// Stacks the lines that have text: the widest sets the width and the heights add up. Lines of 80
// by 14 and 100 by 14 give a height of 28 + 2 = 30 and a width of 100 + 4 plus m_taskPrefixWidth.
// With no text at all the size is zero.
QSizeF VLMTopicShapeModelBase::calculateTaskPanelSize()
{
    double width = 0;
    double height = 0;
    bool any = false;
    for (const QSizeF line : {taskDurationSize(), taskEndSize(), taskStartSize(), taskResourcesSize()}) {
        if (line.width() <= 0)
            continue;
        any = true;
        width = qMax(width, line.width());
        height += line.height();
    }
    if (!any)
        return QSizeF(0, 0);
    return QSizeF(width + m_taskPrefixWidth + 4, height + 2);
}

// The separator stands between task icons and adornments, so it needs at least one of the former
// as well as the latter. The refresh methods for the checkbox, task parts and adornments each call
// this last, so their order does not matter to it.
void VLMTopicShapeModelBase::refreshSeparatorLine()
{
    const bool wanted = (m_partsDictionary.contains(VLVPartType::TaskPriority)
                         || m_partsDictionary.contains(VLVPartType::TaskCompletion)
                         || m_partsDictionary.contains(VLVPartType::Checkbox))
                        && m_partsDictionary.contains(VLVPartType::Adornments);
    if (wanted)
        ensurePlaceholder(VLVPartType::Separator, QSizeF(3, 20), VLVThickness(1, 1, 1, 1));
    else
        removePart(VLVPartType::Separator);
}

void VLMTopicShapeModelBase::refreshOutlineNumber()
{
    VLDTopicNode *node = topicNode();
    const QString number = node ? node->outlineNumber() : QString();
    if (!number.isEmpty()) {
        // The cast is unchecked and relies on this key holding nothing but an outline number part.
        auto part =
            std::static_pointer_cast<VLVOutlineNumberPartModel>(m_partsDictionary.value(VLVPartType::OutlineNumber));
        // Observers are attached only on creation; doing so at each refresh would register them
        // again for the same part.
        if (!part) {
            part = std::make_shared<VLVOutlineNumberPartModel>();
            m_partsDictionary.insert(VLVPartType::OutlineNumber, part);
            observePartSize(part);
            part->addObserver(this, VLPartRenderInvalidEvent,
                              &VLMTopicShapeModelBase::outlineNumberRenderInvalidForKeyPath);
        }
        part->setOutlineNumber(number);
        return;
    }
    // Detached before removePart, while the part can still be reached, with the same event and
    // method as at registration.
    if (const PartPtr part = m_partsDictionary.value(VLVPartType::OutlineNumber))
        part->removeObserver(this, VLPartRenderInvalidEvent,
                             &VLMTopicShapeModelBase::outlineNumberRenderInvalidForKeyPath);
    removePart(VLVPartType::OutlineNumber);
}

int VLMTopicShapeModelBase::getVisibleAdornmentsCount()
{
    const auto topic = this->topic();
    return topic ? int(topic->adornments().size()) : 0;
}

void VLMTopicShapeModelBase::refreshAdornments()
{
    const int n = getVisibleAdornmentsCount();
    // Each adornment is 24 wide with 1 between neighbours: three give 72 + 2 = 74. For none the
    // formula yields -1, but the size is then not used.
    const QSizeF size(24.0 * n + n - 1, 24);
    if (n > 0) {
        if (!m_partsDictionary.contains(VLVPartType::Adornments)) {
            const auto part = VLVPartsPlaceholder::initWithCGSize(size);
            m_partsDictionary.insert(VLVPartType::Adornments, part);
            observePartSize(part);
            notifyModelChanged();
        }
        // Needed for an existing part whose count has changed; a part created just above already
        // has this size.
        m_partsDictionary.value(VLVPartType::Adornments)->setSize(size);
    } else {
        removePart(VLVPartType::Adornments);
    }
    refreshSeparatorLine();
    // Runs even if the count is unchanged, since one adornment may have been exchanged for
    // another.
    partRenderInvalid(VLVPartType::Adornments);
}

std::shared_ptr<VLObject> VLMTopicShapeModelBase::getImageForPart(int partType)
{
    const auto topic = this->topic();
    if (!topic)
        return nullptr;
    switch (partType) {
    case VLVPartType::ImageLeft:
        return topic->imageLeft();
    case VLVPartType::ImageTop:
        return topic->imageTop();
    case VLVPartType::ImageRight:
        return topic->imageRight();
    case VLVPartType::ImageBottom:
        return topic->imageBottom();
    default:
        return nullptr;
    }
}

void VLMTopicShapeModelBase::refreshOneImage(int partType)
{
    // Relies on the four image types being consecutive values that begin with ImageLeft and end
    // with ImageBottom. Reordering them would break this test.
    if (partType < VLVPartType::ImageLeft || partType > VLVPartType::ImageBottom) {
        VLLogWarn(QStringLiteral("Unknown image part %1").arg(partType));
        return;
    }
    const bool hasImage = getImageForPart(partType) != nullptr;
    const PartPtr part = m_partsDictionary.value(partType);
    // Topic and dictionary agree, either both with an image or both without, so no part is made or
    // removed. The redraw covers a picture that was exchanged for another.
    if (hasImage == (part != nullptr)) {
        partRenderInvalid(partType);
        return;
    }
    if (hasImage) {
        const auto image = VLVImageModel::initWithTopicNode(topicNode(), partType, getTextSizeForImage(partType));
        // Observers and the dictionary entry are in place before updateImage, so changes it causes
        // are noticed and the part can be found by type.
        observePartSize(image);
        image->addObserver(this, VLPartRenderInvalidEvent, &VLMTopicShapeModelBase::imageRenderInvalidForKeyPath);
        m_partsDictionary.insert(partType, image);
        image->updateImage();
    } else {
        // Undoes the registration and stops the image's own observing while the part is still
        // held; the local shared pointer keeps it valid until the end.
        part->removeObserver(this, VLPartRenderInvalidEvent, &VLMTopicShapeModelBase::imageRenderInvalidForKeyPath);
        part->stopObserving();
        removePart(partType);
    }
    // Adding or removing an image changes the room for text, so the text is measured anew. An
    // exchanged picture returns earlier and does not get here.
    if (VLVRichTextModel *text = textPart())
        text->recalculateSize();
    partRenderInvalid(partType);
}

void VLMTopicShapeModelBase::refreshExpander()
{
    VLDTopicNode *node = topicNode();
    const auto view = node ? node->view() : nullptr;
    bool wanted = false;
    // A view exists only if the node does, so node may be used inside. The expander appears on a
    // collapsed topic with at least one child of the default topic type; other children do not
    // count.
    if (view && !view->isExpanded()) {
        for (const auto &child : node->children()) {
            if (child->isDefaultTopicType()) {
                wanted = true;
                break;
            }
        }
    }
    if (wanted)
        ensurePlaceholder(VLVPartType::Expander, QSizeF(10, 10), VLVThickness());
    else
        removePart(VLVPartType::Expander);
}

// --- Plugin parts -------------------------------------------------------------------------------------

void VLMTopicShapeModelBase::addPluginPanel(const std::shared_ptr<VLVGenericVisualProtocol> &element, int location)
{
    // Location 0 means above the topic and a nonzero value below; removePluginPanel must be given
    // the same location to find the element again.
    const int type = location != 0 ? VLVPartType::PluginPanelBelow : VLVPartType::PluginPanelAbove;
    suspendChangeEvent();
    auto panel = std::static_pointer_cast<VLVPartsPanelModel>(m_partsDictionary.value(type));
    if (!panel) {
        panel = VLVPartsPanelModel::initWithOrientation(1);
        m_partsDictionary.insert(type, panel);
    }
    // The element is wrapped without a search for an earlier one, so adding it twice makes two
    // entries, and a removal takes off one of them.
    panel->addChild(VLVPluginPartModel::initWithUIElement(element));
    notifyModelChanged();
    resumeChangeEvent();
    partRenderInvalid(type);
}

void VLMTopicShapeModelBase::removePluginPanel(const std::shared_ptr<VLVGenericVisualProtocol> &element, int location)
{
    const int type = location != 0 ? VLVPartType::PluginPanelBelow : VLVPartType::PluginPanelAbove;
    suspendChangeEvent();
    const auto panel = std::static_pointer_cast<VLVPartsPanelModel>(m_partsDictionary.value(type));
    std::shared_ptr<VLVPartsPlaceholder> found;
    if (panel) {
        for (const auto &child : panel->childrenList()) {
            const auto plugin = std::dynamic_pointer_cast<VLVPluginPartModel>(child);
            // Compares the wrapped element by identity, because the wrapper was made in
            // addPluginPanel and callers do not hold it.
            if (plugin && plugin->element() == element) {
                found = child;
                break;
            }
        }
    }
    // Nothing was changed, but the suspension begun above still has to be balanced before leaving.
    if (!found) {
        resumeChangeEvent();
        return;
    }
    panel->removeChild(found);
    // An empty panel is not kept; addPluginPanel makes a new one when needed.
    if (panel->childrenList().isEmpty())
        removePart(type);
    resumeChangeEvent();
    partRenderInvalid(type);
}

void VLMTopicShapeModelBase::addPluginIndicator(const std::shared_ptr<VLVPluginPartModel> &indicator)
{
    suspendChangeEvent();
    auto panel =
        std::static_pointer_cast<VLVPluginIndicatorsPanelModel>(m_partsDictionary.value(VLVPartType::PluginIndicators));
    if (!panel) {
        panel = std::make_shared<VLVPluginIndicatorsPanelModel>();
        m_partsDictionary.insert(VLVPartType::PluginIndicators, panel);
        observePartSize(panel);
    }
    // A null indicator or one already listed is skipped, though the panel part itself may have
    // been created by then.
    if (indicator && !panel->indicators().contains(indicator)) {
        // Appends straight to the internal list, so the panel has to be told separately that its
        // size is out of date.
        panel->internalIndicators().append(indicator);
        panel->invalidateSize();
    }
    resumeChangeEvent();
}

void VLMTopicShapeModelBase::removePluginIndicator(const std::shared_ptr<VLVPluginPartModel> &indicator)
{
    suspendChangeEvent();
    if (m_partsDictionary.contains(VLVPartType::PluginIndicators))
        innerRemovePluginIndicator(indicator);
    resumeChangeEvent();
}

void VLMTopicShapeModelBase::innerRemovePluginIndicator(const std::shared_ptr<VLVPluginPartModel> &) {}

// Works as a toggle: choosing the current indicator again yields an empty selection.
void VLMTopicShapeModelBase::selectIndicator(const QString &identifier)
{
    QString selected = identifier == m_currentIndicator ? QString() : identifier;
    VLDTopicNode *node = topicNode();
    const auto view = node ? node->view() : nullptr;
    // A new value is written to the view, and this method then does not refresh by itself; when
    // the view already holds the value, there is no change to react to and the refresh is called
    // directly.
    if (view && selected != view->selectedPluginIndicator())
        view->setSelectedPluginIndicator(selected);
    else
        refreshSelectedIndicator();
}

void VLMTopicShapeModelBase::refreshSelectedIndicator()
{
    VLDTopicNode *node = topicNode();
    const auto view = node ? node->view() : nullptr;
    const QString selected = view ? view->selectedPluginIndicator() : QString();
    suspendChangeEvent();
    if (!selected.isEmpty()) {
        const auto panel = std::static_pointer_cast<VLVPluginIndicatorsPanelModel>(
            m_partsDictionary.value(VLVPartType::PluginIndicators));
        if (panel) {
            for (const auto &indicator : panel->indicators()) {
                if (indicator->vlObjectId() == selected) {
                    removePluginPanel();
                    break;
                }
            }
            // selectIndicator compares with this value, so choosing the same identifier next time
            // clears the selection.
            m_currentIndicator = selected;
            notifyModelChanged();
        }
    } else {
        if (m_partsDictionary.contains(VLVPartType::SelectedPluginPanel))
            removePluginPanel();
        m_currentIndicator.clear();
        notifyModelChanged();
    }
    resumeChangeEvent();
}

// Takes away the selected indicator's panel, unlike the overload with an element, which serves the
// panels above and below. Observing stops and the element is released before the part leaves the
// dictionary.
void VLMTopicShapeModelBase::removePluginPanel()
{
    const auto panel =
        std::dynamic_pointer_cast<VLVPluginPartModel>(m_partsDictionary.value(VLVPartType::SelectedPluginPanel));
    if (!panel)
        return;
    stopObservingPartSize(panel);
    panel->setElement(nullptr);
    m_partsDictionary.remove(VLVPartType::SelectedPluginPanel);
}

// --- Action items ---------------------------------------------------------------------------------------

VLVActionItemPanelModel *VLMTopicShapeModelBase::actionItemPanel() const
{
    // Returns null when there are no action items. The dictionary owns the panel, so the raw
    // pointer must not be kept past a removal of that part.
    return static_cast<VLVActionItemPanelModel *>(m_partsDictionary.value(VLVPartType::ActionItems).get());
}

void VLMTopicShapeModelBase::addActionItem(const ItemPtr &item)
{
    if (!item)
        return;
    suspendChangeEvent();
    // The panel part exists only while there are items: it is made here for the first one and
    // dropped by removeActionItem with the last.
    if (!actionItemPanel()) {
        const auto panel = std::make_shared<VLVActionItemPanelModel>();
        m_partsDictionary.insert(VLVPartType::ActionItems, panel);
        observePartSize(panel);
    }
    bool added = false;
    // An item already in the panel is ignored and causes no redraw.
    if (!actionItemPanel()->containsChild(item)) {
        actionItemPanel()->addChild(item);
        added = true;
    }
    resumeChangeEvent();
    if (added)
        partRenderInvalid(VLVPartType::ActionItems);
}

void VLMTopicShapeModelBase::removeActionItem(const ItemPtr &item)
{
    VLVActionItemPanelModel *panel = actionItemPanel();
    if (!item || !panel)
        return;
    suspendChangeEvent();
    bool removed = false;
    if (panel->containsChild(item)) {
        panel->removeChild(item);
        removed = true;
        // Removing the part can free the panel, so the pointer is not used after this.
        if (panel->isEmpty())
            removePart(VLVPartType::ActionItems);
    }
    resumeChangeEvent();
    if (removed)
        partRenderInvalid(VLVPartType::ActionItems);
}

// Finds the item by identifier or creates and adds it, so repeated change events do not pile up
// icons. An item found keeps its old action, image and target; callers update what may have
// changed.
VLMTopicShapeModelBase::ItemPtr VLMTopicShapeModelBase::standardItem(const QString &identifier,
                                                                     const QByteArray &action, const QString &imageName,
                                                                     QObject *target)
{
    if (VLVActionItemPanelModel *panel = actionItemPanel()) {
        if (ItemPtr item = panel->childWithPluginID(identifier))
            return item;
    }
    auto item = std::make_shared<VLVGenericActionItem>();
    // Set before the item is added, as later lookups and removals go by this identifier.
    item->setPluginIdentifier(identifier);
    item->setTopicNodeViewModel(m_controller);
    item->setAction(action);
    item->setImageName(imageName);
    item->setTarget(target);
    addActionItem(item);
    return item;
}

void VLMTopicShapeModelBase::removeStandardItem(const QString &identifier)
{
    // An identifier without an item gives null, which removeActionItem ignores, so handlers may
    // call this without checking first.
    if (VLVActionItemPanelModel *panel = actionItemPanel())
        removeActionItem(panel->childWithPluginID(identifier));
}

void VLMTopicShapeModelBase::notesChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                    const QVariant &)
{
    // The notice sent before a change still shows the old value, so only the one that follows it
    // is handled. The other handlers do the same.
    if (change.isPrior)
        return;
    const auto topic = this->topic();
    if (!topic || !topic->hasTopicNote()) {
        removeStandardItem(NotesIdentifier);
        return;
    }
    const ItemPtr item = standardItem(NotesIdentifier, "showNotesPanel", QStringLiteral("Note16"), nullptr);
    const QString notes = topic->plainTextTopicNotes();
    // Shows at most 240 characters: a note of 300 is cut there and gets an ellipsis. Passing the
    // three values in one arg call keeps a "%1" inside the note from being replaced.
    item->setTooltip(QStringLiteral("%1\n\n%2%3")
                         .arg(VLLocalizedString("This topic has a topic note. Click to show it."), notes.left(240),
                              notes.size() > 240 ? QString(QChar(0x2026)) : QString()));
}

void VLMTopicShapeModelBase::hyperlinksChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                         const QVariant &)
{
    if (change.isPrior)
        return;
    const auto topic = this->topic();
    // A missing topic or a null link list counts as zero, so past the early return both can be
    // used without further checks.
    const qsizetype n = topic && topic->links() ? topic->links()->size() : 0;
    if (n == 0) {
        removeStandardItem(HyperlinksIdentifier);
        return;
    }
    const ItemPtr item = standardItem(HyperlinksIdentifier, "editHyperlinks", QStringLiteral("Hyperlink28"), nullptr);
    QString tooltip = n == 1 ? VLLocalizedString("1 hyperlink - click to edit hyperlinks.")
                             : VLLocalizedString("%d hyperlinks - click to edit hyperlinks.")
                                   .replace(QStringLiteral("%d"), QString::number(n));
    tooltip += QLatin1Char('\n');
    VLDTopicNode *node = topicNode();
    const auto map = node ? node->derivedMap() : nullptr;
    const VLDDocument *document = map ? map->document() : nullptr;
    // Each link takes one line: its display name if it has one, else the title of the topic it
    // points to, else the bare URL.
    for (const auto &link : *topic->links()) {
        QString line;
        if (!link->displayName().isEmpty()) {
            line = link->displayName();
        } else {
            const QUrl url = QUrl(link->url(), QUrl::TolerantMode);
            // The topic's id is the last segment of the path, so a path ending in "/42" looks up
            // "42". Without a document or a match, the URL itself is shown.
            const VLDTopic *target = url.scheme() == QStringLiteral("vellumar") && document
                                         ? document->findTopicById(url.path().section(QLatin1Char('/'), -1))
                                         : nullptr;
            if (target) {
                QString title = target->plainTextTitle();
                // A title may span several lines; its breaks become spaces so the link stays on
                // one tooltip line.
                title.replace(QLatin1Char('\n'), QLatin1Char(' '))
                    .replace(QChar::LineSeparator, QLatin1Char(' '))
                    .replace(QChar::ParagraphSeparator, QLatin1Char(' '));
                line = QStringLiteral("%1: %2").arg(VLLocalizedString("Topic"), title);
            } else {
                line = link->url();
            }
        }
        tooltip += QLatin1Char('\n') + line;
    }
    item->setTooltip(tooltip);
}

void VLMTopicShapeModelBase::attachmentsChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                          const QVariant &)
{
    if (change.isPrior)
        return;
    const auto topic = this->topic();
    const qsizetype n = topic ? topic->attachments().size() : 0;
    if (n == 0) {
        removeStandardItem(AttachmentsIdentifier);
        return;
    }
    const ItemPtr item =
        standardItem(AttachmentsIdentifier, "editAttachments", QStringLiteral("Attachment28"), nullptr);
    QString tooltip = n == 1 ? VLLocalizedString("1 attachment - click to edit attachments.")
                             : VLLocalizedString("%d attachments - click to edit attachments.")
                                   .replace(QStringLiteral("%d"), QString::number(n));
    tooltip += QLatin1Char('\n');
    for (const auto &attachment : topic->attachments()) {
        QString name = attachment->displayName();
        // An attachment without a display name falls back to the original file name of its
        // resource, if it has one.
        if (name.isEmpty() && attachment->resource())
            name = attachment->resource()->originalFilename();
        tooltip += QLatin1Char('\n') + name;
    }
    item->setTooltip(tooltip);
}

void VLMTopicShapeModelBase::attachmentDisplayNameChanged(const VLNotification &notification)
{
    const auto topic = this->topic();
    if (!topic)
        return;
    for (const auto &attachment : topic->attachments()) {
        // Matches by identity, so a rename of some other topic's attachment is ignored.
        if (static_cast<QObject *>(attachment.get()) == notification.object()) {
            // The list itself has not changed, so the handler is called by hand to rebuild the
            // tooltip. It reads the topic afresh and ignores the key path and object passed here.
            attachmentsChangedForKeyPath(QStringLiteral("attachments"), topic.get(), VLKeyValueChange(), QVariant());
            return;
        }
    }
}

void VLMTopicShapeModelBase::screenwriterScriptChangedForKeyPath(const QString &, VLObject *,
                                                                 const VLKeyValueChange &change, const QVariant &)
{
    if (change.isPrior)
        return;
    const auto topic = this->topic();
    if (!topic || !topic->hasScreenwriterScript()) {
        removeStandardItem(ScreenwriterIdentifier);
        return;
    }
    const QString icon =
        topic->printScreenWriterText().toBool() ? QStringLiteral("script16") : QStringLiteral("script16disabled");
    VLVActionItemPanelModel *panel = actionItemPanel();
    // Handled before standardItem, which would return the existing item with its old icon. The
    // icon depends on whether the script text is printed, so it can change while the item stays,
    // and a redraw is requested.
    if (const ItemPtr item = panel ? panel->childWithPluginID(ScreenwriterIdentifier) : nullptr) {
        item->setImageName(icon);
        partRenderInvalid(VLVPartType::ActionItems);
        return;
    }
    // Unlike the other three standard items, which pass a null target, this one directs its action
    // at the application object.
    standardItem(ScreenwriterIdentifier, "showScreenwriterWindowAtTopicIdentifiedByItem", icon,
                 QCoreApplication::instance());
}
