#pragma once

#include "foundation/VLSeldomSet.h"
#include "platform/VLException.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLObject.h"
#include "platform/VLPendingChangeGuard.h"
#include "platform/VLUndoManager.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <type_traits>

class VLDataObject;
class VLPersistentDocument;
class VLXMLElement;
class VLError;

// The text forms in which model setters write their values into attributes.
// A null QString means "no value": the attribute is left out.  Each form is a
// plain function so that it can be handed to VLDataObject::setAttributeValue.
namespace VLAttributeForm {
QString text(const QString &value);            // the text as it is
QString booleanNumber(const QVariant &value);  // "True" / "False"; none for a null value
QString boolean(bool value);                   // "True" / "False"
QString cgFloatNumber(const QVariant &value);  // "%g"; none for a null value
QString cgFloat(double value);                 // "%g"
QString integerNumber(const QVariant &value);  // "%ld"; none for a null value
QString integer(qint64 value);                 // "%ld"
QString date(const QDateTime &value);          // the document date form; none for an invalid date
QString point(const QPointF &value);           // "%.5f,%.5f"
QString reference(const VLDataObject *target); // the target's vlObjectId; none for no target
} // namespace VLAttributeForm

// An ordered to-many relationship of a data object (the owner) to data
// objects (the members) whose elements live, in the same order, under one
// container element of the owner's element (or directly under the owner's
// element when the container name is empty).  The owner declares one per
// relationship and changes it only through VLDataObject's insertMember,
// removeMember and removeAllMembers, e.g. for a document's maps:
//
//   VLToManyRelationship<VLDDocument, VLDMap> m_maps{u"maps"_s, u"maps"_s};
//   void insertObject(const std::shared_ptr<VLDMap> &map, int index)
//       { insertMember(m_maps, map, index, &VLDDocument::removeMap); }
//   void addMap(const std::shared_ptr<VLDMap> &map) { insertObject(map, m_maps.count()); }
//   void removeMap(const std::shared_ptr<VLDMap> &map)
//       { removeMember(m_maps, map, &VLDDocument::insertObject); }
//   void removeAllMaps() { removeAllMembers(m_maps, &VLDDocument::addMap); }
template <class Owner, class Member>
class VLToManyRelationship
{
public:
    using MemberPtr = std::shared_ptr<Member>;

    explicit VLToManyRelationship(QString key, QString containerElementName = QString())
        : m_key(std::move(key)), m_containerElementName(std::move(containerElementName))
    {
    }

    // The key announced to observers.
    const QString &key() const { return m_key; }
    const QString &containerElementName() const { return m_containerElementName; }

    const QList<MemberPtr> &members() const { return m_members; }
    int count() const { return int(m_members.size()); }
    bool isEmpty() const { return m_members.isEmpty(); }
    const MemberPtr &at(int index) const { return m_members.at(index); }
    int indexOf(const Member *member) const
    {
        for (int i = 0; i < m_members.size(); ++i)
            if (m_members.at(i).get() == member)
                return i;
        return -1;
    }
    // A member stands once in its list, so the scan from the end finds the
    // same place; it is the quick one for what was added last (what undo
    // takes away first).
    int lastIndexOf(const Member *member) const
    {
        for (int i = int(m_members.size()) - 1; i >= 0; --i)
            if (m_members.at(i).get() == member)
                return i;
        return -1;
    }
    bool contains(const Member *member) const { return indexOf(member) >= 0; }

    // The list itself, for loading code that fills it from elements already
    // in the tree: no announcement, no undo, no element change.
    QList<MemberPtr> &rawMembers() { return m_members; }

private:
    QString m_key;
    QString m_containerElementName;
    QList<MemberPtr> m_members;
};

// The base of every saved object of a document.  Each data object owns one
// live XML element that is its saved form at every moment: setters write the
// value into the element as well as into the object, and containers insert
// their members' elements into their own, so the document's XML trees are
// always the current state of the model.
//
// Lifecycle: made empty (initWithDocument) or from an element
// (initWithElement), bound and started by the container that inserts it
// (startObserving), edited through undoable setters, torn down by the
// undoable prepareForDeletion, which detaches the element.
//
// A subclass:
//   - has a constructor taking Passkey and static factories
//       static std::shared_ptr<VLDMap> initWithDocument(VLPersistentDocument *d)
//           { return makeWithDocument<VLDMap>(d); }
//       static std::shared_ptr<VLDMap> initWithElement(const std::shared_ptr<VLXMLElement> &e,
//                                                      VLPersistentDocument *d)
//           { return makeWithElement<VLDMap>(e, d); }
//   - overrides setUpWithDocument (call the base first, then name the
//     element, take a new identifier, write the defaults through setters)
//     and populateFromElement;
//   - writes each setter with setAttributeValue / setChildValue / setValue
//     and each to-many relationship with insertMember / removeMember /
//     removeAllMembers;
//   - when it is referred to by identifier, overrides answersVlObjectId and
//     vlObjectId (and keeps the identifier in its `id` attribute).
//
// Used on one thread at a time (an interactive document's on the main thread).
class VLDataObject : public VLObject
{
    Q_OBJECT

protected:
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    using ElementPtr = std::shared_ptr<VLXMLElement>;

    explicit VLDataObject(Passkey);
    ~VLDataObject() override;

    // --- Creation -----------------------------------------------------------

    // Not to be used: raises "SubclassError".
    [[noreturn]] static std::shared_ptr<VLDataObject> init();

    // An empty object: setUpWithDocument of T (its defaults written into a
    // fresh element).
    template <class T>
    static std::shared_ptr<T> makeWithDocument(VLPersistentDocument *document)
    {
        static_assert(std::is_base_of_v<VLDataObject, T>, "data objects derive from VLDataObject");
        std::shared_ptr<T> object = std::make_shared<Made<T>>();
        static_cast<VLDataObject *>(object.get())->setUpWithDocument(document);
        return object;
    }

    // An object read from a saved element: null for a null element (nothing
    // is made).  Otherwise made as by makeWithDocument, then the fresh
    // element is replaced by the given one and populateFromElement runs.  It
    // does not start observing: the container that inserts it does.
    template <class T>
    static std::shared_ptr<T> makeWithElement(const ElementPtr &element, VLPersistentDocument *document)
    {
        if (!element)
            return nullptr;
        std::shared_ptr<T> object = std::make_shared<Made<T>>();
        auto *base = static_cast<VLDataObject *>(object.get());
        base->m_madeForLoading = true;
        base->setUpWithDocument(document);
        base->m_madeForLoading = false;
        base->adoptSavedElement(element);
        return object;
    }

    // A new identifier: 36 characters, upper-case hexadecimal digits in
    // groups of 8-4-4-4-12 separated by hyphens.
    static QString generateUUID();
    // `count` new identifiers of that form, made together (a paste needs
    // one for every node and topic it brings).
    static QStringList generateUUIDs(qsizetype count);

    // --- Loading ------------------------------------------------------------

    // Reads every value from element().  The base raises "LogicError";
    // every subclass overrides it.
    virtual void populateFromElement();
    // Whether objects read from elements that already stand in the form the
    // setters write take their values straight from them, leaving the
    // element untouched (on by default).  Off, every object is read through
    // its setters, which write the element again; tests compare the two.
    static bool readsWrittenFormsDirectly();
    static void setReadsWrittenFormsDirectly(bool direct);
    // While one lives on this thread, a new branch is being read from
    // detached elements (a paste) that nobody observes and that registers
    // no undo: objects read then from elements in the written form take
    // them directly, as while a document is loaded.
    class ReadingNewBranch
    {
    public:
        ReadingNewBranch();
        ~ReadingNewBranch();
        ReadingNewBranch(const ReadingNewBranch &) = delete;
        ReadingNewBranch &operator=(const ReadingNewBranch &) = delete;

    private:
        bool m_outer;
    };
    // Whether objects of `document` now read written forms directly: it is
    // being loaded, or a new branch is being read.
    static bool readsAsLoaded(const VLPersistentDocument *document);
    // Re-binds the object: stores the document; when an element is given it
    // becomes element() (the cached text is cleared); then
    // populateFromElement and startObserving.
    void loadFromElement(const ElementPtr &element, VLPersistentDocument *document);

    // --- Binding and access -------------------------------------------------

    // The live saved form; null only after prepareForDeletion (until undo).
    const ElementPtr &element() const { return m_element; }
    // Replaces the element and clears the cached text; registers no undo.
    void setElement(const ElementPtr &element);
    VLPersistentDocument *persistentDocument() const;
    void setPersistentDocument(VLPersistentDocument *document);
    // The document's undo manager; null without a document.
    VLUndoManager *undoManager() const;

    // --- Observing ----------------------------------------------------------

    // Subclasses override as: return when isObserving(); call the base;
    // subscribe through the observation centre and
    // addNotificationCenterObserverForSelector.
    virtual void startObserving();
    // Ends every subscription the object made in the observation centre and,
    // when it observes names, its notification-centre registrations.
    virtual void stopObserving();
    bool isObserving() const { return m_registered; }

    // Registers `handler` with the default notification centre for the name
    // and sender (null: any) and remembers the name.
    template <class T>
    void addNotificationCenterObserverForSelector(void (T::*handler)(const VLNotification &), const QString &name,
                                                  const QObject *object = nullptr)
    {
        static_assert(std::is_base_of_v<VLDataObject, T>, "the handler is a member of the observing object");
        if (!m_observedNames.read().contains(name))
            m_observedNames.write().append(name);
        VLNotificationCenter::defaultCenter().addObserver(static_cast<T *>(this), handler, name, object);
    }
    void removeNotificationCenterObserver();
    // Each name once, in the order of the first registration.
    const QStringList &observedNames() const { return m_observedNames.read(); }

    // --- Teardown -----------------------------------------------------------

    bool isBeingRemoved() const { return m_isBeingRemoved; }
    // Undoable.
    void setIsBeingRemoved(bool isBeingRemoved);
    // Detaches the object from the document tree, undoably: marks it as being
    // removed, stops its observing and detaches its element.  Runs once until
    // an undo clears the mark.  Subclasses override as: return when
    // isBeingRemoved(); remove their owned sub-objects and references through
    // their undoable setters; call the base.
    virtual void prepareForDeletion();

    // --- Identity -----------------------------------------------------------

    // Whether the class keeps an identifier (vlObjectId, attribute `id`).
    virtual bool answersVlObjectId() const { return false; }
    virtual QString vlObjectId() const { return QString(); }
    // Style records answer whether they hold no value; such a record has no
    // dictionary form.
    virtual bool isEmptyStyle() const { return false; }
    // Identity, unless a class compares by content.
    virtual bool isEqual(const VLDataObject *other) const { return other == this; }
    // The same for every data object, whatever its content.
    uint hash() const { return 0; }
    // "<class> [<vlObjectId> ]<address>"
    QString description() const override;

    // --- Dictionary form (copy, paste, drag and graft) ------------------------

    // Keys of the base dictionary.
    // "element": the element's XML text.  Made here as UTF-8 bytes (a
    // QByteArray); a dictionary from elsewhere may hold it as a QString, and
    // both forms are read alike.  copiedTextsAsStrings gives the QString form.
    static const QString ElementKey;
    static const QString ClassNameKey;  // "className"
    static const QString DocAddressKey; // "docAddress": the token of the source document

    // A new dictionary with "element", "className" and, when the document has
    // a model root, "docAddress"; empty (none) for an empty style record.
    // The element's text is written afresh each time, as UTF-8 bytes.
    // Subclasses take the base dictionary and add their own keys.
    virtual QVariantMap dictionaryRepresentation();
    // A new detached element parsed from the dictionary's "element" text;
    // null for none, and null after an error line for text that is no XML.
    static ElementPtr extractElementFromDictionary(const QVariantMap &dictionary);
    // The "element" text of a detached element: the XML text of a document
    // whose root it is, pretty-printed.
    static QString copiedElementText(const ElementPtr &detached);
    // The same text for an element where it stands, written without copying
    // it unless an ancestor's declarations reach into it, and leaving out
    // its child elements named `leftOutChildName` when one is given.
    // `ancestorsDeclare` says whether the ancestors declare anything for
    // their descendants (1), do not (0) or have to be looked at (-1).
    static QString elementTextOf(const ElementPtr &element, QStringView leftOutChildName = {},
                                 int ancestorsDeclare = -1);
    // The same text as UTF-8 bytes, the form the dictionaries made here hold.
    static QByteArray elementDataOf(const ElementPtr &element, QStringView leftOutChildName = {},
                                    int ancestorsDeclare = -1);
    // While one lives on the thread, the texts of the children of `parent`
    // take `declares` as what their ancestors declare (see elementDataOf)
    // instead of looking up the whole chain: a branch's copy knows it for
    // each node it writes.
    class KnownAncestorDeclarations
    {
    public:
        KnownAncestorDeclarations(const ElementPtr &parent, bool declares);
        ~KnownAncestorDeclarations();
        KnownAncestorDeclarations(const KnownAncestorDeclarations &) = delete;
        KnownAncestorDeclarations &operator=(const KnownAncestorDeclarations &) = delete;

    private:
        const VLXMLElement *m_outerParent;
        int m_outerDeclares;
    };
    // A copied XML text from a dictionary as UTF-8 bytes, whichever form it
    // is held in; `isText` says whether it was held as a QString (whose XML
    // declaration, if any, may name an encoding the bytes no longer have).
    static QByteArray copiedXMLData(const QVariant &value, bool *isText = nullptr);
    // A new detached root parsed from a copied XML text (either form); null
    // for none, with the parser's complaint in `error`; `tidy` repairs what
    // the parser can.
    static ElementPtr parseCopiedXML(const QVariant &value, bool tidy, VLError *error = nullptr);
    // The dictionary with every copied XML text held as bytes turned into a
    // QString, at every level: the form written out where a reader expects
    // text (a saved pasteboard, a peer).
    static QVariantMap copiedTextsAsStrings(const QVariantMap &dictionary);
    // Whether the element's name or attributes declare a prefix, a namespace
    // or white-space handling for the elements below it.
    static bool declaresForDescendants(const ElementPtr &element);
    // Makes the receiver a copy of the dictionary's object inside the
    // document, keeping its own identifier; the element replaces the
    // receiver's current one in its parent.  Without an element, the one in
    // the dictionary is used; false (and nothing changed) when there is none.
    // `inSameDocument` (see dictionaryIsFromDocument) is for subclasses.
    virtual bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                        VLPersistentDocument *document, ElementPtr withElement = nullptr);
    // Whether the dictionary was made in this open document (its
    // "docAddress" is the document's token).
    static bool dictionaryIsFromDocument(const QVariantMap &dictionary, const VLPersistentDocument *document);

    // Detaches the container element (under this object's element or deeper)
    // when it holds neither elements nor attributes, undoably: undo puts the
    // same element back at its place.
    void detachContainerIfEmpty(const ElementPtr &container);

    // Child elements that a setter's write replaced (for undo): where each stood and
    // which element it was.
    struct ReplacedElements
    {
        struct Entry
        {
            ElementPtr parent;
            QString name;
            ElementPtr element; // null: there was none
            int index = -1;
        };
        QList<Entry> entries;
        // The written elements are fresh copies of values, owned by no object,
        // so undo may put the former element objects back in their place;
        // otherwise what the setter writes stays and only takes the place.
        bool sameElements = false;
    };
    // While alive, writeChildElement notes what it replaces into `record`
    // (none: nothing is noted).
    class ReplacedElementsScope
    {
    public:
        explicit ReplacedElementsScope(ReplacedElements *record);
        ~ReplacedElementsScope();
        ReplacedElementsScope(const ReplacedElementsScope &) = delete;
        ReplacedElementsScope &operator=(const ReplacedElementsScope &) = delete;

    private:
        ReplacedElements *m_previous;
    };

protected:
    // The body of initWithDocument: stores the document, makes a fresh
    // element without a name, empties observedNames, clears both flags.
    virtual void setUpWithDocument(VLPersistentDocument *document);
    // True inside setUpWithDocument when the object is made to be read from
    // a saved element right after: defaults that populateFromElement sets
    // again anyway need not be written first.
    bool isMadeForLoading() const { return m_madeForLoading; }

    template <class Self>
    std::shared_ptr<Self> sharedAs()
    {
        return std::static_pointer_cast<Self>(shared_from_this());
    }

    // --- Element writing ----------------------------------------------------

    // Removes the attribute, then adds it again at the end when `text` is not
    // null.  Nothing happens without an element.
    void writeAttribute(const QString &name, const QString &text);
    static void writeAttribute(const ElementPtr &element, const QString &name, const QString &text);
    // Removes the first child element named `name`, then appends `child`
    // (which should carry that name) when it is not null.
    void writeChildElement(const QString &name, const ElementPtr &child);
    static void writeChildElement(const ElementPtr &element, const QString &name, const ElementPtr &child);
    // The attribute's text; null when absent or without an element.
    QString attributeValue(const QString &name) const;
    // The first child element named `name`, made when `createNew` and absent.
    ElementPtr childElement(const QString &name, bool createNew = false) const;

    // Undo leaves no trace of the containers a change made: a setter that
    // makes a child element to hold its value calls this with the element it
    // made (none: nothing happens) before it registers its own inverse, so
    // that undoing the change takes the element away again once the undone
    // values leave it holding nothing; redo puts the same element back.
    void undoTakesAwayMadeContainer(const ElementPtr &made);
    // The child `name` of the element, to write a value into: made when
    // absent, and then taken away again by undo as above.
    ElementPtr childElementForChange(const QString &name);
    // No attribute and no text anywhere in the element.
    static bool holdsNothing(const ElementPtr &element);

    // --- The model setter pattern --------------------------------------------

    // Registers `action(Self &)` with the undo manager, on this object.  A
    // non-empty task key lets the manager coalesce repeats within a group.
    template <class Self, class F>
    void registerUndo(const QString &taskKey, F &&action)
    {
        VLUndoManager *manager = undoManager();
        if (!manager || !manager->isUndoRegistrationEnabled())
            return;
        manager->registerUndoWithTarget(sharedAs<Self>(), taskKey, std::forward<F>(action));
    }

    // One undoable setter: announces `key`, registers the inverse (the same
    // setter with the current value; `key` is its task key, so repeated
    // changes within one undo group keep only the first inverse), stores
    // `value` into `field`, calls `write(field)` to rewrite the element,
    // announces the change.
    //   void setTitle(const QString &t) { setValue(&Me::setTitle, u"title"_s, m_title, t, [&](auto &v) {...}); }
    template <class Self, class Arg, class Write>
    void setValue(void (Self::*setter)(Arg), const QString &key, std::decay_t<Arg> &field,
                  const std::decay_t<Arg> &value, Write &&write, bool freshChildElements = false)
    {
        using Value = std::decay_t<Arg>;
        const VLPendingChangeGuard guard;
        willChangeValueForKey(key);
        // The child elements the write replaces are noted, so that undo puts
        // the same elements back where they stood (the setter alone would
        // append fresh ones at the end).
        const auto replaced = registersUndo() ? std::make_shared<ReplacedElements>() : nullptr;
        if (replaced)
            replaced->sameElements = freshChildElements;
        registerUndo<Self>(key, [setter, old = Value(field), replaced](Self &self) {
            (self.*setter)(old);
            if (replaced)
                restoreReplacedElements(*replaced);
        });
        field = value;
        {
            const ReplacedElementsScope noting(replaced.get());
            write(static_cast<const Value &>(field));
        }
        didChangeValueForKey(key);
        valueDidChange(key);
    }

    // Called after every change made through setValue (and the setters built
    // on it), behind the did-change notice.  Style records use it to drop
    // the values they resolved.
    virtual void valueDidChange(const QString &key) { Q_UNUSED(key); }

    // The same for a value saved in an attribute of the element in a text
    // form of VLAttributeForm (the attribute is removed and, unless the form
    // gives none, added again at the end):
    //   void setTitle(const QString &t)
    //       { setAttributeValue(&Me::setTitle, u"title"_s, m_title, t, u"title"_s, VLAttributeForm::text); }
    template <class Self, class Arg, class Form>
    void setAttributeValue(void (Self::*setter)(Arg), const QString &key, std::decay_t<Arg> &field,
                           const std::decay_t<Arg> &value, const QString &attributeName, Form form)
    {
        setValue(setter, key, field, value, [this, &attributeName, &form](const auto &stored) {
            this->writeAttribute(attributeName, form(stored));
        });
    }

    // The same for a value that saves itself as one child element (a
    // std::shared_ptr to a VLXMLProtocol value, or null for none).
    template <class Self, class Arg>
    void setChildValue(void (Self::*setter)(Arg), const QString &key, std::decay_t<Arg> &field,
                       const std::decay_t<Arg> &value, const QString &childName)
    {
        setValue(
            setter, key, field, value,
            [this, &childName](const auto &stored) {
                this->writeChildElement(childName, stored ? stored->freshXMLElementNamed(childName) : nullptr);
            },
            true);
    }

    // --- The to-many relationship pattern -------------------------------------

    // Insertion: announces, registers `removal(member)` as the inverse,
    // inserts the member at the index, binds it to the document (and calls
    // `bind(member)` when given, for the owner's own link), starts its
    // observing and inserts its element at the same index under the
    // container element (made on first use), announces.  An index outside
    // 0...count raises "NSRangeException".
    template <class Owner, class Member, class Bind = std::nullptr_t>
    void insertMember(VLToManyRelationship<Owner, Member> &relation,
                      const std::shared_ptr<std::type_identity_t<Member>> &member, int index,
                      void (std::type_identity_t<Owner>::*removal)(const std::shared_ptr<Member> &),
                      Bind &&bind = nullptr)
    {
        if (!member)
            VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                               QStringLiteral("Inserting no object into %1").arg(relation.key()));
        checkInsertionIndex(index, relation.count(), relation.key());
        const VLPendingChangeGuard guard;
        const QList<int> indexes = VLObject::singleIndexList(index);
        willChange(VLKeyValueChangeKind::Insertion, indexes, relation.key());
        // Registered first, so that undo takes away a container this
        // insertion makes only once the member has left it.
        registerContainerRemovalIfMade(relation.containerElementName());
        registerUndo<Owner>(QString(), [removal, member](Owner &owner) { (owner.*removal)(member); });
        relation.rawMembers().insert(index, member);
        member->setPersistentDocument(persistentDocument());
        if constexpr (!std::is_same_v<std::decay_t<Bind>, std::nullptr_t>)
            bind(*member);
        member->startObserving();
        placeMemberElement(m_element, relation.containerElementName(), member->element(), relation.members(), index);
        didChange(VLKeyValueChangeKind::Insertion, indexes, relation.key());
    }

    // Removal: nothing for a null member or one not in the relationship;
    // otherwise announces, registers `insertion(member, old index)` as the
    // inverse, takes the member out, announces, and calls its
    // prepareForDeletion (which detaches its element).
    template <class Owner, class Member>
    void removeMember(VLToManyRelationship<Owner, Member> &relation,
                      const std::shared_ptr<std::type_identity_t<Member>> &member,
                      void (std::type_identity_t<Owner>::*insertion)(const std::shared_ptr<Member> &, int))
    {
        const int index = member ? relation.lastIndexOf(member.get()) : -1;
        if (index < 0)
            return;
        const std::shared_ptr<Member> kept = member; // alive until the step ends
        const VLPendingChangeGuard guard;
        const QList<int> indexes = VLObject::singleIndexList(index);
        willChange(VLKeyValueChangeKind::Removal, indexes, relation.key());
        registerUndo<Owner>(QString(), [insertion, kept, index](Owner &owner) { (owner.*insertion)(kept, index); });
        relation.rawMembers().removeAt(index);
        didChange(VLKeyValueChangeKind::Removal, indexes, relation.key());
        kept->prepareForDeletion();
    }

    // Removing all: announces, registers `adding(member)` for every member,
    // last first (so that undo adds them back in their order), empties the
    // list, detaches the member elements and then the container element,
    // announces, and calls prepareForDeletion on every member.
    template <class Owner, class Member>
    void removeAllMembers(VLToManyRelationship<Owner, Member> &relation,
                          void (std::type_identity_t<Owner>::*adding)(const std::shared_ptr<Member> &))
    {
        const QList<std::shared_ptr<Member>> removed = relation.members();
        const VLPendingChangeGuard guard;
        QList<int> indexes;
        for (int i = 0; i < removed.size(); ++i)
            indexes.append(i);
        willChange(VLKeyValueChangeKind::Removal, indexes, relation.key());
        for (auto it = removed.crbegin(); it != removed.crend(); ++it)
            registerUndo<Owner>(QString(), [adding, member = *it](Owner &owner) { (owner.*adding)(member); });
        relation.rawMembers().clear();
        QList<ElementPtr> memberElements;
        for (const auto &member : removed)
            memberElements.append(member->element());
        detachMemberElements(relation.containerElementName(), memberElements);
        didChange(VLKeyValueChangeKind::Removal, indexes, relation.key());
        for (const auto &member : removed)
            member->prepareForDeletion();
    }

    // Pieces of the relationship pattern for relationships that differ from it.
    // Inserts a member's element at the index under the container element
    // (made on first use; the owner's element itself for an empty name).
    // Puts a member's element into the container element (made on first use;
    // the parent itself for an empty name): before the element of the member
    // that follows it, or last.  Elements that are not members, such as those
    // of a tree being loaded, stay ahead of it; appending walks nothing.
    template <class Member>
    static void placeMemberElement(const ElementPtr &parent, const QString &containerName,
                                   const ElementPtr &memberElement,
                                   const QList<std::shared_ptr<Member>> &membersAfterInsertion, int index)
    {
        const ElementPtr container = memberContainer(parent, containerName);
        if (!container || !memberElement)
            return;
        detachElement(memberElement);
        for (int i = index + 1; i < membersAfterInsertion.size(); ++i) {
            const ElementPtr next = membersAfterInsertion.at(i)->element();
            if (next && isChildOf(next, container)) {
                insertElementBefore(container, memberElement, next);
                return;
            }
        }
        appendElement(container, memberElement);
    }
    static ElementPtr memberContainer(const ElementPtr &parent, const QString &containerName);
    static void detachElement(const ElementPtr &element);
    static bool isChildOf(const ElementPtr &element, const ElementPtr &parent);
    static void insertElementBefore(const ElementPtr &parent, const ElementPtr &element, const ElementPtr &next);
    static void appendElement(const ElementPtr &parent, const ElementPtr &element);
    void insertMemberElement(const QString &containerName, const ElementPtr &memberElement, int index);
    // Detaches those of the elements that lie under the container element,
    // then the container element itself; undo puts the same container back
    // where it stood before its members return (call it after registering
    // their return).
    void detachMemberElements(const QString &containerName, const QList<ElementPtr> &memberElements);
    static void checkInsertionIndex(int index, int count, const QString &key);
    // When the container element (none: the element itself) does not exist
    // yet, registers an undo step that detaches it again once empty.
    void registerContainerRemovalIfMade(const QString &containerName);
    // Puts a detached container back at its index under `parent`, undoably.
    void reattachContainer(const ElementPtr &container, const ElementPtr &parent, int index);

    // Whether changes register undo steps now.
    bool registersUndo() const;

    // Puts the noted elements back in place of what stands there now.
    static void restoreReplacedElements(const ReplacedElements &record);

private:
    // An object made by the factories above: the object and its shared
    // count in one block.  The release checks run in this, the most derived
    // destructor, while the object is still whole, so that its own
    // stopObserving and class name take part.
    template <class T>
    struct Made final : T
    {
        Made() : T(VLDataObject::Passkey()) {}
        ~Made() override { runReleaseChecks(this); }
    };
    static void runReleaseChecks(VLDataObject *object) noexcept;

    // The second half of initWithElement.
    void adoptSavedElement(const ElementPtr &element);
    // Undo and redo of a container's making (undoTakesAwayMadeContainer).
    void takeMadeContainerAway(const ElementPtr &container);
    void putMadeContainerBack(const ElementPtr &container, const ElementPtr &parent, int index);
    // At release: stops observing, and warns about registrations left behind.
    void releaseObservations();
    void warnAboutRemainingObservations();

    // The flags first: they fill the room the base leaves at its end.
    bool m_registered = false;
    bool m_isBeingRemoved = false;
    bool m_releaseChecked = false;
    bool m_madeForLoading = false;
    // Whether m_element is a stand-in lent while the object is made to be
    // read from a saved element (see adoptSavedElement).
    bool m_holdsStandInElement = false;
    // Non-owning; a document outlives the objects it shows, and an object
    // kept past its document (by an undo action, say) sees none.
    QPointer<QObject> m_persistentDocument;
    ElementPtr m_element;
    // A list: an object observes a name or two, and a hash set would cost
    // each topic node over a kilobyte.  Made for the few objects that
    // observe names at all (link lines, maps, themes).
    VLSeldomSet<QStringList> m_observedNames;
};
