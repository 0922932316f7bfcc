/*
 * Stores an angle and a list of named groups behind one mutex and converts them to dictionaries
 * and to XML. The unnamed group and the "Left" group are looked up by name, not by position, and
 * are made when a setter first needs them. A displacement is kept as text, which is what gets
 * saved, and is parsed to a point when first read. Public methods take the lock and the private
 * group and madeGroup expect it held, because the mutex is not recursive. The XML writer and
 * isWrittenAs must describe the same form, so a change to one needs the same change in the other.
 */
#include "model/VLChildrenLayoutState.h"

#include "foundation/VLNumber.h"
#include "foundation/VLXMLValueClasses.h"
#include "model/VLStringPointConverter.h"
#include "platform/VLXMLElement.h"

const QString VLChildrenLayoutState::NameKey = QStringLiteral("name");
const QString VLChildrenLayoutState::PreviousChildrenHeightKey = QStringLiteral("previousChildrenHeight");
const QString VLChildrenLayoutState::PreviousChildrenDisplacementKey = QStringLiteral("previousChildrenDisplacement");
const QString VLChildrenLayoutState::LeftGroupName = QStringLiteral("Left");

namespace {

// Used by both the writer and isWrittenAs, so that a number compares equal to its own saved text.
QString fiveDecimals(double value)
{
    return VLStringPointConverter::stringFromNumber(value);
}

} // namespace

VLChildrenLayoutState::VLChildrenLayoutState() = default;

double VLChildrenLayoutState::previousLayoutAngle() const
{
    std::lock_guard lock(m_mutex);
    return m_previousLayoutAngle;
}

void VLChildrenLayoutState::setPreviousLayoutAngle(double angle)
{
    std::lock_guard lock(m_mutex);
    m_previousLayoutAngle = angle;
}

QVariantMap VLChildrenLayoutState::Group::toMap() const
{
    // The other keys go in first and the three known ones on top. A field that is unset leaves its
    // key out, so a group with just a height gives a map without a name or displacement.
    QVariantMap map = others;
    if (hasHeight)
        map.insert(PreviousChildrenHeightKey, height);
    if (!displacement.isNull())
        map.insert(PreviousChildrenDisplacementKey, displacement);
    if (!name.isNull())
        map.insert(NameKey, name);
    return map;
}

// The inverse of toMap. A height key counts as present even when its value is no number, in which
// case the height is 0.
VLChildrenLayoutState::Group VLChildrenLayoutState::Group::fromMap(const QVariantMap &map)
{
    Group group;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key() == PreviousChildrenHeightKey) {
            group.height = it.value().toDouble();
            group.hasHeight = true;
        } else if (it.key() == PreviousChildrenDisplacementKey) {
            group.setDisplacement(it.value().toString());
        } else if (it.key() == NameKey) {
            group.name = it.value().toString();
            // A name key that is present must not turn into a null name, which would make this the
            // unnamed group. With an empty name the key also survives the way back through toMap.
            if (group.name.isNull())
                group.name = QStringLiteral("");
        } else {
            group.others.insert(it.key(), it.value());
        }
    }
    return group;
}

QVariantList VLChildrenLayoutState::layoutGroupSets() const
{
    std::lock_guard lock(m_mutex);
    QVariantList groups;
    groups.reserve(qsizetype(m_groups.size()));
    for (const Group &group : m_groups)
        groups.append(group.toMap());
    return groups;
}

void VLChildrenLayoutState::setLayoutGroupSets(const QVariantList &groups)
{
    // Converted before the lock is taken, so other threads wait just for the move and see either
    // the old list or the whole new one. An entry that is no map becomes an empty, unnamed group.
    std::vector<Group> made;
    made.reserve(size_t(groups.size()));
    for (const QVariant &group : groups)
        made.push_back(Group::fromMap(group.toMap()));
    std::lock_guard lock(m_mutex);
    m_groups = std::move(made);
}

// The first group without a name for a null name, else the first of that
// name; none when there is none.  Under the lock.
const VLChildrenLayoutState::Group *VLChildrenLayoutState::group(const QString &name) const
{
    for (const Group &group : m_groups) {
        // QString treats null and empty as equal, so isNull has to tell them apart: a null request
        // must not find a group named "", nor an empty request the unnamed group.
        if (name.isNull() ? group.name.isNull() : (!group.name.isNull() && group.name == name))
            return &group;
    }
    return nullptr;
}

double VLChildrenLayoutState::groupHeight(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    const Group *found = group(name);
    return found && found->hasHeight ? found->height : 0;
}

QPointF VLChildrenLayoutState::groupDisplacement(const QString &name) const
{
    // The layout reads every record's state on every pass: the text is
    // parsed once and the point kept until the text changes.
    std::lock_guard lock(m_mutex);
    const Group *found = group(name);
    if (!found)
        return QPointF(0, 0);
    // The cached point is written although the method is const, so the lock is needed even for
    // this read. Unreadable text is cached as (0, 0) and not parsed again.
    if (!found->displacementParsed) {
        found->parsedDisplacement = VLStringPointConverter::pointFromStringOr(found->displacement, QPointF(0, 0));
        found->displacementParsed = true;
    }
    return found->parsedDisplacement;
}

// Call with the lock held. The reference points into m_groups, so it is good until the vector next
// changes and must not outlive the lock.
VLChildrenLayoutState::Group &VLChildrenLayoutState::madeGroup(const QString &name)
{
    // Dropping const is legitimate because this method is itself non-const and the group lies in
    // its own vector.
    if (const Group *found = group(name))
        return const_cast<Group &>(*found);
    Group made;
    made.name = name;
    m_groups.push_back(std::move(made));
    return m_groups.back();
}

double VLChildrenLayoutState::previousChildrenHeight() const
{
    return groupHeight(QString());
}

void VLChildrenLayoutState::setPreviousChildrenHeight(double height)
{
    std::lock_guard lock(m_mutex);
    // The null name stands for the unnamed group. Calling groupHeight here instead would lock the
    // same mutex twice and hang.
    Group &group = madeGroup(QString());
    group.height = height;
    group.hasHeight = true;
}

QPointF VLChildrenLayoutState::previousChildrenDisplacement() const
{
    return groupDisplacement(QString());
}

void VLChildrenLayoutState::setPreviousChildrenDisplacement(const QPointF &displacement)
{
    // Formatted before locking to keep the lock short. The getter later parses this text, so a
    // point reads back with the precision of the text, not of the value passed in.
    const QString text = VLStringPointConverter::stringFromPoint(displacement);
    std::lock_guard lock(m_mutex);
    madeGroup(QString()).setDisplacement(text);
}

double VLChildrenLayoutState::previousChildrenHeightLeftSide() const
{
    return groupHeight(LeftGroupName);
}

void VLChildrenLayoutState::setPreviousChildrenHeightLeftSide(double height)
{
    std::lock_guard lock(m_mutex);
    // Works without an unnamed group too: on a fresh state this puts "Left" at index 0, and
    // previousChildrenHeight still answers 0.
    Group &group = madeGroup(LeftGroupName);
    group.height = height;
    group.hasHeight = true;
}

QPointF VLChildrenLayoutState::previousChildrenDisplacementLeftSide() const
{
    return groupDisplacement(LeftGroupName);
}

void VLChildrenLayoutState::setPreviousChildrenDisplacementLeftSide(const QPointF &displacement)
{
    const QString text = VLStringPointConverter::stringFromPoint(displacement);
    std::lock_guard lock(m_mutex);
    madeGroup(LeftGroupName).setDisplacement(text);
}

std::shared_ptr<VLChildrenLayoutState> VLChildrenLayoutState::objectWithXMLElement(
    const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return nullptr;
    // No other thread can know this object yet, so its fields are filled without the lock.
    auto state = std::make_shared<VLChildrenLayoutState>();
    state->m_previousLayoutAngle = VLNumber::doubleValue(element->attributeForName(u"previous-layout-angle"));
    // An empty layout-groups element loads as no groups, just like a missing one. For the empty
    // one isWrittenAs then answers false, since the writer would leave the element out.
    if (const auto groups = element->firstElementForName(u"layout-groups")) {
        for (const auto &groupElement : groups->elementsForName(u"layout-group-state")) {
            Group group;
            const QString height = groupElement->attributeForName(u"previous-children-height");
            // Absent and zero are different: a height of 0 that was saved is written again, a
            // missing one stays missing.
            if (!height.isNull()) {
                group.height = VLNumber::doubleValue(height);
                group.hasHeight = true;
            }
            group.setDisplacement(groupElement->attributeForName(u"previous-children-displacement"));
            group.name = groupElement->attributeForName(u"name");
            state->m_groups.push_back(std::move(group));
        }
    }
    return state;
}

std::shared_ptr<VLXMLElement> VLChildrenLayoutState::freshXMLElementNamed(const QString &name) const
{
    // Nearly every record holds the state a fresh one has: the element of
    // the last state written on this thread is kept and copied while the
    // states agree, which spares the formatting of every number.
    struct Written
    {
        QString name;
        double angle = 0;
        std::vector<Group> groups;
        std::shared_ptr<VLXMLElement> element;
    };
    // One cache per thread, shared by all states written on it, so it needs no lock of its own;
    // the mutex below guards this state's fields.
    thread_local Written last;
    std::lock_guard lock(m_mutex);
    // Null and empty strings are told apart because an empty text is written as an attribute and a
    // null one is not. Heights count only when both groups have one. The other dictionary keys are
    // left out since they do not reach the XML.
    const auto sameGroups = [this] {
        if (last.groups.size() != m_groups.size())
            return false;
        for (size_t i = 0; i < m_groups.size(); ++i) {
            const Group &a = m_groups[i];
            const Group &b = last.groups[i];
            if (a.name != b.name || a.name.isNull() != b.name.isNull() || a.displacement != b.displacement
                || a.displacement.isNull() != b.displacement.isNull() || a.hasHeight != b.hasHeight
                || (a.hasHeight && a.height != b.height))
                return false;
        }
        return true;
    };
    // The element's name is part of the key, as the same state under another name needs another
    // element. The caller gets a copy, so attaching or changing it leaves the cached one alone.
    if (last.element && last.name == name && last.angle == m_previousLayoutAngle && sameGroups())
        return last.element->copy();
    auto element = VLXMLElement::initWithName(name);
    element->setAttribute(QStringLiteral("previous-layout-angle"), fiveDecimals(m_previousLayoutAngle));
    if (!m_groups.empty()) {
        auto groups = VLXMLElement::initWithName(QStringLiteral("layout-groups"));
        for (const Group &group : m_groups) {
            auto groupElement = VLXMLElement::initWithName(QStringLiteral("layout-group-state"));
            if (group.hasHeight)
                groupElement->setAttribute(QStringLiteral("previous-children-height"), fiveDecimals(group.height));
            // The stored text is written as it is, without parsing, so loaded displacement text is
            // saved unchanged even if it cannot be read as a point.
            if (!group.displacement.isNull())
                groupElement->setAttribute(QStringLiteral("previous-children-displacement"), group.displacement);
            if (!group.name.isNull())
                groupElement->setAttribute(QStringLiteral("name"), group.name);
            groups->addChild(groupElement);
        }
        element->addChild(groups);
    }
    last.name = name;
    last.angle = m_previousLayoutAngle;
    last.groups = m_groups;
    // Again a copy, because the original goes to the caller, who may alter it.
    last.element = element->copy();
    return element;
}

// Compares against the texts the writer would produce, without building an element. The same
// number spelled with other digits therefore answers false, and the record has to be written anew.
bool VLChildrenLayoutState::isWrittenAs(const std::shared_ptr<VLXMLElement> &element) const
{
    if (!element)
        return false;
    std::lock_guard lock(m_mutex);
    if (!element->hasAttributes({{QStringLiteral("previous-layout-angle"), fiveDecimals(m_previousLayoutAngle)}}))
        return false;
    // Without groups the writer adds no child, so any child at all is a difference.
    if (m_groups.empty())
        return element->childCount() == 0;
    if (element->childCount() != 1)
        return false;
    // The child may be something other than an element, such as text, in which case asElement
    // gives null.
    const auto groups = element->childAtIndex(0)->asElement();
    if (!groups || groups->name() != u"layout-groups" || groups->attributeCount() != 0
        || groups->childCount() != int(m_groups.size()))
        return false;
    for (int i = 0; i < int(m_groups.size()); ++i) {
        const Group &group = m_groups[size_t(i)];
        const auto groupElement = groups->childAtIndex(i)->asElement();
        if (!groupElement || groupElement->name() != u"layout-group-state" || groupElement->childCount() != 0)
            return false;
        // Appended in the writer's order, height, displacement, name, because the order of
        // attributes counts in the comparison.
        VLXMLAttributeList expected;
        if (group.hasHeight)
            expected.append({QStringLiteral("previous-children-height"), fiveDecimals(group.height)});
        if (!group.displacement.isNull())
            expected.append({QStringLiteral("previous-children-displacement"), group.displacement});
        if (!group.name.isNull())
            expected.append({QStringLiteral("name"), group.name});
        if (!groupElement->hasAttributes(expected))
            return false;
    }
    return true;
}

// Goes through the setters on a fresh state, so the unnamed group comes first and "Left" second
// whatever the source's order was. A source without groups yields two groups with height 0 and
// displacement (0, 0), so the copy's XML can differ from the source's.
std::shared_ptr<VLChildrenLayoutState> VLChildrenLayoutState::copy() const
{
    auto state = std::make_shared<VLChildrenLayoutState>();
    state->setPreviousLayoutAngle(previousLayoutAngle());
    state->setPreviousChildrenHeight(previousChildrenHeight());
    state->setPreviousChildrenDisplacement(previousChildrenDisplacement());
    state->setPreviousChildrenHeightLeftSide(previousChildrenHeightLeftSide());
    state->setPreviousChildrenDisplacementLeftSide(previousChildrenDisplacementLeftSide());
    return state;
}

void VLChildrenLayoutState::registerValueClass()
{
    // Further calls do nothing, and a call from another thread during the first one waits until
    // the class is registered.
    static std::once_flag once;
    std::call_once(once, [] {
        VLXMLValueClasses::registerSharedClass<VLChildrenLayoutState>(QStringLiteral("VLChildrenLayoutState"));
    });
}
