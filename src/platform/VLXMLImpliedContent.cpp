/*
 * Spares the libxml2 tree the children of an element that are known beforehand from a form, a list
 * of at most 64 children with names, attributes and content: a bit in the element's record stands
 * for each one left out. The bits come from parsing, where ParseFilter recognises such children
 * before they are built, from pruning a finished tree, or from restoring after a text was written
 * without them. Children with values of their own can be kept as packed strings beside the bits.
 * Lookups combine tree, bits and strings, and materialize turns them back into plain nodes. Forms
 * are held by address, so they must outlive the nodes.
 */
#include "platform/VLXMLImpliedContent.h"

#include "platform/VLException.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLInternal.h"

#include <QMutex>

#include <libxml/parserInternals.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

using namespace VLXMLInternal;

namespace {

// An element's form and which of its children it leaves out are kept in
// its record (VLXMLInternal::NodeRecord), not in libxml2's own fields.
constexpr size_t kMaximumFormChildren = 64;

// Form names are compared as bare strings, so an element in a namespace, prefixed or default,
// never stands for a child of a form.
bool impliedIsPlainElement(const xmlNode *node)
{
    return node->type == XML_ELEMENT_NODE && !node->ns;
}

// Whether a handle refers to the node, one of its attributes or anything
// below it.
bool impliedNodeIsHeld(const xmlNode *node)
{
    if (handleOfNode(node))
        return true;
    if (node->type != XML_ELEMENT_NODE)
        return false;
    // An attribute can have a handle of its own, so a node without one still counts as held.
    // Callers free the node when the answer is false, and a handle missed here would refer to
    // freed memory.
    for (const xmlAttr *a = node->properties; a; a = a->next) {
        if (handleOfNode(a))
            return true;
    }
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (impliedNodeIsHeld(c))
            return true;
    }
    return false;
}

// Whether the element's attributes are exactly the child's implied ones, in
// their order.
// Whether the element's attributes are named as the child's implied ones, in
// their order, each a plain text; `take(implied, text)` sees each text (none
// for an attribute without) and may refuse it.
template <typename F>
bool impliedAttributesNamed(const xmlNode *node, const VLXMLImpliedForm::Child &child, F &&take)
{
    // Namespace declarations are not among the properties, and a form has no place for them, so an
    // element with one would lose it when left out.
    if (node->nsDef)
        return false;
    const xmlAttr *a = node->properties;
    for (const VLXMLImpliedForm::Attribute &implied : child.attributes) {
        if (!a || a->ns || !xmlStrEqual(a->name, xmlChars(implied.name)))
            return false;
        const xmlNode *text = a->children;
        // A value spread over several nodes, as with an entity reference inside it, is refused,
        // because just one text can be compared or kept. An attribute with no child node passes
        // null on, and `take` decides.
        if ((text && (text->next || text->type != XML_TEXT_NODE)) || !take(implied, text))
            return false;
        a = a->next;
    }
    // Attributes beyond the implied ones end the match: with a and b implied, an element that has
    // a, b and c arrives here at c and gives false.
    return !a;
}

// Names, order and values must all agree. An attribute with no text node is refused even when the
// implied value is empty, while a text node with null content counts as the empty string.
bool impliedHasAttributes(const xmlNode *node, const VLXMLImpliedForm::Child &child)
{
    return impliedAttributesNamed(node, child, [](const VLXMLImpliedForm::Attribute &implied, const xmlNode *text) {
        return text && xmlStrEqual(text->content ? text->content : BAD_CAST "", xmlChars(implied.value));
    });
}

// Whether the element is exactly the implied child, its children included.
bool impliedInFull(const xmlNode *node, const VLXMLImpliedForm::Child &child)
{
    if (!impliedIsPlainElement(node) || !xmlStrEqual(node->name, xmlChars(child.name))
        || !impliedHasAttributes(node, child))
        return false;
    const xmlNode *c = node->children;
    if (child.content) {
        if (child.content->separately()) {
            // Each child it holds is implied in full, each other one left out.
            if (VLXMLImpliedContent::formOfNode(node) != child.content)
                return false;
            quint64 present = 0;
            for (; c; c = c->next) {
                const int k =
                    impliedIsPlainElement(c) ? child.content->indexOf(reinterpret_cast<const char *>(c->name)) : -1;
                if (k < 0 || !impliedInFull(c, child.content->children()[size_t(k)]))
                    return false;
                present |= quint64(1) << k;
            }
            // An absent grandchild must be marked as left out. With three children, one present
            // (001) and one left out (010), the union 011 is not 111, so the third was really
            // removed and the element is not the implied one. A grandchild held with values of its
            // own is not in leftOutOfNode and fails here too.
            return (present | VLXMLImpliedContent::leftOutOfNode(node)) == child.content->everyChild();
        }
        for (const VLXMLImpliedForm::Child &grandchild : child.content->children()) {
            // Content that goes together has to be there whole and in order, since no bits record
            // a part of it.
            if (!c || !impliedInFull(c, grandchild))
                return false;
            c = c->next;
        }
    }
    return !c;
}

// Tests kind and order, not completeness: children may be missing, but each one present must be
// plain and stand later in the form than the one before it. With a form a, b, c the children a, c
// pass; c, a fail, because the search for a starts after c, and a second a fails the same way.
bool impliedConforms(const xmlNode *element, const VLXMLImpliedForm &form)
{
    int next = 0;
    for (const xmlNode *c = element->children; c; c = c->next) {
        if (!impliedIsPlainElement(c))
            return false;
        const int k = form.indexOf(reinterpret_cast<const char *>(c->name), next);
        if (k < 0)
            return false;
        next = k + 1;
    }
    return true;
}

// Gives the form to an element already in the tree and goes on into children whose own content is
// left out separately. Nothing is removed, and a child that is absent is not taken as left out:
// the bits start at 0. Returns false, with nothing changed, when the form's children go together
// or the element's children do not conform. A nested child that does not conform merely goes
// without a form.
bool impliedAdoptNode(xmlNode *element, const VLXMLImpliedForm &form)
{
    if (!form.separately() || !impliedConforms(element, form))
        return false;
    // An element that already has the form (read with it, or restored from
    // a text that left its children out) keeps what it leaves out.
    if (VLXMLImpliedContent::formOfNode(element) != &form) {
        VLXMLImpliedContent::setFormOfNode(element, &form);
        makeNodeRecord(element).leftOut = 0;
    }
    for (xmlNode *c = element->children; c; c = c->next) {
        const VLXMLImpliedForm::Child &child =
            form.children()[size_t(form.indexOf(reinterpret_cast<const char *>(c->name)))];
        if (child.content && child.content->separately())
            impliedAdoptNode(c, *child.content);
    }
    return true;
}

void dropHeld(xmlNode *element, int k);

// Swaps each child that equals its implied form for a bit in the record. The child is pruned
// before it is compared, so one that has to stay, for a changed attribute or a handle, still loses
// the implied children below it.
void impliedLeaveOut(xmlNode *element)
{
    const VLXMLImpliedForm *form = VLXMLImpliedContent::formOfNode(element);
    if (!form)
        return;
    // A child kept with no attributes is the implied one, as an empty
    // element made in the tree would be.
    if (const NodeRecord *record = nodeRecordOf(element); record && record->held) {
        // The indexes are collected first because dropHeld erases from the list being walked and
        // may free it. The child's bit in leftOut stays set, so it then counts as left out with
        // its implied values.
        std::vector<int> empty;
        for (const NodeRecord::HeldAttributes &held : record->held->children) {
            if (!held.shaped && held.pairs.isEmpty())
                empty.push_back(held.index);
        }
        for (const int k : empty)
            dropHeld(element, k);
    }
    xmlNode *c = element->children;
    while (c) {
        // Taken now, as the child may be freed below.
        xmlNode *next = c->next;
        const int k = impliedIsPlainElement(c) ? form->indexOf(reinterpret_cast<const char *>(c->name)) : -1;
        if (k >= 0) {
            impliedLeaveOut(c);
            // A handle anywhere in the child keeps it in the tree, since the handle refers to the
            // node itself and not to its content.
            if (impliedInFull(c, form->children()[size_t(k)]) && !impliedNodeIsHeld(c)) {
                xmlUnlinkNode(c);
                xmlFreeNode(c);
                makeNodeRecord(element).leftOut |= quint64(1) << k;
            }
        }
        c = next;
    }
}

// The bit set of the form's children the element holds.
quint64 impliedPresentChildren(const xmlNode *element, const VLXMLImpliedForm &form)
{
    // The search starts after the last match and falls back to the whole form for a child out of
    // order; other nodes are passed over, where impliedConforms would refuse them. A form a, b, c
    // with the children c, a gives 101.
    quint64 present = 0;
    int next = 0;
    for (const xmlNode *c = element->children; c; c = c->next) {
        if (!impliedIsPlainElement(c))
            continue;
        const char *name = reinterpret_cast<const char *>(c->name);
        int k = form.indexOf(name, next);
        if (k < 0)
            k = form.indexOf(name);
        if (k >= 0) {
            present |= quint64(1) << k;
            next = k + 1;
        }
    }
    return present;
}

// A form further down would leave out children that restoring could not bring back, because
// impliedRestoreBelow gives forms just to the named elements and to separately left out content
// inside them.
bool impliedNoFormsBelow(const xmlNode *node)
{
    if (node->type != XML_ELEMENT_NODE)
        return true;
    if (VLXMLImpliedContent::formOfNode(node))
        return false;
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (!impliedNoFormsBelow(c))
            return false;
    }
    return true;
}

// Whether the element has `form`, holds its children in the form's order,
// each at most once and nothing else, and holds or leaves out each of them;
// and so on down for the children left out child by child, while no other
// element below has a form.
bool impliedWritesLeavingOut(const xmlNode *node, const VLXMLImpliedForm &form)
{
    if (VLXMLImpliedContent::formOfNode(node) != &form || node->nsDef)
        return false;
    quint64 present = 0;
    int next = 0;
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (!impliedIsPlainElement(c))
            return false;
        const int k = form.indexOf(reinterpret_cast<const char *>(c->name), next);
        if (k < 0)
            return false;
        next = k + 1;
        present |= quint64(1) << k;
        const VLXMLImpliedForm::Child &child = form.children()[size_t(k)];
        if (child.content && child.content->separately() ? !impliedWritesLeavingOut(c, *child.content)
                                                         : !impliedNoFormsBelow(c))
            return false;
    }
    // A child neither present, left out nor held was really removed. Read back, it would look like
    // one left out, as impliedRestoreNode marks each absent child, so the element cannot be
    // written this way: 001 and 010 out of three children give 011, not 111.
    return (present | VLXMLImpliedContent::leftOutOfNode(node) | VLXMLImpliedContent::heldOfNode(node))
           == form.everyChild();
}

// Covers the whole subtree: the outermost plain elements of that name must pass
// impliedWritesLeavingOut, and an element of another name met on the way must have no form. The
// descent stops at the named elements, as it does in impliedRestoreBelow, so writing and restoring
// deal with the same ones.
bool impliedLeavesOutCleanly(const xmlNode *node, const xmlChar *elementName, const VLXMLImpliedForm &form)
{
    if (node->type != XML_ELEMENT_NODE)
        return true;
    if (impliedIsPlainElement(node) && xmlStrEqual(node->name, elementName))
        return impliedWritesLeavingOut(node, form);
    if (VLXMLImpliedContent::formOfNode(node))
        return false;
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (!impliedLeavesOutCleanly(c, elementName, form))
            return false;
    }
    return true;
}

// Takes each child of the form that is absent as left out, so the text read must have been written
// by leaving out under the same form; a child missing for another reason would come back. With
// three children and the first and third there, present is 101 and leftOut becomes 010. An element
// that does not conform gets no form.
void impliedRestoreNode(xmlNode *node, const VLXMLImpliedForm &form)
{
    if (!impliedConforms(node, form) || node->nsDef)
        return;
    VLXMLImpliedContent::setFormOfNode(node, &form);
    quint64 present = 0;
    for (xmlNode *c = node->children; c; c = c->next) {
        const int k = form.indexOf(reinterpret_cast<const char *>(c->name));
        present |= quint64(1) << k;
        const VLXMLImpliedForm::Child &child = form.children()[size_t(k)];
        if (child.content && child.content->separately())
            impliedRestoreNode(c, *child.content);
    }
    makeNodeRecord(node).leftOut = form.everyChild() & ~present;
}

void impliedRestoreBelow(xmlNode *node, const xmlChar *elementName, const VLXMLImpliedForm &form)
{
    if (node->type != XML_ELEMENT_NODE)
        return;
    if (impliedIsPlainElement(node) && xmlStrEqual(node->name, elementName)) {
        impliedRestoreNode(node, form);
        return;
    }
    for (xmlNode *c = node->children; c; c = c->next)
        impliedRestoreBelow(c, elementName, form);
}

// A new element named `name`, detached, in `doc`, with the attributes held
// for it.
xmlNodePtr makeElementWithHeldAttributes(xmlDocPtr doc, const QByteArray &name, const QByteArray &pairs)
{
    xmlNodePtr element = xmlNewDocNode(doc, nullptr, xmlChars(name), nullptr);
    if (!element)
        throw std::bad_alloc();
    // The pairs are packed as name and value in turn, each ended by a NUL: a with value 1 and b
    // with an empty value are a, NUL, 1, NUL, b, NUL, NUL. The attributes are added in that order.
    forEachHeldAttribute(pairs, [element](const char *attribute, const char *value) {
        if (!xmlNewProp(element, BAD_CAST attribute, BAD_CAST value))
            throw std::bad_alloc();
    });
    return element;
}

// The implied child with the values kept for it in place of its own, its
// children included; `values` moves past those it takes.
xmlNodePtr makeShapedElement(xmlDocPtr doc, const VLXMLImpliedForm::Child &child, const char *&values)
{
    xmlNodePtr element = xmlNewDocNode(doc, nullptr, xmlChars(child.name), nullptr);
    if (!element)
        throw std::bad_alloc();
    // Just the values are stored, each ended by a NUL; the names come from the form. The order is
    // the one in which shapedValues appends: the element's own attributes, then each grandchild,
    // depth first. For attributes a and b and a grandchild with c the bytes are 1, NUL, 2, NUL, 3,
    // NUL. Changing one of the two walks alone would put values under the wrong names.
    for (const VLXMLImpliedForm::Attribute &attribute : child.attributes) {
        if (!xmlNewProp(element, xmlChars(attribute.name), BAD_CAST values))
            throw std::bad_alloc();
        values += std::strlen(values) + 1;
    }
    if (child.content) {
        for (const VLXMLImpliedForm::Child &grandchild : child.content->children())
            xmlAddChild(element, makeShapedElement(doc, grandchild, values));
    }
    return element;
}

// The element made from what is kept for the form's child.
xmlNodePtr makeHeldElement(xmlDocPtr doc, const VLXMLImpliedForm::Child &child, const NodeRecord::HeldAttributes &held)
{
    // The `shaped` flag alone tells the two layouts apart, pairs of name and value or values
    // without names; nothing in the bytes does.
    if (!held.shaped)
        return makeElementWithHeldAttributes(doc, child.name, held.pairs);
    const char *values = held.pairs.constData();
    return makeShapedElement(doc, child, values);
}

// Appends the attribute values of `node` and of the elements below it to
// `values` when the node has the shape of the implied child (names, the
// attributes' names in order, nothing else: no text, no namespace).
bool shapedValues(const xmlNode *node, const VLXMLImpliedForm::Child &child, QByteArray &values)
{
    // On failure `values` may already hold texts of the part that matched, so a caller must throw
    // the array away.
    if (!impliedIsPlainElement(node) || !xmlStrEqual(node->name, xmlChars(child.name)))
        return false;
    const bool named =
        impliedAttributesNamed(node, child, [&values](const VLXMLImpliedForm::Attribute &, const xmlNode *text) {
            // An attribute without text is stored as an empty string, which keeps its place in the
            // sequence that makeShapedElement reads by position.
            const char *value = text && text->content ? reinterpret_cast<const char *>(text->content) : "";
            values.append(value, qsizetype(std::strlen(value)) + 1);
            return true;
        });
    if (!named)
        return false;
    const xmlNode *c = node->children;
    if (child.content) {
        for (const VLXMLImpliedForm::Child &grandchild : child.content->children()) {
            if (!c || !shapedValues(c, grandchild, values))
                return false;
            c = c->next;
        }
    }
    return !c;
}

// The attribute pairs without `attribute`; with it appended when `value`
// is not null.
QByteArray withHeldAttribute(const QByteArray &pairs, const QByteArray &attribute, const QByteArray *value)
{
    // An attribute already there is skipped and written again at the end, so setting it moves it
    // last: a=1, b=2 with a set to 3 becomes b=2, a=3.
    QByteArray out;
    out.reserve(pairs.size() + attribute.size() + (value ? value->size() : 0) + 2);
    forEachHeldAttribute(pairs, [&](const char *name, const char *text) {
        if (attribute == name)
            return;
        out.append(name, qsizetype(std::strlen(name)) + 1);
        out.append(text, qsizetype(std::strlen(text)) + 1);
    });
    if (value) {
        // The size plus one takes in the NUL that QByteArray keeps after its own data, and that
        // NUL ends the packed string.
        out.append(attribute.constData(), attribute.size() + 1);
        out.append(value->constData(), value->size() + 1);
    }
    return out;
}

// Takes away what the element holds for its child `k`.
void dropHeld(xmlNode *element, int k)
{
    NodeRecord *record = nodeRecordOf(element);
    if (!record || !record->held || !(record->held->mask & (quint64(1) << k)))
        return;
    // The bit in leftOut is not touched: the child afterwards counts as left out with its implied
    // values, unless the caller clears the bit or puts the child in the tree.
    auto &children = record->held->children;
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [k](const NodeRecord::HeldAttributes &held) { return held.index == k; }),
                   children.end());
    record->held->mask &= ~(quint64(1) << k);
    if (!record->held->mask)
        record->held.reset();
}

// Counts held children as well as those left out as implied, in the node itself and in all
// elements below it.
bool impliedLeavesOutBelow(const xmlNode *node)
{
    if (node->type != XML_ELEMENT_NODE)
        return false;
    if (VLXMLImpliedContent::leftOutOfNode(node) || VLXMLImpliedContent::heldOfNode(node))
        return true;
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (impliedLeavesOutBelow(c))
            return true;
    }
    return false;
}

} // namespace

namespace VLXMLInternal {

// The mask answers a miss without walking the list, and a null `held` is allowed. The pointer is
// into the list, so it must not be used once the list changes, as dropHeld changes it.
const NodeRecord::HeldAttributes *heldEntryOf(const NodeRecord::Held *held, int index)
{
    if (!held || !(held->mask & (quint64(1) << index)))
        return nullptr;
    for (const NodeRecord::HeldAttributes &child : held->children) {
        if (child.index == index)
            return &child;
    }
    return nullptr;
}

} // namespace VLXMLInternal

// --- Forms ---------------------------------------------------------------------------

VLXMLImpliedForm::VLXMLImpliedForm(std::vector<Child> children, bool separately)
    : m_children(std::move(children)), m_separately(separately)
{
    // Each child has one bit of a quint64, which sets the limit: a shift by 64 or more would be
    // undefined.
    if (m_children.size() > kMaximumFormChildren)
        VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                           QStringLiteral("An implied form holds at most 64 children"));
    for (const Child &child : m_children) {
        // The markup is made once, at the same index as its child, and its lengths are summed up
        // for the form's written size.
        m_childMarkup.push_back(VLXMLInternal::writtenImpliedChild(child));
        m_writtenSize += m_childMarkup.back().size();
    }
}

// Compares exact bytes, starting at `from`. Callers that demand the form's order pass the index
// after their last match; a negative start counts as 0, and one past the end gives -1.
int VLXMLImpliedForm::indexOf(const char *name, int from) const
{
    const auto count = int(m_children.size());
    for (int i = std::max(from, 0); i < count; ++i) {
        if (std::strcmp(m_children[size_t(i)].name.constData(), name) == 0)
            return i;
    }
    return -1;
}

// --- Reading around what is left out ------------------------------------------------------

namespace {
// A count for each thread and not a flag, because the scopes nest, as when childForName calls
// insertInPlace: the end of the inner one must not end the outer one.
thread_local int t_leanAccess = 0;
std::atomic<quint64> s_completed{0};
} // namespace

VLXMLImpliedContent::LeanAccess::LeanAccess()
{
    ++t_leanAccess;
}

VLXMLImpliedContent::LeanAccess::~LeanAccess()
{
    --t_leanAccess;
}

bool VLXMLImpliedContent::inLeanAccess()
{
    return t_leanAccess > 0;
}

bool VLXMLImpliedContent::leavesOutBelow(const _xmlNode *node)
{
    return node && impliedLeavesOutBelow(node);
}

quint64 VLXMLImpliedContent::completedCount()
{
    // The relaxed order makes this a bare count: seeing it grow says nothing about whether other
    // memory written by that thread can be seen yet.
    return s_completed.load(std::memory_order_relaxed);
}

void VLXMLImpliedContent::countCompleted()
{
    s_completed.fetch_add(1, std::memory_order_relaxed);
}

// --- Nodes ---------------------------------------------------------------------------

const VLXMLImpliedForm *VLXMLImpliedContent::formOfNode(const _xmlNode *node)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return nullptr;
    const NodeRecord *record = nodeRecordOf(node);
    return record ? record->form : nullptr;
}

// Null takes the whole record away, left-out bits and held values included, so what is still
// needed must be moved out first, as materialize does. Setting a form leaves the bits as they
// were; callers that start afresh set leftOut themselves.
void VLXMLImpliedContent::setFormOfNode(_xmlNode *node, const VLXMLImpliedForm *form)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return;
    if (form)
        makeNodeRecord(node).form = form;
    else
        dropNodeRecord(node);
}

// True when no child of the form was really removed: each one is in the tree, left out or held.
// False for a null element or one without a form.
bool VLXMLImpliedContent::accountsForAllChildren(const std::shared_ptr<VLXMLElement> &element)
{
    const LeanAccess lean;
    const xmlNode *node = element ? element->node() : nullptr;
    const VLXMLImpliedForm *form = formOfNode(node);
    if (!form)
        return false;
    return (impliedPresentChildren(node, *form) | leftOutOfNode(node) | heldOfNode(node)) == form->everyChild();
}

bool VLXMLImpliedContent::leavesOutAnything(const std::shared_ptr<VLXMLElement> &element)
{
    return element && impliedLeavesOutBelow(element->node());
}

// Held children have their bit in leftOut too and are masked out here: leftOut 110 with held 010
// gives 100. A bit can also stay set for a child that is back in the tree, since childForName does
// not clear it, so callers look for the child itself first or combine this with the children
// present.
quint64 VLXMLImpliedContent::leftOutOfNode(const _xmlNode *node)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return 0;
    const NodeRecord *record = nodeRecordOf(node);
    return record && record->form ? record->leftOut & ~heldMaskOf(record) : 0;
}

quint64 VLXMLImpliedContent::heldOfNode(const _xmlNode *node)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return 0;
    return heldMaskOf(nodeRecordOf(node));
}

// Pairs the children of both trees by position, so `to` must be a copy with the same child nodes;
// the walk stops at the end of the shorter list. An element without a form takes the record from
// its counterpart.
void VLXMLImpliedContent::copyForms(const _xmlNode *from, _xmlNode *to)
{
    if (!from || !to || from->type != XML_ELEMENT_NODE || to->type != XML_ELEMENT_NODE)
        return;
    setFormOfNode(to, formOfNode(from));
    if (formOfNode(from)) {
        const NodeRecord *source = nodeRecordOf(from);
        NodeRecord &target = makeNodeRecord(to);
        target.leftOut = source->leftOut;
        // The held values are cloned, because each record owns its list and the two elements
        // change independently.
        target.held = source->held ? std::make_unique<NodeRecord::Held>(*source->held) : nullptr;
    }
    const xmlNode *a = from->children;
    xmlNode *b = to->children;
    for (; a && b; a = a->next, b = b->next) {
        if (a->type == XML_ELEMENT_NODE)
            copyForms(a, b);
    }
}

// Builds the child whole, including content that could be left out separately, and gives none of
// the nodes a form. The document may be null, as impliedXMLData passes it.
_xmlNode *VLXMLImpliedContent::makeImpliedElement(_xmlDoc *doc, const VLXMLImpliedForm::Child &child)
{
    xmlNodePtr element = xmlNewDocNode(doc, nullptr, xmlChars(child.name), nullptr);
    if (!element)
        throw std::bad_alloc();
    for (const VLXMLImpliedForm::Attribute &attribute : child.attributes)
        xmlNewProp(element, xmlChars(attribute.name), xmlChars(attribute.value));
    if (child.content) {
        for (const VLXMLImpliedForm::Child &grandchild : child.content->children())
            xmlAddChild(element, makeImpliedElement(doc, grandchild));
    }
    return element;
}

// Makes nodes of all that is left out or held in the subtree and takes the forms away. The
// children are done first, so the walk does not go through the nodes made further down, which are
// complete already.
void VLXMLImpliedContent::materialize(_xmlNode *node)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return;
    for (xmlNode *c = node->children; c; c = c->next)
        materialize(c);
    const VLXMLImpliedForm *form = formOfNode(node);
    if (!form)
        return;
    // A set bit here means that nothing is to be made: the child is in the tree, or it is neither
    // left out nor held and so was really removed. For a form a, b, c that holds b and has leftOut
    // 101, bits 0 and 2 stay clear, and a and c are made.
    const quint64 present = impliedPresentChildren(node, *form) | ~(leftOutOfNode(node) | heldOfNode(node));
    // The children left out with attributes are made with those.
    std::unique_ptr<NodeRecord::Held> held = std::move(nodeRecordOf(node)->held);
    // This drops the record, which is why the held values were moved out of it before.
    setFormOfNode(node, nullptr);
    // Each missing child goes before the first child that comes after it in
    // the form.
    const auto &children = form->children();
    xmlNode *c = node->children;
    for (size_t k = 0; k < children.size(); ++k) {
        if (present & (quint64(1) << k))
            continue;
        // Both k and c move forward, so one pass serves all children. It stops at the first child
        // later in the form, or at null for the end; nodes the form does not list count as -1 and
        // are passed. With b in the tree, a goes before it and c is appended.
        while (c) {
            const int at = impliedIsPlainElement(c) ? form->indexOf(reinterpret_cast<const char *>(c->name)) : -1;
            if (at > int(k))
                break;
            c = c->next;
        }
        const NodeRecord::HeldAttributes *kept = heldEntryOf(held.get(), int(k));
        xmlNode *made =
            kept ? makeHeldElement(node->doc, children[k], *kept) : makeImpliedElement(node->doc, children[k]);
        if (c)
            xmlAddPrevSibling(c, made);
        else
            xmlAddChild(node, made);
    }
}

// --- Elements --------------------------------------------------------------------------

bool VLXMLImpliedContent::adopt(const std::shared_ptr<VLXMLElement> &element, const VLXMLImpliedForm &form)
{
    return element && impliedAdoptNode(element->node(), form);
}

namespace {

// A new element of the document, on its own, in the form and leaving out
// each of the form's children.
xmlNodePtr newElementLeavingOutEveryChild(xmlDocPtr document, const QByteArray &name, const VLXMLImpliedForm &form)
{
    if (!form.separately())
        VLException::raise(QStringLiteral("ImpliedForm"),
                           QStringLiteral("A form whose children go together cannot leave out each of them"));
    xmlNodePtr node = xmlNewDocNode(document, nullptr, xmlChars(name), nullptr);
    if (!node)
        throw std::bad_alloc();
    VLXMLImpliedContent::setFormOfNode(node, &form);
    makeNodeRecord(node).leftOut = form.everyChild();
    return node;
}

} // namespace

std::shared_ptr<VLXMLElement> VLXMLImpliedContent::impliedElement(const QByteArray &name, const VLXMLImpliedForm &form,
                                                                  const std::shared_ptr<VLXMLElement> &sameDocumentAs)
{
    if (!sameDocumentAs)
        VLException::raise(QStringLiteral("ImpliedForm"), QStringLiteral("No element to take the document from"));
    return VLXMLNode::wrapAs<VLXMLElement>(newElementLeavingOutEveryChild(sameDocumentAs->node()->doc, name, form));
}

void VLXMLImpliedContent::insertImpliedElement(const std::shared_ptr<VLXMLElement> &parent, const QByteArray &name,
                                               const VLXMLImpliedForm &form,
                                               const std::shared_ptr<VLXMLElement> &before)
{
    // `before` must be a child of this very parent; null means at the end.
    if (!parent || (before && before->node()->parent != parent->node()))
        VLException::raise(QStringLiteral("ImpliedForm"), QStringLiteral("No place for the element"));
    xmlNodePtr node = newElementLeavingOutEveryChild(parent->node()->doc, name, form);
    // An element beside elements: libxml2 merges no text here, and the node
    // is already in the parent's document.
    if (before)
        xmlAddPrevSibling(before->node(), node);
    else
        xmlAddChild(parent->node(), node);
    // A tree being read takes one for each of many elements, which the
    // markup it was read from lacked: the document's next write is that
    // much longer.
    const qsizetype written = form.children().empty() ? 3 + name.size() : 5 + 2 * name.size() + form.writtenSize();
    // An empty-element tag takes 3 characters beside the name, a start and an end tag 5 beside the
    // name written twice. A name of 4 characters thus counts 7 for a form without children, and 13
    // plus the children's markup otherwise.
    VLXMLDocument::addToSizeHint(node->doc, written);
}

void VLXMLImpliedContent::leaveOutDefaults(const std::shared_ptr<VLXMLElement> &element)
{
    if (element)
        impliedLeaveOut(element->node());
}

const VLXMLImpliedForm *VLXMLImpliedContent::formOf(const std::shared_ptr<VLXMLElement> &element)
{
    return element ? formOfNode(element->node()) : nullptr;
}

// Finds the child or, with `create`, makes it and puts it at its place in the form. It is made
// from the held values if there are some, with its implied content if it was left out, and bare if
// it had been removed; a name the form does not list gives a new element at the end. Without
// `create` a left out child gives null, and impliedChild can show it instead.
std::shared_ptr<VLXMLElement> VLXMLImpliedContent::childForName(const std::shared_ptr<VLXMLElement> &element,
                                                                const QString &name, bool create)
{
    const LeanAccess lean;
    if (!element || name.isEmpty())
        return nullptr;
    if (auto found = element->firstElementForName(name))
        return found;
    if (!create)
        return nullptr;
    const VLXMLImpliedForm *form = formOf(element);
    const QByteArray utf8 = name.toUtf8();
    const int k = form ? form->indexOf(utf8.constData()) : -1;
    std::shared_ptr<VLXMLElement> child;
    if (k >= 0) {
        const VLXMLImpliedForm::Child &implied = form->children()[size_t(k)];
        // An index of 0 or more means that there is a form, and the form stands in the record, so
        // the record is not null here.
        if (const NodeRecord::HeldAttributes *held = heldEntryOf(nodeRecordOf(element->node())->held.get(), k)) {
            // It comes into the tree with its attributes; left out as
            // implied once it is taken away again, as before it took them.
            child = VLXMLNode::wrapAs<VLXMLElement>(makeHeldElement(element->node()->doc, implied, *held));
            // Comes after the element is made, because `held` points into the list that this
            // changes.
            dropHeld(element->node(), k);
            insertInPlace(element, child);
            return child;
        }
        const bool wasLeftOut = leftOutOfNode(element->node()) & (quint64(1) << k);
        const bool separately = implied.content && implied.content->separately();
        // Left out, it comes back as it was implied; otherwise it is new.
        const VLXMLImpliedForm::Child bare{implied.name, {}, nullptr};
        const VLXMLImpliedForm::Child shallow{implied.name, implied.attributes, nullptr};
        // Content left out separately is not built: the child gets its attributes alone and then
        // the form, with all grandchildren marked as left out. A child that was not left out had
        // been removed, so it comes back empty and with no bits set.
        xmlNodePtr made = makeImpliedElement(element->node()->doc, !wasLeftOut ? bare : separately ? shallow : implied);
        if (separately) {
            setFormOfNode(made, implied.content);
            makeNodeRecord(made).leftOut = wasLeftOut ? implied.content->everyChild() : 0;
        }
        child = VLXMLNode::wrapAs<VLXMLElement>(made);
    } else {
        child = VLXMLElement::initWithName(name);
    }
    insertInPlace(element, child);
    return child;
}

// Shows a left out or held child as a detached element and changes neither tree nor record, so
// edits to the result do not reach `element`; childForName with `create` is for that. Null when
// the child is in the tree, is not in the form or was really removed.
std::shared_ptr<VLXMLElement> VLXMLImpliedContent::impliedChild(const std::shared_ptr<VLXMLElement> &element,
                                                                const QString &name)
{
    const LeanAccess lean;
    const VLXMLImpliedForm *form = formOf(element);
    if (!form || element->firstElementForName(name))
        return nullptr;
    const QByteArray utf8 = name.toUtf8();
    const int k = form->indexOf(utf8.constData());
    if (k < 0)
        return nullptr;
    if (const NodeRecord::HeldAttributes *held = heldEntryOf(nodeRecordOf(element->node())->held.get(), k))
        return VLXMLNode::wrapAs<VLXMLElement>(
            makeHeldElement(element->node()->doc, form->children()[size_t(k)], *held));
    if (!(leftOutOfNode(element->node()) & (quint64(1) << k)))
        return nullptr;
    return VLXMLNode::wrapAs<VLXMLElement>(makeImpliedElement(element->node()->doc, form->children()[size_t(k)]));
}

void VLXMLImpliedContent::insertInPlace(const std::shared_ptr<VLXMLElement> &element,
                                        const std::shared_ptr<VLXMLElement> &child)
{
    const LeanAccess lean;
    if (!element || !child)
        return;
    const VLXMLImpliedForm *form = formOf(element);
    if (!form) {
        element->addChild(child);
        return;
    }
    const QByteArray utf8 = child->name().toUtf8();
    const int k = form->indexOf(utf8.constData());
    int index = 0;
    if (k >= 0) {
        // Stops at the first child later in the form; nodes the form does not list count as -1 and
        // are passed. For a form a, b, c and the children a, c, inserting b stops at c with index
        // 1. With no later child the index ends as the number of children, which appends.
        for (const xmlNode *c = element->node()->children; c; c = c->next, ++index) {
            const int at = impliedIsPlainElement(c) ? form->indexOf(reinterpret_cast<const char *>(c->name)) : -1;
            if (at > k)
                break;
        }
    } else {
        index = element->childCount();
    }
    element->insertChild(child, index);
}

// Changes the record and not the tree. Held values are dropped either way: a child marked as left
// out has its implied values from then on, and one marked otherwise counts as removed if the tree
// does not hold it. Without a form, or for a name not in it, nothing happens.
void VLXMLImpliedContent::setLeftOut(const std::shared_ptr<VLXMLElement> &element, const QString &name, bool leftOut)
{
    const VLXMLImpliedForm *form = formOf(element);
    if (!form)
        return;
    const QByteArray utf8 = name.toUtf8();
    const int k = form->indexOf(utf8.constData());
    if (k < 0)
        return;
    dropHeld(element->node(), k);
    if (leftOut)
        makeNodeRecord(element->node()).leftOut |= quint64(1) << k;
    else
        makeNodeRecord(element->node()).leftOut &= ~(quint64(1) << k);
}

quint64 VLXMLImpliedContent::leftOutOf(const std::shared_ptr<VLXMLElement> &element)
{
    return element ? leftOutOfNode(element->node()) : 0;
}

namespace {

// The index of the child `name` that `element` may keep attributes of; -1
// when it may not.
int heldChildIndex(const xmlNode *node, const QString &name)
{
    const VLXMLImpliedForm *form = VLXMLImpliedContent::formOfNode(node);
    if (!form)
        return -1;
    const QByteArray utf8 = name.toUtf8();
    const int k = form->indexOf(utf8.constData());
    if (k < 0)
        return -1;
    const VLXMLImpliedForm::Child &child = form->children()[size_t(k)];
    // A child with implied attributes or content is kept by its shape, as values without names,
    // which the pairs handled by the callers cannot describe.
    if (!child.attributes.empty() || child.content)
        return -1;
    const NodeRecord *record = nodeRecordOf(node);
    // Tests the raw bits and not leftOutOfNode, which would hide a child that already holds
    // attributes and so refuse its second one.
    if (!record || !(record->leftOut & (quint64(1) << k)))
        return -1;
    // Held only while the tree does not hold the child itself.
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (impliedIsPlainElement(c) && xmlStrEqual(c->name, xmlChars(child.name)))
            return -1;
    }
    return k;
}

} // namespace

// Worth asking first: where this is false, setLeftOutChildAttribute returns without storing
// anything and without telling.
bool VLXMLImpliedContent::keepsAttributesOfLeftOut(const std::shared_ptr<VLXMLElement> &element, const QString &name)
{
    return element && heldChildIndex(element->node(), name) >= 0;
}

// Sets an attribute of a child that stays out of the tree. A null value removes the attribute,
// while an empty one is stored as empty. Removing the last attribute leaves an entry without
// pairs, which impliedLeaveOut later turns into a child left out as implied.
void VLXMLImpliedContent::setLeftOutChildAttribute(const std::shared_ptr<VLXMLElement> &element, const QString &name,
                                                   const QString &attribute, const QString &value)
{
    const int k = element ? heldChildIndex(element->node(), name) : -1;
    if (k < 0)
        return;
    NodeRecord &record = makeNodeRecord(element->node());
    const QByteArray *current = heldAttributesOf(record.held.get(), k);
    const QByteArray text = value.toUtf8();
    // Attribute texts end at their first NUL, as libxml2's do.
    const QByteArray stored(text.constData(), qsizetype(std::strlen(text.constData())));
    // Computed before the entry is changed, since `current` points to the pairs inside it.
    const QByteArray pairs =
        withHeldAttribute(current ? *current : QByteArray(), attribute.toUtf8(), value.isNull() ? nullptr : &stored);
    if (!record.held)
        record.held = std::make_unique<NodeRecord::Held>();
    record.held->mask |= quint64(1) << k;
    for (NodeRecord::HeldAttributes &held : record.held->children) {
        if (held.index == k) {
            held.pairs = pairs;
            return;
        }
    }
    record.held->children.push_back({k, pairs});
}

// Records the values of a detached child instead of adding it to the tree; the child is neither
// linked nor altered. Returns false, with the record unchanged, when the child has a parent, is
// not in the form, has content left out separately, already stands in the tree, or differs from
// the implied child in more than attribute values.
bool VLXMLImpliedContent::leaveOutInShape(const std::shared_ptr<VLXMLElement> &element,
                                          const std::shared_ptr<VLXMLElement> &child)
{
    const LeanAccess lean;
    const VLXMLImpliedForm *form = formOf(element);
    if (!form || !child || child->node()->parent)
        return false;
    const int k = form->indexOf(reinterpret_cast<const char *>(child->node()->name));
    if (k < 0)
        return false;
    const VLXMLImpliedForm::Child &implied = form->children()[size_t(k)];
    if (implied.content && implied.content->separately())
        return false;
    for (const xmlNode *c = element->node()->children; c; c = c->next) {
        if (impliedIsPlainElement(c) && xmlStrEqual(c->name, xmlChars(implied.name)))
            return false;
    }
    QByteArray values;
    if (!shapedValues(child->node(), implied, values))
        return false;
    NodeRecord &record = makeNodeRecord(element->node());
    // Removes an earlier entry, so that the index has one and no more. It may free the whole list,
    // so `held` is tested after it.
    dropHeld(element->node(), k);
    record.leftOut |= quint64(1) << k;
    if (!record.held)
        record.held = std::make_unique<NodeRecord::Held>();
    record.held->mask |= quint64(1) << k;
    record.held->children.push_back({k, values, true});
    return true;
}

// Moves a child from the tree into the record, the reverse of what childForName does with a held
// one. The tree stays as it is when the child is absent, already held, referred to by a handle, or
// has something the record cannot express, such as text or a prefixed attribute.
void VLXMLImpliedContent::keepChildLeftOut(const std::shared_ptr<VLXMLElement> &element, const QString &name)
{
    const LeanAccess lean;
    const VLXMLImpliedForm *form = formOf(element);
    if (!form)
        return;
    const QByteArray utf8 = name.toUtf8();
    const int k = form->indexOf(utf8.constData());
    const NodeRecord *record = nodeRecordOf(element->node());
    if (k < 0 || !record || heldEntryOf(record->held.get(), k))
        return;
    const VLXMLImpliedForm::Child &implied = form->children()[size_t(k)];
    xmlNode *child = element->node()->children;
    while (child && !(impliedIsPlainElement(child) && xmlStrEqual(child->name, xmlChars(implied.name))))
        child = child->next;
    if (!child || impliedNodeIsHeld(child) || child->nsDef)
        return;
    NodeRecord::HeldAttributes kept{k, {}, false};
    // A child implied bare may have any unprefixed attributes, so their names are stored with the
    // values. Any other child must match the implied shape and stores its values alone.
    if (implied.attributes.empty() && !implied.content) {
        if (child->children)
            return;
        for (const xmlAttr *a = child->properties; a; a = a->next) {
            const xmlNode *text = a->children;
            if (a->ns || (text && (text->next || text->type != XML_TEXT_NODE)))
                return;
            const char *value = text && text->content ? reinterpret_cast<const char *>(text->content) : "";
            kept.pairs.append(reinterpret_cast<const char *>(a->name), qsizetype(std::strlen(chars(a->name))) + 1);
            kept.pairs.append(value, qsizetype(std::strlen(value)) + 1);
        }
    } else if (!(implied.content && implied.content->separately()) && shapedValues(child, implied, kept.pairs)) {
        kept.shaped = true;
    } else {
        return;
    }
    // The values are copied by now, which matters because their texts are freed with the node. No
    // return follows before the record is written, so a child taken out is not lost.
    xmlUnlinkNode(child);
    xmlFreeNode(child);
    NodeRecord &own = makeNodeRecord(element->node());
    own.leftOut |= quint64(1) << k;
    if (!own.held)
        own.held = std::make_unique<NodeRecord::Held>();
    own.held->mask |= quint64(1) << k;
    own.held->children.push_back(std::move(kept));
}

// Gives -1 when no entry is kept for the child, and 0 when there is an entry without attributes.
int VLXMLImpliedContent::keptAttributeCount(const std::shared_ptr<VLXMLElement> &element, const QString &name)
{
    const int k = element ? heldChildIndex(element->node(), name) : -1;
    const QByteArray *pairs = k >= 0 ? heldAttributesOf(nodeRecordOf(element->node())->held.get(), k) : nullptr;
    if (!pairs)
        return -1;
    int count = 0;
    forEachHeldAttribute(*pairs, [&count](const char *, const char *) { ++count; });
    return count;
}

// A null QString means that the child or the attribute is not kept; an attribute kept with an
// empty value gives an empty string that is not null.
QString VLXMLImpliedContent::leftOutChildAttribute(const std::shared_ptr<VLXMLElement> &element, const QString &name,
                                                   const QString &attribute)
{
    const int k = element ? heldChildIndex(element->node(), name) : -1;
    const QByteArray *pairs = k >= 0 ? heldAttributesOf(nodeRecordOf(element->node())->held.get(), k) : nullptr;
    if (!pairs)
        return QString();
    const QByteArray wanted = attribute.toUtf8();
    QString found;
    forEachHeldAttribute(*pairs, [&](const char *attributeName, const char *value) {
        if (wanted == attributeName)
            found = QString::fromUtf8(value);
    });
    return found;
}

// False for a child held with values of its own, which leftOutOfNode masks out, and for a child
// standing in the tree although its bit is still set.
bool VLXMLImpliedContent::isLeftOut(const std::shared_ptr<VLXMLElement> &element, const QString &name)
{
    const LeanAccess lean;
    const VLXMLImpliedForm *form = formOf(element);
    if (!form || element->firstElementForName(name))
        return false;
    const QByteArray utf8 = name.toUtf8();
    const int k = form->indexOf(utf8.constData());
    return k >= 0 && (leftOutOfNode(element->node()) & (quint64(1) << k));
}

// Builds the child without a document, just to write it, and frees it again. Gives an empty array
// for a name the form does not list.
QByteArray VLXMLImpliedContent::impliedXMLData(const VLXMLImpliedForm &form, const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    const int k = form.indexOf(utf8.constData());
    if (k < 0)
        return QByteArray();
    xmlNodePtr made = makeImpliedElement(nullptr, form.children()[size_t(k)]);
    QByteArray out;
    writeNode(out, made, false);
    xmlFreeNode(made);
    return out;
}

// The whole subtree is tested before anything is written, so on false `out` is unchanged and the
// caller can write the element in another way. Whoever reads the text back has to call
// restoreLeftOut with the same name and form to account for the missing children.
bool VLXMLImpliedContent::appendLeavingOutImplied(QByteArray &out, const std::shared_ptr<VLXMLElement> &element,
                                                  const QByteArray &elementName, const VLXMLImpliedForm &form)
{
    if (!element || !impliedLeavesOutCleanly(element->node(), xmlChars(elementName), form))
        return false;
    writeNode(out, element->node(), false, true);
    return true;
}

void VLXMLImpliedContent::restoreLeftOut(const std::shared_ptr<VLXMLElement> &element, const QByteArray &elementName,
                                         const VLXMLImpliedForm &form)
{
    if (element)
        impliedRestoreBelow(element->node(), xmlChars(elementName), form);
}

void VLXMLImpliedContent::putBackLeftOut(const std::shared_ptr<VLXMLElement> &element)
{
    if (element)
        materialize(element->node());
}

// --- Reading -----------------------------------------------------------------------------

namespace {

struct ImpliedReadForm
{
    QByteArray name;
    const VLXMLImpliedForm *form = nullptr;
};

constexpr int kMaximumReadForms = 4;

// Written before any parse that uses them (at start-up); read by parses
// on any thread.
std::atomic<int> &impliedReadFormCount()
{
    static std::atomic<int> count{0};
    return count;
}

// An array of fixed size, so the entries do not move while parses read them.
ImpliedReadForm *impliedReadForms()
{
    static ImpliedReadForm forms[kMaximumReadForms];
    return forms;
}

// One event of a child's implied form written out in full: the start of an
// element (its name and attributes, in order) or the end of the last one
// started.
struct ImpliedEvent
{
    bool start = true;
    const VLXMLImpliedForm::Child *child = nullptr;
};

// Starts and ends come in document order, so a child c with one grandchild g gives start c, start
// g, end g, end c. Content is written out even where it could be left out separately, since the
// markup to be recognised has it in full.
void impliedFlatten(const VLXMLImpliedForm::Child &child, std::vector<ImpliedEvent> &events)
{
    events.push_back({true, &child});
    if (child.content) {
        for (const VLXMLImpliedForm::Child &grandchild : child.content->children())
            impliedFlatten(grandchild, events);
    }
    events.push_back({false, &child});
}

// The events of each child of a form, made once per form.
const std::vector<std::vector<ImpliedEvent>> &impliedEventsOf(const VLXMLImpliedForm &form)
{
    static QMutex lock;
    // Never destroyed, as the forms are not; a map's nodes keep their place,
    // so what was handed out stays valid.
    static auto &made = *new std::unordered_map<const VLXMLImpliedForm *, std::vector<std::vector<ImpliedEvent>>>();
    // Parses on several threads may ask for the same form at once. The key is the form's address:
    // a form freed and another made in its place would be given the old events.
    QMutexLocker locker(&lock);
    auto [at, isNew] = made.try_emplace(&form);
    if (isNew) {
        for (const VLXMLImpliedForm::Child &child : form.children()) {
            at->second.emplace_back();
            impliedFlatten(child, at->second.back());
        }
    }
    return at->second;
}

// Empty text counts as blank.
bool impliedIsBlank(const xmlChar *text, int length)
{
    for (int i = 0; i < length; ++i) {
        if (!IS_BLANK_CH(text[i]))
            return false;
    }
    return true;
}

} // namespace

// Sets the form by which plain elements of that name are read. A second call for a name replaces
// its form, and a null form has such elements read as usual again. A fifth name raises.
void VLXMLImpliedContent::readWithForm(const char *name, const VLXMLImpliedForm *form)
{
    static QMutex lock;
    QMutexLocker locker(&lock);
    ImpliedReadForm *forms = impliedReadForms();
    const int count = impliedReadFormCount().load();
    for (int i = 0; i < count; ++i) {
        if (forms[i].name == name) {
            forms[i].form = form;
            return;
        }
    }
    if (count >= kMaximumReadForms)
        VLException::raise(QStringLiteral("NSInternalInconsistencyException"),
                           QStringLiteral("Too many elements read with forms"));
    forms[count] = {QByteArray(name), form};
    // Stored after the entry is filled in, so a reader that sees the new count also sees the
    // complete entry.
    impliedReadFormCount().store(count + 1);
}

// Stands between the parser and the handlers that build the tree. It is outside a form element,
// directly in one (`element` set, `depth` 0), inside a child built as usual (`depth` above 0), or
// recognising a child (`skipped` 0 or more). While recognising, nothing reaches the tree until the
// child matches to its end and becomes a bit, or differs and is replayed.
struct VLXMLImpliedContent::ParseFilter::State
{
    xmlParserCtxtPtr context = nullptr;
    // The parser's own handlers, which build the tree.
    startDocumentSAXFunc startDocument = nullptr;
    endDocumentSAXFunc endDocument = nullptr;
    startElementNsSAX2Func startElement = nullptr;
    endElementNsSAX2Func endElement = nullptr;
    charactersSAXFunc characters = nullptr;
    ignorableWhitespaceSAXFunc ignorableWhitespace = nullptr;
    cdataBlockSAXFunc cdataBlock = nullptr;
    commentSAXFunc comment = nullptr;
    processingInstructionSAXFunc processingInstruction = nullptr;
    referenceSAXFunc reference = nullptr;
    State *outer = nullptr;

    // The element being read with a form (none outside one), how deep
    // below it the parse is among elements built as usual, the index in
    // its form after its last child, and whether it has had a child.
    xmlNodePtr element = nullptr;
    const VLXMLImpliedForm *form = nullptr;
    // The events of the children of the form last met.
    const VLXMLImpliedForm *eventsForm = nullptr;
    const std::vector<std::vector<ImpliedEvent>> *formEvents = nullptr;
    int depth = 0;
    int next = 0;
    bool hadChild = false;
    // While a child is being recognised: its index in the form, its events
    // and how many of them came; the events of the elements open in it
    // (their indexes) and whether each has had a child.
    int skipped = -1;
    const std::vector<ImpliedEvent> *events = nullptr;
    size_t matched = 0;
    std::vector<size_t> open;
    std::vector<bool> openHadChild;

    // The parse's state; none for a parse that libxml2 runs inside it
    // with the same handlers (an entity's content), which is not filtered.
    static State *of(void *context);

    const VLXMLImpliedForm *formForName(const xmlChar *name) const
    {
        const int count = impliedReadFormCount().load();
        const ImpliedReadForm *forms = impliedReadForms();
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(forms[i].name.constData(), reinterpret_cast<const char *>(name)) == 0)
                return forms[i].form;
        }
        return nullptr;
    }

    // The element read with a form is read as it stands from here on: what
    // it left out goes back in.
    void dropForm()
    {
        // The children recognised so far exist just as bits. They must become nodes at their
        // places before the next event adds something behind them.
        VLXMLImpliedContent::materialize(element);
        element = nullptr;
        form = nullptr;
    }

    // The events of the child being recognised that came so far go to the
    // parser's handlers, as they came: the child is read as usual from here.
    void replay()
    {
        // The count is saved and the recognition ended first, as from here on the child is an
        // ordinary one. The events can be taken from the form because those counted were equal to
        // it. After start c, start g, end g the depth is 1, since c is still open, and the
        // parser's next events carry on from there.
        const size_t count = matched;
        skipped = -1;
        matched = 0;
        open.clear();
        openHadChild.clear();
        std::vector<const xmlChar *> attributes;
        for (size_t i = 0; i < count; ++i) {
            const ImpliedEvent &event = (*events)[i];
            // With dictionary names libxml2's tree builder uses the name it is given without
            // copying it, so the string has to be the dictionary's and not the form's.
            const xmlChar *name = xmlDictLookup(context->dict, xmlChars(event.child->name), -1);
            if (!name)
                throw std::bad_alloc();
            if (!event.start) {
                endElement(context, name, nullptr, nullptr);
                --depth;
                continue;
            }
            attributes.clear();
            for (const VLXMLImpliedForm::Attribute &attribute : event.child->attributes) {
                const xmlChar *attributeName = xmlDictLookup(context->dict, xmlChars(attribute.name), -1);
                if (!attributeName)
                    throw std::bad_alloc();
                const xmlChar *value = xmlChars(attribute.value);
                // SAX2 passes five pointers for each attribute: local name, prefix, namespace,
                // start of the value and its end.
                attributes.insert(attributes.end(),
                                  {attributeName, nullptr, nullptr, value, value + attribute.value.size()});
            }
            startElement(context, name, nullptr, nullptr, 0, nullptr, int(event.child->attributes.size()), 0,
                         attributes.empty() ? nullptr : attributes.data());
            ++depth;
        }
    }

    // Whether the start of an element is the event expected next.
    bool expected(const xmlChar *localname, const xmlChar *prefix, const xmlChar *URI, int namespaceCount,
                  int attributeCount, int defaulted, const xmlChar **attributes) const
    {
        if (matched >= events->size())
            return false;
        const ImpliedEvent &event = (*events)[matched];
        // A prefix, a namespace, a declaration or a defaulted attribute must fail the match,
        // because replay passes none of them on and they would be lost.
        if (!event.start || prefix || URI || namespaceCount || defaulted
            || !xmlStrEqual(localname, xmlChars(event.child->name))
            || attributeCount != int(event.child->attributes.size()))
            return false;
        for (int i = 0; i < attributeCount; ++i) {
            const VLXMLImpliedForm::Attribute &implied = event.child->attributes[size_t(i)];
            const xmlChar **attribute = attributes + 5 * i;
            // The parser's value runs to the fifth pointer and need not end in a NUL, so the
            // length is compared before the bytes.
            const qsizetype length = attribute[4] - attribute[3];
            if (attribute[1] || attribute[2] || !xmlStrEqual(attribute[0], xmlChars(implied.name))
                || length != implied.value.size()
                || std::memcmp(attribute[3], implied.value.constData(), size_t(length)) != 0)
                return false;
        }
        return true;
    }

    // Text or other content not in a form's shape: what was held back is
    // read as usual.
    void leaveForm()
    {
        // During recognition just the child is given up, and the element keeps its form. Directly
        // in the element the form itself goes, as it has no place for anything between its
        // children. Inside a child built as usual nothing is held back, so nothing is done.
        if (skipped >= 0)
            replay();
        else if (element && depth == 0)
            dropForm();
    }

    // Whether blank text is kept as text by a parse that builds everything
    // (it is dropped between elements, kept in an element that holds
    // nothing else).
    bool keepsBlank(bool innermostHadChild) const
    {
        // Follows libxml2's own test for blank text, with the held back elements counted in.
        // Preserved space is kept, and so is a blank followed by something other than a tag or a
        // carriage return. Otherwise it stays just in an element that had no child and ends right
        // there: a blank before an end tag is kept, the same blank before a start tag is dropped.
        if (!context->space || *context->space == 1)
            return true;
        const xmlChar *cur = context->input ? context->input->cur : nullptr;
        if (!cur || (cur[0] != '<' && cur[0] != 0xD))
            return true;
        return !innermostHadChild && cur[0] == '<' && cur[1] == '/';
    }

    void text(const xmlChar *text, int length, bool ignorable)
    {
        const bool inForm = skipped >= 0 || (element && depth == 0);
        if (inForm && impliedIsBlank(text, length)) {
            // The parser tells blank text by the element it builds into,
            // which here is not the one the text stands in: told again.
            if (!keepsBlank(skipped >= 0 ? openHadChild.back() : hadChild))
                return;
            // Blank text that is kept breaks the match, since implied children hold no text. It
            // goes to `characters` even if it was reported as ignorable, because the parser judged
            // it by the wrong element.
            leaveForm();
            characters(context, text, length);
            return;
        }
        if (inForm)
            leaveForm();
        (ignorable ? ignorableWhitespace : characters)(context, text, length);
    }
};

namespace {

using FilterState = VLXMLImpliedContent::ParseFilter::State;

// The innermost filter of this thread; `outer` links to the one it interrupted.
thread_local FilterState *t_impliedFilterState = nullptr;

} // namespace

FilterState *FilterState::of(void *context)
{
    State *state = t_impliedFilterState;
    return state && state->context == context ? state : nullptr;
}

namespace {

// The handlers of the parser as they were, for a parse inside the filtered
// one.
FilterState *impliedFilterOuter()
{
    return t_impliedFilterState;
}

// A start continues the child being recognised, begins one directly in a form element, or is built
// as usual. The last also follows a replay, a dropped form or a first event that differs, and by
// then all that was held back is in the tree, so the new node lands in the right parent and order.
void impliedFilterStartElement(void *context, const xmlChar *localname, const xmlChar *prefix, const xmlChar *URI,
                               int namespaceCount, const xmlChar **namespaces, int attributeCount, int defaulted,
                               const xmlChar **attributes)
{
    FilterState *state = FilterState::of(context);
    if (!state) {
        impliedFilterOuter()->startElement(context, localname, prefix, URI, namespaceCount, namespaces, attributeCount,
                                           defaulted, attributes);
        return;
    }
    if (state->skipped >= 0) {
        if (state->expected(localname, prefix, URI, namespaceCount, attributeCount, defaulted, attributes)) {
            // Noted for the parent before the new element is pushed, because keepsBlank asks
            // whether the innermost open element has had a child.
            state->openHadChild.back() = true;
            state->open.push_back(state->matched++);
            state->openHadChild.push_back(false);
            return;
        }
        state->replay();
    } else if (state->element && state->depth == 0) {
        // Searching from `next` demands the form's order: with a form a, b, c, an a that comes
        // after b is not found, and the element goes on without its form.
        const int k = prefix || URI ? -1 : state->form->indexOf(reinterpret_cast<const char *>(localname), state->next);
        if (k < 0) {
            state->dropForm();
        } else {
            state->next = k + 1;
            state->hadChild = true;
            state->skipped = k;
            state->events = &(*state->formEvents)[size_t(k)];
            state->matched = 0;
            if (state->expected(localname, prefix, URI, namespaceCount, attributeCount, defaulted, attributes)) {
                state->open.assign(1, state->matched++);
                state->openHadChild.assign(1, false);
                return;
            }
            // The child's own start tag differs, so nothing has been held back and there is
            // nothing to replay. The child is built as usual, and the element keeps its form.
            state->skipped = -1;
        }
    }
    state->startElement(context, localname, prefix, URI, namespaceCount, namespaces, attributeCount, defaulted,
                        attributes);
    if (state->element) {
        // Counts the elements built below the form element. Returning here also keeps a nested
        // element with a registered name from starting a form while another is being read.
        ++state->depth;
        return;
    }
    xmlParserCtxtPtr parser = static_cast<xmlParserCtxtPtr>(context);
    // The handler must have made this element the current node; names come from the dictionary, so
    // comparing the pointers is enough. Elements of a document with an internal subset get no
    // form.
    if (prefix || URI || !parser->node || parser->node->name != localname || !parser->myDoc || parser->myDoc->intSubset)
        return;
    if (const VLXMLImpliedForm *form = state->formForName(localname); form && form->separately()) {
        state->element = parser->node;
        state->form = form;
        state->depth = 0;
        state->next = 0;
        state->hadChild = false;
        // Remembers the events of the last form, which spares a run of elements with the same form
        // the lock in impliedEventsOf.
        if (state->eventsForm != form) {
            state->eventsForm = form;
            state->formEvents = &impliedEventsOf(*form);
        }
        VLXMLImpliedContent::setFormOfNode(state->element, form);
        // A child that the markup lacks stays unmarked and counts as absent. A bit is set just for
        // a child that was written out in full and recognised to its end.
        makeNodeRecord(state->element).leftOut = 0;
    }
}

void impliedFilterEndElement(void *context, const xmlChar *localname, const xmlChar *prefix, const xmlChar *URI)
{
    FilterState *state = FilterState::of(context);
    if (!state) {
        impliedFilterOuter()->endElement(context, localname, prefix, URI);
        return;
    }
    if (state->skipped >= 0) {
        // The end fits when the next event is an end as well. If a start was due, a grandchild is
        // missing, and the replay builds the child as far as it came before this end is passed on.
        if (state->matched < state->events->size() && !(*state->events)[state->matched].start) {
            ++state->matched;
            state->open.pop_back();
            state->openHadChild.pop_back();
            if (state->open.empty()) {
                // The outermost element of the child has closed, so all its events matched. No
                // node was made for it, and this bit is what remains.
                makeNodeRecord(state->element).leftOut |= quint64(1) << state->skipped;
                state->skipped = -1;
            }
            return;
        }
        state->replay();
    }
    state->endElement(context, localname, prefix, URI);
    if (state->element) {
        // At depth 0 it is the form element itself that ends; its form and bits stay in its
        // record. Otherwise a child built as usual, or an element in it, has closed.
        if (state->depth == 0)
            state->element = nullptr;
        else
            --state->depth;
    }
}

void impliedFilterCharacters(void *context, const xmlChar *text, int length)
{
    if (FilterState *state = FilterState::of(context))
        state->text(text, length, false);
    else
        impliedFilterOuter()->characters(context, text, length);
}

void impliedFilterIgnorableWhitespace(void *context, const xmlChar *text, int length)
{
    if (FilterState *state = FilterState::of(context))
        state->text(text, length, true);
    else
        impliedFilterOuter()->ignorableWhitespace(context, text, length);
}

// Markup that no form holds (CDATA, comments, processing instructions,
// entity references) ends the form being held back; the event then goes to
// the handler it was meant for.
template <auto Handler, class... Args>
void impliedFilterLeavingForm(void *context, Args... args)
{
    FilterState *state = FilterState::of(context);
    if (state)
        state->leaveForm();
    ((state ? state : impliedFilterOuter())->*Handler)(context, args...);
}

void impliedFilterEndDocument(void *context)
{
    FilterState *state = FilterState::of(context);
    if (!state) {
        if (impliedFilterOuter()->endDocument)
            impliedFilterOuter()->endDocument(context);
        return;
    }
    // A parse that ends inside a child being recognised (recovering from
    // broken markup) keeps what came of it.
    if (state->skipped >= 0)
        state->replay();
    if (state->endDocument)
        state->endDocument(context);
}

void impliedFilterStartDocument(void *context)
{
    FilterState *state = FilterState::of(context);
    if (!state) {
        if (impliedFilterOuter()->startDocument)
            impliedFilterOuter()->startDocument(context);
        return;
    }
    if (state->startDocument)
        state->startDocument(context);
    // The reader's options are set by now: the handlers they chose are
    // the ones wrapped.
    xmlSAXHandlerPtr sax = state->context->sax;
    // Without SAX2 element handlers or dictionary names, or with entities replaced, the parse
    // builds everything as usual. So it does when both text handlers are the same, which means
    // that blanks are kept: a line break between two children would then end the form.
    if (!sax || sax->initialized != XML_SAX2_MAGIC || !sax->startElementNs || !sax->endElementNs || !sax->characters
        || sax->ignorableWhitespace == sax->characters || !state->context->dict || !state->context->dictNames
        || state->context->replaceEntities)
        return;
    state->startElement = std::exchange(sax->startElementNs, impliedFilterStartElement);
    state->endElement = std::exchange(sax->endElementNs, impliedFilterEndElement);
    state->characters = std::exchange(sax->characters, impliedFilterCharacters);
    // State::text calls this handler without a test, so one that does nothing stands in when the
    // parser has none.
    if (sax->ignorableWhitespace)
        state->ignorableWhitespace = std::exchange(sax->ignorableWhitespace, impliedFilterIgnorableWhitespace);
    else
        state->ignorableWhitespace = [](void *, const xmlChar *, int) {};
    // The optional handlers are wrapped just when they are set, as the wrapper calls through to
    // them without testing for null.
    if (sax->cdataBlock)
        state->cdataBlock =
            std::exchange(sax->cdataBlock, impliedFilterLeavingForm<&FilterState::cdataBlock, const xmlChar *, int>);
    if (sax->comment)
        state->comment = std::exchange(sax->comment, impliedFilterLeavingForm<&FilterState::comment, const xmlChar *>);
    if (sax->processingInstruction)
        state->processingInstruction = std::exchange(
            sax->processingInstruction,
            impliedFilterLeavingForm<&FilterState::processingInstruction, const xmlChar *, const xmlChar *>);
    if (sax->reference)
        state->reference =
            std::exchange(sax->reference, impliedFilterLeavingForm<&FilterState::reference, const xmlChar *>);
    // Wrapped even when it was null, because a child still held back has to be replayed at the end
    // of the document; the wrapper tests for null itself.
    state->endDocument = std::exchange(sax->endDocument, impliedFilterEndDocument);
}

} // namespace

// Hooks just the start of the document, where the other handlers are wrapped. With no registered
// form, with blanks kept, or with options that replace entities, use SAX1 or do without the
// dictionary, no state is made and the parse runs unfiltered.
VLXMLImpliedContent::ParseFilter::ParseFilter(_xmlParserCtxt *context, int parseOptions)
{
    if (!context || !context->sax || impliedReadFormCount().load() == 0 || !(parseOptions & XML_PARSE_NOBLANKS)
        || (parseOptions & (XML_PARSE_NOENT | XML_PARSE_SAX1 | XML_PARSE_NODICT)))
        return;
    m_state = new State;
    m_state->context = context;
    // Filters on one thread form a stack, so they must be destroyed in the reverse order and on
    // the thread that made them.
    m_state->outer = std::exchange(t_impliedFilterState, m_state);
    m_state->startDocument = std::exchange(context->sax->startDocument, impliedFilterStartDocument);
}

VLXMLImpliedContent::ParseFilter::~ParseFilter()
{
    if (!m_state)
        return;
    // The wrappers stay among the context's handlers and reach the state through this thread's
    // pointer, so the filter has to live until the context has finished parsing.
    t_impliedFilterState = m_state->outer;
    delete m_state;
}
