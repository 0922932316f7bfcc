#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class VLXMLElement;
struct _xmlNode;

// The fixed form of an element's children that a tree may leave out while
// they hold nothing but what every reader assumes: an empty record, a side
// that holds only its default mode.
//
// A form is made once (a function-local static) and lives as long as the
// process; it holds at most 64 children (more throws).
class VLXMLImpliedForm
{
public:
    struct Attribute
    {
        QByteArray name;
        QByteArray value;
    };
    struct Child
    {
        QByteArray name;
        // In the order they are written.
        std::vector<Attribute> attributes;
        // The form of its own children; none when it has none.
        const VLXMLImpliedForm *content = nullptr;
    };

    // With `separately`, each child may be left out on its own (their names
    // are then distinct); otherwise the children are left out all together,
    // as part of the element that holds them, or not at all.
    VLXMLImpliedForm(std::vector<Child> children, bool separately);
    VLXMLImpliedForm(const VLXMLImpliedForm &) = delete;
    VLXMLImpliedForm &operator=(const VLXMLImpliedForm &) = delete;

    const std::vector<Child> &children() const { return m_children; }
    bool separately() const { return m_separately; }
    // A mask with one bit for each child.
    quint64 everyChild() const { return m_children.size() >= 64 ? ~quint64(0) : (quint64(1) << m_children.size()) - 1; }
    // The index of the child named `name` (UTF-8) at or after `from`; -1
    // when there is none.
    int indexOf(const char *name, int from = 0) const;
    // The bytes its children take written in full, without indentation.
    qsizetype writtenSize() const { return m_writtenSize; }
    // Each child written in full, without indentation, in order.
    const std::vector<QByteArray> &childMarkup() const { return m_childMarkup; }

private:
    std::vector<Child> m_children;
    bool m_separately;
    qsizetype m_writtenSize = 0;
    std::vector<QByteArray> m_childMarkup;
};

// Elements that leave out their implied children.  Such an element carries
// its form; every writer of the tree (a document, a node, an element without
// one of its children) writes the children left out in their place, in the
// form's order, a copy carries the form along, and equality sees them.  So
// what is written never changes, while the tree holds only what differs.
class VLXMLImpliedContent
{
public:
    // Gives `element` the form when its children are in the form's shape
    // (none of them left out yet: a child it lacks stays missing):
    // elements only, each named in the form, in its order, each at most
    // once; and so on down for children whose own content may be left out
    // child by child.  Nothing is left out yet.  False (nothing changed)
    // when the element is not in that shape.  An element that already has
    // the form (read with it) keeps the children it leaves out.
    static bool adopt(const std::shared_ptr<VLXMLElement> &element, const VLXMLImpliedForm &form);
    // A new detached element named `name` (UTF-8) that has `form`, which
    // must let each child be left out on its own, and leaves out every child
    // of it: it writes as the form in full, and the tree holds nothing below
    // it.  Made in the document of `sameDocumentAs`, so that attaching it
    // there moves nothing.
    static std::shared_ptr<VLXMLElement> impliedElement(const QByteArray &name, const VLXMLImpliedForm &form,
                                                        const std::shared_ptr<VLXMLElement> &sameDocumentAs);
    // The same element put straight into `parent`, in front of its child
    // `before` (last when none), with no handle made for it: for a tree
    // being read, which takes many.  Nothing is attached when `before` is
    // not a child of `parent`.
    static void insertImpliedElement(const std::shared_ptr<VLXMLElement> &parent, const QByteArray &name,
                                     const VLXMLImpliedForm &form, const std::shared_ptr<VLXMLElement> &before);
    // Takes out of an element that has a form every child that only repeats
    // its implied form (exactly its attributes, in order, and its implied
    // children), down through the children that have forms.  Nodes that a
    // handle refers to stay.
    static void leaveOutDefaults(const std::shared_ptr<VLXMLElement> &element);
    // The form `element` leaves content out by; none.
    static const VLXMLImpliedForm *formOf(const std::shared_ptr<VLXMLElement> &element);

    // The first child named `name`.  When there is none and `create`, one is
    // made and put in its place among the form's children: as it is implied
    // when the element leaves it out (so it still reads and writes as
    // before), else empty.  Without a form it is appended.
    static std::shared_ptr<VLXMLElement> childForName(const std::shared_ptr<VLXMLElement> &element, const QString &name,
                                                      bool create);
    // Attributes of a child left out.  A child whose form has neither
    // attributes nor children of its own, and that the element leaves out,
    // may take attributes while it stays out of the tree: the element keeps
    // them (one short text instead of libxml2's nodes for each), and every
    // writer, a copy, equality and every reader through the wrapper (which
    // puts the child back into the tree first) see the child with them.
    //
    // Whether the element leaves out its child `name` so (left out, or
    // holding attributes so already).
    static bool keepsAttributesOfLeftOut(const std::shared_ptr<VLXMLElement> &element, const QString &name);
    // Sets the attribute `attribute` of such a child as setAttributeLast on
    // the child would (last; the old place given up), or removes it when
    // `value` is null.  Nothing when the child is not left out.  Once it
    // has been given attributes, the child stands as an element made in
    // the tree would: without any, it writes as an empty element also where
    // implied children are not written, until setLeftOut(name, true) leaves
    // it out as implied again.
    //
    // Leaves out the element's child named as `child`, a detached element
    // that has the shape of the form's child (its names and attributes, in
    // order; only the values differ; its children together), keeping only
    // its values: written, copied, compared, read as impliedChild or
    // through the wrapper, it is `child`.  False (nothing changed) when the
    // element holds such a child, or `child` is not in that shape.
    static bool leaveOutInShape(const std::shared_ptr<VLXMLElement> &element,
                                const std::shared_ptr<VLXMLElement> &child);
    // Takes the element's child `name` out of the tree and keeps it as one
    // of the above would be: its attributes alone for a child that holds
    // nothing but attributes, where the form's child has neither; its values
    // for a child in the form's shape (leaveOutInShape).  Nothing when the
    // element holds no such child, a handle refers to it, or it is in
    // neither form.
    static void keepChildLeftOut(const std::shared_ptr<VLXMLElement> &element, const QString &name);
    // How many attributes the element keeps for its left-out child `name`
    // (0 maybe); -1 when it keeps none for it (left out as implied).
    static int keptAttributeCount(const std::shared_ptr<VLXMLElement> &element, const QString &name);
    static void setLeftOutChildAttribute(const std::shared_ptr<VLXMLElement> &element, const QString &name,
                                         const QString &attribute, const QString &value);
    // The attribute of such a child; null when it has none (or the child is
    // not left out with attributes).
    static QString leftOutChildAttribute(const std::shared_ptr<VLXMLElement> &element, const QString &name,
                                         const QString &attribute);

    // Whether the element leaves out its child `name` (holds none, and would
    // write the implied one).
    static bool isLeftOut(const std::shared_ptr<VLXMLElement> &element, const QString &name);
    // The bit set of the form's children the element leaves out (none
    // without a form).
    static quint64 leftOutOf(const std::shared_ptr<VLXMLElement> &element);
    // Says that the element, which has a form, leaves out the child `name`
    // (when it holds none, the implied one is written), or no longer does.
    static void setLeftOut(const std::shared_ptr<VLXMLElement> &element, const QString &name, bool leftOut);
    // A detached copy of the child `name` as it is implied (or as kept by
    // leaveOutInShape); none when the element holds it or does not leave it
    // out.
    static std::shared_ptr<VLXMLElement> impliedChild(const std::shared_ptr<VLXMLElement> &element,
                                                      const QString &name);
    // The markup of the form's child `name` as it is implied; empty when the
    // form has no such child.
    static QByteArray impliedXMLData(const VLXMLImpliedForm &form, const QString &name);
    // Writing a text that a reader gives back to restoreLeftOut: appends the
    // markup of `element` without the children that elements leave out, when
    // every element named `elementName` (UTF-8) at or below it has `form` and
    // holds or leaves out each child of it (and so on down for the children
    // left out child by child), its children in the form's order, and no
    // other element there has a form.  Otherwise nothing is appended and the
    // answer is false: the text could not tell a child left out from one the
    // element lacks.
    static bool appendLeavingOutImplied(QByteArray &out, const std::shared_ptr<VLXMLElement> &element,
                                        const QByteArray &elementName, const VLXMLImpliedForm &form);
    // Reading such a text: every element named `elementName` at or below
    // `element` whose children are in the form's shape gets the form, and
    // leaves out each child of it that it lacks (and so on down), as it did
    // where it was written.  Other elements stay as they are.
    static void restoreLeftOut(const std::shared_ptr<VLXMLElement> &element, const QByteArray &elementName,
                               const VLXMLImpliedForm &form);
    // Puts the children the element and those below it leave out into the
    // tree (for a reader that takes the element as it is written).
    static void putBackLeftOut(const std::shared_ptr<VLXMLElement> &element);
    // Puts the detached `child` among the element's children where its
    // form places it (appended without a form or when the form lacks it).
    static void insertInPlace(const std::shared_ptr<VLXMLElement> &element, const std::shared_ptr<VLXMLElement> &child);

    // Reading an element's children through the wrapper (look-ups, lists,
    // counts, siblings, XPath) or changing them puts back first what the
    // element leaves out, so that every reader sees the document as it is
    // written; the element then holds them and has no form any more.
    // Inside a LeanAccess (on its thread) the tree is taken as it stands:
    // for the code that knows the forms and reads around what is left out.
    class LeanAccess
    {
    public:
        LeanAccess();
        ~LeanAccess();
        LeanAccess(const LeanAccess &) = delete;
        LeanAccess &operator=(const LeanAccess &) = delete;
    };
    static bool inLeanAccess();
    // How many elements have had their left-out children put back because
    // something read them, since the process started (for tests).
    static quint64 completedCount();
    static void countCompleted();
    // Whether the element or one below it leaves out a child.
    static bool leavesOutBelow(const _xmlNode *node);

    // For the wrapper's own sources.
    static const VLXMLImpliedForm *formOfNode(const _xmlNode *node);
    static void setFormOfNode(_xmlNode *node, const VLXMLImpliedForm *form);
    // Whether the element holds or leaves out every child of its form
    // (false without a form).
    static bool accountsForAllChildren(const std::shared_ptr<VLXMLElement> &element);
    // Whether the element or an element below it leaves out a child.
    static bool leavesOutAnything(const std::shared_ptr<VLXMLElement> &element);
    // The bit set of the form's children the node leaves out as implied
    // (not those written with attributes it keeps for them).
    static quint64 leftOutOfNode(const _xmlNode *node);
    // The bit set of the form's children the node leaves out with
    // attributes it keeps for them.
    static quint64 heldOfNode(const _xmlNode *node);
    // Gives the copy `to` of `from` the forms of `from`'s elements.
    static void copyForms(const _xmlNode *from, _xmlNode *to);
    // Puts the implied children of every element of the subtree with a form
    // into the tree; the elements lose their forms.
    static void materialize(_xmlNode *node);
    // A new element of the form child, with its attributes and, in full, its
    // implied children; detached, in `doc`.
    static _xmlNode *makeImpliedElement(struct _xmlDoc *doc, const VLXMLImpliedForm::Child &child);

    // Reading.  Elements named `name` (unprefixed, UTF-8) that a parse
    // meets take `form` as they are read: each of their children that is
    // exactly its implied form, in full, is recognised from the parser's
    // events and never built (the element leaves it out); the others are
    // built as usual, and an element whose content is not in the form's
    // shape is read as it stands, without a form.  The tree read is the one
    // a parse without it gives after adopt() and leaveOutDefaults() for
    // those elements, children that have forms of their own not yet adopted.
    // At most 4 names; a name given again takes the new form.
    static void readWithForm(const char *name, const VLXMLImpliedForm *form);
    // For the parser (VLXMLDocument): while one lives, the parse of
    // `context` leaves out what readWithForm says.  Made before the parse
    // starts, on the parse's thread; nothing is done when no form is set
    // or the options keep blank text.
    class ParseFilter
    {
    public:
        ParseFilter(struct _xmlParserCtxt *context, int parseOptions);
        ~ParseFilter();
        ParseFilter(const ParseFilter &) = delete;
        ParseFilter &operator=(const ParseFilter &) = delete;
        struct State;

    private:
        State *m_state = nullptr;
    };
};
