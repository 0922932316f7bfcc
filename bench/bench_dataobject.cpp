// Costs of the data object base: an undoable, announced change seen by
// several observers, and the dictionary form with its cached element text.
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "model/VLDataObject.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"

#include <benchmark/benchmark.h>

namespace benchdataobject {

// A data object with a single attribute, so that the figures show the cost of the base class and
// not of a model class. Being a Q_OBJECT class declared in a source file, it needs the moc include
// at the end.
class Record : public VLDataObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant size READ size WRITE setSize)

public:
    explicit Record(Passkey key) : VLDataObject(key) {}
    static std::shared_ptr<Record> initWithDocument(VLPersistentDocument *document)
    {
        return makeWithDocument<Record>(document);
    }

    QVariant size() const { return m_size; }
    // Leaves the whole change to setAttributeValue and passes along its own address, so that the
    // base has a setter to call for the inverse.
    void setSize(const QVariant &size)
    {
        setAttributeValue(&Record::setSize, QStringLiteral("size"), m_size, size, QStringLiteral("size"),
                          VLAttributeForm::cgFloatNumber);
    }
    // Empty because no benchmark here reads a record back from XML.
    void populateFromElement() override {}

protected:
    void setUpWithDocument(VLPersistentDocument *document) override
    {
        // The base set-up comes first: the lines after it already use the element.
        VLDataObject::setUpWithDocument(document);
        element()->setName(QStringLiteral("record"));
        writeAttribute(QStringLiteral("id"), generateUUID());
    }

private:
    QVariant m_size;
};

class Watcher : public VLObject
{
    Q_OBJECT

public:
    // Uses the new value, so that delivering it cannot be optimised away. The value is there
    // because Population asks for it with VLKeyValueObservingOptionNew.
    void sizeChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change, const QVariant &)
    {
        benchmark::DoNotOptimize(change.newValue);
        ++calls;
    }
    long calls = 0;
};

constexpr int ObjectCount = 10000;
// With 10,000 objects this makes 80,000 notifications in each pass over the records.
constexpr int ObservationsPerObject = 8;

// Eight watchers in all, each observing every record, rather than eight for each record. The
// observers are registered as raw pointers, so this struct owns them for as long as the
// observations last.
struct Population
{
    explicit Population(VLPersistentDocument &document)
    {
        document.undoManager()->disableUndoRegistration();
        for (int i = 0; i < ObservationsPerObject; ++i)
            watchers.push_back(std::make_shared<Watcher>());
        for (int i = 0; i < ObjectCount; ++i) {
            records.push_back(Record::initWithDocument(&document));
            for (const auto &watcher : watchers)
                records.back()->addObserver(watcher.get(), QStringLiteral("size"), &Watcher::sizeChangedForKeyPath, {},
                                            VLKeyValueObservingOptionNew);
        }
        // Registration is on when the constructor returns. The undoable benchmark relies on that;
        // the plain one turns it off again itself.
        document.undoManager()->enableUndoRegistration();
    }
    // Runs while both vectors are still whole, so the observations are removed before any watcher
    // or record is destroyed.
    ~Population()
    {
        for (const auto &watcher : watchers)
            VLKVONotificationCenter::defaultCenter()->removeObserver(watcher.get());
    }
    std::vector<std::shared_ptr<Watcher>> watchers;
    std::vector<std::shared_ptr<Record>> records;
};

// One setter call on each of 10k objects, each seen by 8 observations; undo
// registration off (as while loading or committing layout).
void BM_ChangeNotification10kObjects8Observations(benchmark::State &state)
{
    // Declared before the population, so it outlives the records made in it.
    VLPersistentDocument document;
    Population population(document);
    document.undoManager()->disableUndoRegistration();
    double value = 0;
    for (auto _ : state) {
        // Raised in each pass so that each setter call is a real change: a record holding 1 is
        // next set to 2.
        value += 1;
        for (const auto &record : population.records)
            record->setSize(value);
    }
    state.SetItemsProcessed(state.iterations() * ObjectCount);
}
BENCHMARK(BM_ChangeNotification10kObjects8Observations)->Unit(benchmark::kMillisecond);

// The same as one user command: every inverse registered in one undo group.
void BM_UndoableChange10kObjects8Observations(benchmark::State &state)
{
    VLPersistentDocument document;
    Population population(document);
    VLUndoManager *undo = document.undoManager();
    // No event loop runs here to end a group, so each pass opens and closes its own.
    undo->setGroupsByEvent(false);
    double value = 0;
    for (auto _ : state) {
        value += 1;
        undo->beginUndoGrouping();
        for (const auto &record : population.records)
            record->setSize(value);
        undo->endUndoGrouping();
    }
    state.SetItemsProcessed(state.iterations() * ObjectCount);
}
BENCHMARK(BM_UndoableChange10kObjects8Observations)->Unit(benchmark::kMillisecond);

// A record whose element holds a small subtree, as a topic's does.
std::shared_ptr<Record> recordWithSubtree(VLPersistentDocument &document)
{
    // The twenty children, indexed 0 to 19, each carry an attribute and a text, which gives the
    // element something to compare and to write out.
    auto record = Record::initWithDocument(&document);
    for (int i = 0; i < 20; ++i) {
        auto child = VLXMLElement::initWithName(QStringLiteral("child"));
        child->setAttribute(QStringLiteral("index"), QString::number(i));
        child->setStringValue(QStringLiteral("Some text of child %1").arg(i));
        record->element()->addChild(child);
    }
    return record;
}

// Nothing changed since the last call: the cached text after one comparison.
void BM_DictionaryRepresentationUnchanged(benchmark::State &state)
{
    VLPersistentDocument document;
    document.undoManager()->disableUndoRegistration();
    auto record = recordWithSubtree(document);
    // An untimed first call builds the text, so that even the first timed call finds it cached.
    record->dictionaryRepresentation();
    for (auto _ : state)
        benchmark::DoNotOptimize(record->dictionaryRepresentation());
}
BENCHMARK(BM_DictionaryRepresentationUnchanged);

// An attribute changed before every call: the text is built again.
void BM_DictionaryRepresentationChanged(benchmark::State &state)
{
    VLPersistentDocument document;
    document.undoManager()->disableUndoRegistration();
    auto record = recordWithSubtree(document);
    double value = 0;
    for (auto _ : state) {
        // The setter is timed together with the rebuilding. Undo registration is off, so no
        // inverse is part of it.
        record->setSize(++value);
        benchmark::DoNotOptimize(record->dictionaryRepresentation());
    }
}
BENCHMARK(BM_DictionaryRepresentationChanged);

} // namespace benchdataobject

// Makes no Qt application object; the benchmarks above run no event loop.
BENCHMARK_MAIN();

#include "bench_dataobject.moc"
