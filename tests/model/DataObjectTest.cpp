/*
 * Exercises the base class for model objects through a small record class and a fixture that owns
 * a document, its undo manager and an observable topic. A change goes through a record's setter or
 * relationship method, which updates the field, rewrites the XML element, tells observers and
 * registers the inverse with the undo manager. The tests then undo and redo, and compare fields,
 * element identity, child order and observer counts at each stage. Fixture data is built with undo
 * registration off, so an undo in a test reverts just the steps that test made. Other tests cover
 * creation, dictionaries used for copying, and what is logged when a record is released.
 */
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "model/VLDataObject.h"
#include "model/VLHyperlink.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "support/LogCapture.h"
#include "support/NamedObject.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace dataobjecttest {

// Something a record watches while it observes.
using Topic = vltest::NamedObject;

// A small model class written the way every model class is: identifier,
// setters through the setter pattern, a to-many relationship of its own kind,
// observations made in startObserving.
class Record : public VLDataObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QVariant size READ size WRITE setSize)

public:
    // Counting constructions lets a test show that a refused creation built no object at all,
    // which a null result alone would not prove.
    explicit Record(Passkey key) : VLDataObject(key) { ++made; }

    static std::shared_ptr<Record> initWithDocument(VLPersistentDocument *document)
    {
        return makeWithDocument<Record>(document);
    }
    static std::shared_ptr<Record> initWithElement(const ElementPtr &element, VLPersistentDocument *document)
    {
        return makeWithElement<Record>(element, document);
    }

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_id; }

    QString name() const { return m_name; }
    void setName(const QString &name)
    {
        // The setter hands over a pointer to itself along with the field, so undo and key-value
        // coding come back through this same path and field, attribute and observers stay in step.
        // The first "name" is the observed key, the second the XML attribute.
        setAttributeValue(&Record::setName, QStringLiteral("name"), m_name, name, QStringLiteral("name"),
                          VLAttributeForm::text);
    }
    QVariant size() const { return m_size; }
    void setSize(const QVariant &size)
    {
        // The number form decides the attribute's text: 10.0 is saved as "10" and 2.5 as "2.5", as
        // the setter test checks.
        setAttributeValue(&Record::setSize, QStringLiteral("size"), m_size, size, QStringLiteral("size"),
                          VLAttributeForm::cgFloatNumber);
    }

    // Two values saved as child elements of their own.
    std::shared_ptr<VLHyperlink> first() const { return m_first; }
    void setFirst(const std::shared_ptr<VLHyperlink> &link)
    {
        // Unlike an attribute value, the link is saved as a child element, so its position among
        // the siblings matters. Setting it again puts the new child last, and undo has to restore
        // the former place as well as the former element.
        setChildValue(&Record::setFirst, QStringLiteral("first"), m_first, link, QStringLiteral("first"));
    }
    std::shared_ptr<VLHyperlink> second() const { return m_second; }
    void setSecond(const std::shared_ptr<VLHyperlink> &link)
    {
        setChildValue(&Record::setSecond, QStringLiteral("second"), m_second, link, QStringLiteral("second"));
    }

    const QList<std::shared_ptr<Record>> &children() const { return m_children.members(); }
    void insertObject(const std::shared_ptr<Record> &child, int index)
    {
        // Insertion names removeChild as its inverse, and removeChild names this method, so undo
        // and redo alternate between the two. The block gives the member its back pointer as part
        // of the insertion.
        insertMember(m_children, child, index, &Record::removeChild, [this](Record &member) { member.parent = this; });
    }
    // The current count as index means "after the last": with three children the new one goes in
    // at 3.
    void addChild(const std::shared_ptr<Record> &child) { insertObject(child, m_children.count()); }
    void removeChild(const std::shared_ptr<Record> &child) { removeMember(m_children, child, &Record::insertObject); }
    // The inverse is addChild, which appends. Undo therefore has to add the members back first to
    // last for the former order to return.
    void removeAllChildren() { removeAllMembers(m_children, &Record::addChild); }

    void populateFromElement() override
    {
        // The identifier goes straight into the field because it has no setter and is not an
        // undoable edit. The size is not read here, so a loaded record shows the default of 10.
        m_id = attributeValue(QStringLiteral("id"));
        setName(attributeValue(QStringLiteral("name")));
    }

    void startObserving() override
    {
        // Starting twice would otherwise register the same selector and key path twice, and one
        // posted Ping would then be counted as two.
        if (isObserving())
            return;
        VLDataObject::startObserving();
        addNotificationCenterObserverForSelector(&Record::pinged, QStringLiteral("Ping"));
        // The topic is optional, so it has to be set before observing starts. Setting it later has
        // no effect until the record stops and starts again.
        if (watched)
            watched->addObserver(this, QStringLiteral("name"), &Record::nameChangedForKeyPath);
    }

    void pinged(const VLNotification &) { ++pings; }
    void nameChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &, const QVariant &)
    {
        ++nameChanges;
    }

    // Plain pointers that own nothing. The topic must outlive the record's observation of it, and
    // parent is set on insertion but not cleared on removal, so it does not tell whether a record
    // is still a member.
    Topic *watched = nullptr;
    Record *parent = nullptr;
    int pings = 0;
    int nameChanges = 0;
    // Shared by the whole test run and not reset between tests, so compare it with a value read
    // just before, not with a fixed number.
    static inline int made = 0;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override
    {
        // The base setup has to come first, since the lines below rename the element and write
        // attributes to it.
        VLDataObject::setUpWithDocument(document);
        element()->setName(QStringLiteral("record"));
        m_id = generateUUID();
        // The fresh identifier is written directly, without announcement or undo, so that a saved
        // record can be found under the same id when it is loaded.
        writeAttribute(QStringLiteral("id"), m_id);
        // The default goes through the setter and so reaches both the field and the element of a
        // new record. When a record is made from a saved element, the creation test expects it in
        // the field but not in that element.
        setSize(10.0);
    }

private:
    QString m_id;
    QString m_name;
    QVariant m_size;
    std::shared_ptr<VLHyperlink> m_first;
    std::shared_ptr<VLHyperlink> m_second;
    // The first string is the key observers watch, the second the name of the container element
    // that holds the members' elements.
    VLToManyRelationship<Record, Record> m_children{QStringLiteral("children"), QStringLiteral("items")};
};

// A class that forgets to read its element.
class Careless : public VLDataObject
{
    Q_OBJECT

public:
    using VLDataObject::VLDataObject;
};

// Members are built in the order written and destroyed in reverse, so the undo reference is bound
// after the document exists and the topic goes before the document does.
struct DataObject : vltest::LogCapture
{
    VLPersistentDocument document;
    VLUndoManager &undo = *document.undoManager();
    Topic topic;

    // One undo step: what one pass of the event loop registers.
    template <class F>
    void step(F &&change)
    {
        // The undo manager groups by pass of the event loop. Processing events after the change
        // closes the group; without that, two successive steps would merge and a single undo would
        // revert both.
        change();
        vltest::processEvents();
    }

    std::shared_ptr<Record> record(const QString &name)
    {
        // Creation and naming stay off the undo stack, so the first undo in a test does not take
        // back the fixture's own setup.
        undo.disableUndoRegistration();
        auto made = Record::initWithDocument(&document);
        made->setName(name);
        made->watched = &topic;
        undo.enableUndoRegistration();
        return made;
    }

    // A live container with three members; the middle one has a child of its own.
    std::shared_ptr<Record> family()
    {
        auto root = record(QStringLiteral("root"));
        // The root observes before it gets members, so that records added to it begin observing
        // too. The removal test relies on this when it asserts that b is observing.
        root->startObserving();
        // These pairs nest: record() turns registration off and on again inside this one. Each
        // disable needs its matching enable, or registration would stay off for the rest of the
        // test.
        undo.disableUndoRegistration();
        for (const char *name : {"a", "b", "c"})
            root->addChild(record(QString::fromLatin1(name)));
        // The grandchild shows whether a removed and restored member brings its own subtree back
        // with it.
        root->children().at(1)->addChild(record(QStringLiteral("b1")));
        undo.enableUndoRegistration();
        return root;
    }

    static QStringList childNames(const VLDataObject::ElementPtr &container)
    {
        // A null container gives an empty list, the same as a container without children. Tests
        // that must tell the two apart check the pointer separately.
        QStringList names;
        if (container)
            for (const auto &child : container->childElements())
                names << child->attributeForName(u"name");
        return names;
    }
};

TEST_F(DataObject, CreationRefusesInitAndAnUnreadElement)
{
    // FAIL() records the failure and returns from the test, so a call that does not raise cannot
    // slip through as a pass. Both name and reason are compared because callers can see both.
    try {
        VLDataObject::init();
        FAIL() << "init must raise";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("SubclassError"));
        EXPECT_EQ(e.reason(), QStringLiteral("Subclasses must be instantiated with either initWithDocument: or "
                                             "initWithElement:inDocument:"));
    }

    const int before = Record::made;
    EXPECT_EQ(Record::initWithElement(nullptr, &document), nullptr);
    EXPECT_EQ(Record::made, before) << "a null element makes nothing";

    try {
        // The element's name is irrelevant: the class overrides nothing, so the base version of
        // the populating method is reached and raises.
        VLDataObject::makeWithElement<Careless>(VLXMLElement::initWithName(QStringLiteral("x")), &document);
        FAIL() << "the base populateFromElement must raise";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("LogicError"));
        EXPECT_EQ(e.reason(), QStringLiteral("PopulateFromElement method MUST be overridden by subclasses."));
    }
}

TEST_F(DataObject, MadeFromAnElementKeepsDefaultsOnlyInItsFields)
{
    // The saved element deliberately has no size attribute, so a default leaking into it during
    // loading would be noticed.
    auto saved = VLXMLElement::initWithXMLString(QStringLiteral(R"(<record id="ID-1" name="n"/>)"));
    auto loaded = Record::initWithElement(saved, &document);
    ASSERT_TRUE(loaded);
    // Pointer equality: the record takes over the element it was given and does not work on a
    // copy.
    EXPECT_EQ(loaded->element(), saved);
    EXPECT_EQ(loaded->vlObjectId(), QStringLiteral("ID-1"));
    EXPECT_EQ(loaded->name(), QStringLiteral("n"));
    EXPECT_EQ(loaded->size().toDouble(), 10.0) << "the default stays in the field";
    EXPECT_FALSE(saved->hasAttributeForName(u"size")) << "but not in the saved element";
    EXPECT_FALSE(loaded->isObserving());
    EXPECT_TRUE(loaded->observedNames().isEmpty());

    auto fresh = Record::initWithDocument(&document);
    EXPECT_EQ(fresh->element()->name(), QStringLiteral("record"));
    // 36 characters are 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12, plus four hyphens.
    EXPECT_EQ(fresh->vlObjectId().size(), 36);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(fresh->vlObjectId())
                    .hasMatch());
    EXPECT_EQ(fresh->description(),
              QStringLiteral("dataobjecttest::Record %1 %2").arg(fresh->vlObjectId(), fresh->pointerString()));
    // Identity equality with one hash for all.
    EXPECT_EQ(fresh->hash(), loaded->hash());
    EXPECT_TRUE(fresh->isEqual(fresh.get()));
    EXPECT_FALSE(fresh->isEqual(loaded.get()));
}

TEST_F(DataObject, SetterWritesAnnouncesAndUndoes)
{
    auto item = record(QStringLiteral("first"));
    Topic watcher;
    int announced = 0;
    QVariant oldSeen, newSeen;
    auto observation = item->addObserver(&watcher, QStringLiteral("name"),
                                         VLKVOBlock([&](const QString &, VLObject *, const VLKeyValueChange &change) {
                                             ++announced;
                                             oldSeen = change.oldValue;
                                             newSeen = change.newValue;
                                         }),
                                         VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld);

    // Two changes share one undo step. Observers still hear of both, so the last change seen runs
    // from "second" to "third", while undoing the step goes all the way back to "first".
    step([&] {
        item->setName(QStringLiteral("second"));
        item->setName(QStringLiteral("third"));
    });
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(oldSeen.toString(), QStringLiteral("second"));
    EXPECT_EQ(newSeen.toString(), QStringLiteral("third"));
    EXPECT_EQ(item->element()->attributeForName(u"name"), QStringLiteral("third"));
    // The attribute is written again at the end.
    EXPECT_EQ(item->element()->attributes().last().name, QStringLiteral("name"));

    // A null string takes the attribute away instead of leaving an empty one, and that too is an
    // undoable step.
    step([&] { item->setName(QString()); });
    EXPECT_FALSE(item->element()->hasAttributeForName(u"name")) << "no value, no attribute";

    // The stack holds two steps here. The first undo reverts the clearing and gives "third", the
    // second reverts the double rename and gives "first", and the redo replays the rename to end
    // at "third".
    undo.undo();
    EXPECT_EQ(item->element()->attributeForName(u"name"), QStringLiteral("third"));
    undo.undo();
    EXPECT_EQ(item->name(), QStringLiteral("first"));
    EXPECT_EQ(item->element()->attributeForName(u"name"), QStringLiteral("first"));
    undo.redo();
    EXPECT_EQ(item->name(), QStringLiteral("third"));
    EXPECT_EQ(item->element()->attributeForName(u"name"), QStringLiteral("third"));

    // Key-value coding reaches the same setter.
    step([&] { item->setValueForKey(2.5, QStringLiteral("size")); });
    EXPECT_EQ(item->element()->attributeForName(u"size"), QStringLiteral("2.5"));
    // The record was created with a size of 10, so undoing the change to 2.5 brings that default
    // back to the attribute.
    undo.undo();
    EXPECT_EQ(item->element()->attributeForName(u"size"), QStringLiteral("10"));
}

TEST_F(DataObject, RemovingAMemberAndUndoingGivesBackTheSameElementObserving)
{
    auto root = family();
    // A shared pointer of the test's own keeps the record alive after it leaves the relationship,
    // so its state can be inspected while removed. The element and its container are held for the
    // same reason and for identity checks after undo.
    const auto b = root->children().at(1);
    const auto bElement = b->element();
    const auto container = root->element()->firstElementForName(u"items");
    ASSERT_TRUE(container);
    EXPECT_EQ(childNames(container), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(b->parent, root.get());
    ASSERT_TRUE(b->isObserving());
    b->pings = 0;

    step([&] { root->removeChild(b); });
    EXPECT_EQ(root->children().size(), 2);
    EXPECT_EQ(childNames(container), (QStringList{"a", "c"}));
    EXPECT_TRUE(b->isBeingRemoved());
    EXPECT_FALSE(b->isObserving());
    EXPECT_EQ(b->element(), nullptr);
    EXPECT_FALSE(bElement->hasParent());
    // Both kinds of subscription are tried while b is out of the tree: the notification through
    // its selector and the topic's name through key-value observing. Neither may reach it.
    VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("Ping"));
    topic.setName(QStringLiteral("x"));
    EXPECT_EQ(b->pings, 0);
    EXPECT_EQ(b->nameChanges, 0);

    // A second teardown does nothing and registers nothing.
    const int undoSteps = undo.undoCount();
    step([&] { b->prepareForDeletion(); });
    EXPECT_EQ(undo.undoCount(), undoSteps);

    undo.undo();
    ASSERT_EQ(root->children().size(), 3);
    EXPECT_EQ(root->children().at(1), b);
    EXPECT_EQ(b->element(), bElement) << "the very element object comes back";
    EXPECT_EQ(bElement->parent(), container);
    EXPECT_EQ(bElement->index(), 1);
    EXPECT_EQ(childNames(container), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(childNames(bElement->firstElementForName(u"items")), QStringList{"b1"}) << "children and all";
    EXPECT_FALSE(b->isBeingRemoved());
    EXPECT_TRUE(b->isObserving());
    // This list holds notification names and not observed key paths, so the watch on the topic's
    // name does not appear. A single "Ping" also shows that restoring did not register twice.
    EXPECT_EQ(b->observedNames(), QStringList{QStringLiteral("Ping")});
    VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("Ping"));
    topic.setName(QStringLiteral("y"));
    // Both counters were 0 while b was removed, so exactly 1 after one Ping and one renaming means
    // one live subscription of each kind.
    EXPECT_EQ(b->pings, 1) << "observing again, once";
    EXPECT_EQ(b->nameChanges, 1);

    undo.redo();
    EXPECT_EQ(childNames(container), (QStringList{"a", "c"}));
    EXPECT_TRUE(b->isBeingRemoved());
}

TEST_F(DataObject, InsertionIsUndoneAndChecksItsIndex)
{
    auto root = family();
    auto d = record(QStringLiteral("d"));
    Topic watcher;
    QList<VLKeyValueChange> changes;
    // With options of 0 the change still carries its kind and indexes, which is what the test
    // reads.
    root->addObserver(
        &watcher, QStringLiteral("children"),
        VLKVOBlock([&](const QString &, VLObject *, const VLKeyValueChange &change) { changes << change; }), 0);
    step([&] { root->insertObject(d, 0); });
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].kind, VLKeyValueChangeKind::Insertion);
    EXPECT_EQ(changes[0].indexes, QList<int>{0});
    EXPECT_EQ(childNames(root->element()->firstElementForName(u"items")), (QStringList{"d", "a", "b", "c"}));
    EXPECT_TRUE(d->isObserving());
    EXPECT_EQ(d->persistentDocument(), &document);
    // Undo runs the inverse removal through the relationship, so observers get a second change, of
    // kind Removal at index 0, just as for a removal made by hand.
    undo.undo();
    EXPECT_EQ(childNames(root->element()->firstElementForName(u"items")), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(d->isBeingRemoved());
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[1].kind, VLKeyValueChangeKind::Removal);
    EXPECT_EQ(changes[1].indexes, QList<int>{0});
    // The block writes to the local list by reference and the watcher is local too, so the
    // observation is ended before the remaining part.
    VLKVONotificationCenter::defaultCenter()->removeObserver(&watcher);

    try {
        // With three members the valid positions are 0 to 3, where 3 appends. 4 is the first index
        // out of range.
        root->insertObject(record(QStringLiteral("e")), 4);
        FAIL() << "an index beyond the end must raise";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("NSRangeException"));
    }
    // The range check must come before any change: after the exception the list still has its
    // three members.
    EXPECT_EQ(root->children().size(), 3);
}

TEST_F(DataObject, RemovingAllIsUndoneInTheFormerOrder)
{
    auto root = family();
    // A copy of the list, although children() returns a reference. A reference would become empty
    // along with the relationship and leave nothing to compare with.
    const auto members = root->children();
    step([&] { root->removeAllChildren(); });
    EXPECT_TRUE(root->children().isEmpty());
    EXPECT_EQ(root->element()->firstElementForName(u"items"), nullptr) << "the container element goes too";
    for (const auto &member : members)
        EXPECT_TRUE(member->isBeingRemoved());

    undo.undo();
    EXPECT_EQ(root->children(), members);
    EXPECT_EQ(childNames(root->element()->firstElementForName(u"items")), (QStringList{"a", "b", "c"}));
    for (const auto &member : members) {
        EXPECT_FALSE(member->isBeingRemoved());
        EXPECT_TRUE(member->isObserving());
    }
}

// Undo puts elements back where they stood, as the same element objects,
// so that a save after an undo gives the elements of before the edit in
// their order; redo gives back the edit's own elements.
TEST_F(DataObject, UndoPutsTheSameElementsBackInTheirOrder)
{
    auto root = family();
    // The links are part of the starting state. Registered for undo, they would be merged into the
    // stack and the undos below would take them away.
    undo.disableUndoRegistration();
    root->setFirst(
        std::make_shared<VLHyperlink>(QStringLiteral("one"), QStringLiteral("http://one/"), QStringLiteral("b1")));
    root->setSecond(
        std::make_shared<VLHyperlink>(QStringLiteral("two"), QStringLiteral("http://two/"), QStringLiteral("b2")));
    undo.enableUndoRegistration();
    const auto element = root->element();
    // Reads the live element on every call, so the same helper serves before and after each edit.
    const auto names = [&] {
        QStringList list;
        for (const auto &child : element->childElements())
            list << child->name();
        return list;
    };
    // The container comes first because adding the members created it before either link was set.
    const QStringList order{QStringLiteral("items"), QStringLiteral("first"), QStringLiteral("second")};
    ASSERT_EQ(names(), order);
    // The saved pointers prove that the same element objects return, the saved text that content
    // and order do. Equal text alone would also be met by freshly made copies.
    const auto firstBefore = element->firstElementForName(u"first");
    const auto items = element->firstElementForName(u"items");
    const QString before = element->XMLString();

    // A value saved as a child element: the rewritten child moves to the end;
    // undo brings the same element back to its place.  Repeats within one
    // step are undone at once.
    step([&] {
        // "uno" is an intermediate value within the step: undo has to pass over it back to "one",
        // and redo has to end at "eins".
        root->setFirst(std::make_shared<VLHyperlink>(QStringLiteral("uno"), QStringLiteral("http://uno/")));
        root->setFirst(std::make_shared<VLHyperlink>(QStringLiteral("eins"), QStringLiteral("http://eins/")));
    });
    EXPECT_EQ(names(), (QStringList{QStringLiteral("items"), QStringLiteral("second"), QStringLiteral("first")}));
    // Taken before the undo, so that redo can be checked against the edit's own element and text.
    const auto firstAfter = element->firstElementForName(u"first");
    const QString after = element->XMLString();
    undo.undo();
    EXPECT_EQ(element->XMLString(), before);
    EXPECT_EQ(element->firstElementForName(u"first"), firstBefore);
    EXPECT_EQ(root->first()->displayName(), QStringLiteral("one"));
    undo.redo();
    EXPECT_EQ(element->XMLString(), after);
    EXPECT_EQ(element->firstElementForName(u"first"), firstAfter);
    EXPECT_EQ(root->first()->displayName(), QStringLiteral("eins"));
    // Returns to the starting state, so the same saved text can serve as the reference for the
    // next edit.
    undo.undo();

    // Removing every member: undo refills the same container in its place.
    step([&] { root->removeAllChildren(); });
    EXPECT_EQ(names(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    const QString removed = element->XMLString();
    undo.undo();
    EXPECT_EQ(element->XMLString(), before);
    EXPECT_EQ(element->firstElementForName(u"items"), items);
    undo.redo();
    EXPECT_EQ(element->XMLString(), removed);
    undo.undo();
    EXPECT_EQ(element->XMLString(), before);
}

// The text is written afresh from the live element each time (no copy of
// the element is kept to compare against): equal while the element is, new
// once it changes.
TEST_F(DataObject, DictionaryTextFollowsTheElement)
{
    auto item = record(QStringLiteral("n"));
    const QVariantMap first = item->dictionaryRepresentation();
    const QVariantMap second = item->dictionaryRepresentation();
    const QString text = first.value(VLDataObject::ElementKey).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("name=\"n\"")));
    EXPECT_EQ(first.value(VLDataObject::ClassNameKey).toString(), QStringLiteral("dataobjecttest::Record"));
    EXPECT_EQ(second.value(VLDataObject::ElementKey).toString(), text);
    EXPECT_FALSE(first.contains(VLDataObject::DocAddressKey)) << "no model root, no address";

    // A replaced element that equals the old one still gets its text.
    item->setElement(item->element()->copy());
    EXPECT_EQ(item->dictionaryRepresentation().value(VLDataObject::ElementKey).toString(), text);

    item->setName(QStringLiteral("m"));
    const QString changed = item->dictionaryRepresentation().value(VLDataObject::ElementKey).toString();
    EXPECT_TRUE(changed.contains(QStringLiteral("name=\"m\"")));
    EXPECT_NE(changed, text);
}

TEST_F(DataObject, DocAddressIsTheDocumentsOwnToken)
{
    // Only the presence of a model root matters here; any object stands in.
    auto standIn = std::make_shared<int>(0);
    // This shared pointer shares ownership of the int while presenting its address as a document
    // root. Letting go of it destroys the int and runs no VLDDocument destructor.
    document.setVellumarDocument(std::shared_ptr<VLDDocument>(standIn, reinterpret_cast<VLDDocument *>(standIn.get())));
    VLPersistentDocument other;
    EXPECT_EQ(document.documentToken().size(), 32);
    EXPECT_NE(document.documentToken(), other.documentToken());

    const QVariantMap dictionary = record(QStringLiteral("n"))->dictionaryRepresentation();
    // The record was made in the fixture's document, so the dictionary carries that document's
    // token. The other document and an empty dictionary must both fail the comparison.
    EXPECT_EQ(dictionary.value(VLDataObject::DocAddressKey).toString(), document.documentToken());
    EXPECT_TRUE(VLDataObject::dictionaryIsFromDocument(dictionary, &document));
    EXPECT_FALSE(VLDataObject::dictionaryIsFromDocument(dictionary, &other));
    EXPECT_FALSE(VLDataObject::dictionaryIsFromDocument(QVariantMap(), &document));
    // Releasing a document tears its model root down: not the stand-in.
    document.setVellumarDocument(nullptr);
}

TEST_F(DataObject, ExtractingAnElementFromADictionary)
{
    // A dictionary without an element is an ordinary case: null is returned and nothing is logged.
    // Unreadable text below also gives null, but with one line in the log.
    EXPECT_EQ(VLDataObject::extractElementFromDictionary(QVariantMap()), nullptr);
    EXPECT_TRUE(log->messages().isEmpty());

    const QVariantMap good{{VLDataObject::ElementKey, QStringLiteral("<record name=\"n\"><items/></record>")}};
    const auto element = VLDataObject::extractElementFromDictionary(good);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->name(), QStringLiteral("record"));
    EXPECT_FALSE(element->hasParent());

    const QVariantMap bad{{VLDataObject::ElementKey, QStringLiteral("plainly no xml")}};
    EXPECT_EQ(VLDataObject::extractElementFromDictionary(bad), nullptr);
    const QStringList lines = log->messages();
    // Asserted, not merely expected, because the next line reads the first entry.
    ASSERT_EQ(lines.size(), 1);
    // Compared by its beginning, since the parser's own error text follows.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Couldn't load copied topic from plainly no xml. Error: ")));
}

TEST_F(DataObject, PopulatingFromADictionaryKeepsOwnIdentifierAndPlace)
{
    auto root = family();
    const auto b = root->children().at(1);
    const QString ownId = b->vlObjectId();
    auto source = record(QStringLiteral("pasted"));
    const QVariantMap dictionary = source->dictionaryRepresentation();
    // If the two identifiers happened to be equal, the checks below could not tell a kept
    // identifier from a copied one.
    ASSERT_NE(source->vlObjectId(), ownId);

    VLPersistentDocument target;
    // Observation is stopped before the element and document are exchanged. Populating starts it
    // again, as checked below.
    b->stopObserving();
    // The name comes from the dictionary, while the identifier stays b's own and is written into
    // the new element. The record also moves to the document passed in.
    ASSERT_TRUE(b->populateFromDictionary(dictionary, false, &target));
    EXPECT_EQ(b->vlObjectId(), ownId);
    EXPECT_EQ(b->element()->attributeForName(u"id"), ownId);
    EXPECT_EQ(b->name(), QStringLiteral("pasted"));
    EXPECT_EQ(b->persistentDocument(), &target);
    EXPECT_TRUE(b->isObserving());
    const auto container = root->element()->firstElementForName(u"items");
    EXPECT_EQ(container->childElements().at(1), b->element()) << "the new element at the old one's place";
    EXPECT_EQ(childNames(container), (QStringList{"a", "pasted", "c"}));

    // Text that is no XML changes nothing.
    EXPECT_FALSE(b->populateFromDictionary({{VLDataObject::ElementKey, QStringLiteral("<<")}}, false, &target));
    EXPECT_EQ(b->name(), QStringLiteral("pasted"));
}

// Stopping ends the subscriptions the object made as an observer, however
// often it starts and stops; an object that never subscribed stops without
// touching anyone else's.
TEST_F(DataObject, StoppingEndsTheObjectsOwnSubscriptions)
{
    auto observed = record(QStringLiteral("observed"));
    auto watcher = record(QStringLiteral("watcher"));
    auto bystander = record(QStringLiteral("bystander"));
    bystander->startObserving();
    int watcherCalls = 0;
    int otherCalls = 0;
    Topic other;
    observed->addObserver(&other, QStringLiteral("name"),
                          VLKVOBlock([&](const QString &, VLObject *, const VLKeyValueChange &) { ++otherCalls; }), 0);
    // A second round shows that a subscription ended by stopping can be made again and neither
    // survives nor doubles.
    for (int round = 0; round < 2; ++round) {
        watcher->startObserving();
        // Made from outside and not in startObserving, yet with the watcher as observer, so
        // stopping the watcher must end it as well.
        observed->addObserver(
            watcher.get(), QStringLiteral("name"),
            VLKVOBlock([&](const QString &, VLObject *, const VLKeyValueChange &) { ++watcherCalls; }), 0);
        // The bystander stops and starts while the watcher is subscribed. If its stop ended more
        // than its own subscriptions, the call count below would fall short.
        bystander->stopObserving();
        bystander->startObserving();
        observed->setName(QStringLiteral("seen %1").arg(round));
        EXPECT_EQ(watcherCalls, round + 1);
        watcher->stopObserving();
        EXPECT_TRUE(VLKVONotificationCenter::defaultCenter()->allObservationsForObserver(watcher.get()).isEmpty());
        observed->setName(QStringLiteral("unseen %1").arg(round));
        EXPECT_EQ(watcherCalls, round + 1);
    }
    // Two renamings in each of two rounds make 4. The watcher saw one per round, but the other
    // observer must hear them all.
    EXPECT_EQ(otherCalls, 4);
    bystander->stopObserving();
    VLKVONotificationCenter::defaultCenter()->removeObserver(&other);
}

TEST_F(DataObject, ReleaseStopsObservingAndTakesTheElementOutOfTheTree)
{
    auto parentElement = VLXMLElement::initWithName(QStringLiteral("holder"));
    {
        // The record's sole owner lives in this inner scope, so the closing brace releases it and
        // the checks after it see the result.
        auto item = record(QStringLiteral("n"));
        item->startObserving();
        parentElement->addChild(item->element());
        ASSERT_TRUE(VLNotificationCenter::defaultCenter().isRegistered(item.get()));
    }
    EXPECT_EQ(parentElement->childCount(), 0);
    EXPECT_TRUE(log->messages().isEmpty()) << "an orderly release warns about nothing";

    {
        // Registered for a name without having started: warned about.
        auto item = record(QStringLiteral("n"));
        // Since observing was not started, the release does not treat this registration as its own
        // to end quietly; the log names the record and the notification.
        item->addNotificationCenterObserverForSelector(&Record::pinged, QStringLiteral("Ping"));
    }
    ASSERT_FALSE(log->messages().isEmpty());
    EXPECT_TRUE(log->messages().first().startsWith(QStringLiteral("Deallocating while object ")));
    EXPECT_TRUE(log->messages().first().contains(QStringLiteral("Ping")));

    // Still observed by someone else: warned about, and released all the same.
    log->clear();
    // The counter and watcher are declared outside the scope because the observation refers to
    // them until the record is gone.
    int calls = 0;
    Topic watcher;
    {
        auto item = record(QStringLiteral("n"));
        item->addObserver(&watcher, QStringLiteral("name"),
                          VLKVOBlock([&](const QString &, VLObject *, const VLKeyValueChange &) { ++calls; }), 0);
    }
    const QStringList lines = log->messages();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0],
              QStringLiteral("Deallocating dataobjecttest::Record while observers are still registered with it:"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Observing:")));
    // Release also removes the leftover observation, so the watcher is not left tied to an object
    // that no longer exists.
    EXPECT_TRUE(VLKVONotificationCenter::defaultCenter()->allObservationsForObserver(&watcher).isEmpty());
}

} // namespace dataobjecttest

#include "DataObjectTest.moc"
