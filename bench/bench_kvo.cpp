// Cost of announcing one change to its observers through the observation centre.
#include "foundation/VLKVONotification.h"

#include <benchmark/benchmark.h>

namespace benchkvo {

// Both setters announce by hand, with the key string spelled as the property name. Neither
// compares old and new, so storing an equal value is announced as well.
class Node : public VLObject
{
    Q_OBJECT
    Q_PROPERTY(int size READ size WRITE setSize)
    Q_PROPERTY(benchkvo::Node *child READ child)

public:
    int size() const { return m_size; }
    void setSize(int size)
    {
        // The two calls bracket the store: the property still reads the old value at the first and
        // already reads the new one at the second.
        willChangeValueForKey(QStringLiteral("size"));
        m_size = size;
        didChangeValueForKey(QStringLiteral("size"));
    }
    // The pointer is borrowed: m_child keeps the ownership, so it may dangle after the next
    // setChild.
    Node *child() const { return m_child.get(); }
    void setChild(std::shared_ptr<Node> child)
    {
        willChangeValueForKey(QStringLiteral("child"));
        // The former child loses this reference here, between the two notices, and is destroyed at
        // this point if nobody else holds it.
        m_child = std::move(child);
        didChangeValueForKey(QStringLiteral("child"));
    }

private:
    int m_size = 0;
    std::shared_ptr<Node> m_child;
};

class Watcher : public VLObject
{
    Q_OBJECT

public:
    void sizeChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change, const QVariant &)
    {
        // Keeps the compiler from dropping the otherwise unused new value.
        benchmark::DoNotOptimize(change.newValue);
        ++calls;
    }
    long calls = 0;
};

// state.range(0) observers of "size" with the given options; one change per
// iteration.
void changeWithObservers(benchmark::State &state, quint64 options)
{
    auto node = std::make_shared<Node>();
    // Observers are registered by raw pointer, so this vector keeps them alive until they are
    // removed below.
    std::vector<std::shared_ptr<Watcher>> watchers;
    for (int64_t i = 0; i < state.range(0); ++i) {
        watchers.push_back(std::make_shared<Watcher>());
        node->addObserver(watchers.back().get(), QStringLiteral("size"), &Watcher::sizeChangedForKeyPath, {}, options);
    }
    // The node starts at 0 and the first write is 1, so each iteration stores a different value.
    int value = 0;
    for (auto _ : state)
        node->setSize(++value);
    // Counts one item per observer notified: 1,000 iterations with 100 observers give 100,000.
    // With no observers the change itself counts as one, so the rate does not drop to zero.
    state.SetItemsProcessed(state.iterations() * std::max<int64_t>(1, state.range(0)));
    for (const auto &watcher : watchers)
        VLKVONotificationCenter::defaultCenter()->removeObserver(watcher.get());
}

void BM_ChangeNoOptions(benchmark::State &state)
{
    changeWithObservers(state, 0);
}
BENCHMARK(BM_ChangeNoOptions)->Arg(0)->Arg(1)->Arg(10)->Arg(100);

void BM_ChangeOldAndNew(benchmark::State &state)
{
    changeWithObservers(state, VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld);
}
BENCHMARK(BM_ChangeOldAndNew)->Arg(1)->Arg(10)->Arg(100);

// "child.size" observed on the parent; the child's size changes.
void BM_ChangeThroughDottedPath(benchmark::State &state)
{
    auto parent = std::make_shared<Node>();
    // Set before any observer is added, so the whole path exists at subscription and this change
    // is not among those observed.
    parent->setChild(std::make_shared<Node>());
    std::vector<std::shared_ptr<Watcher>> watchers;
    for (int64_t i = 0; i < state.range(0); ++i) {
        watchers.push_back(std::make_shared<Watcher>());
        parent->addObserver(watchers.back().get(), QStringLiteral("child.size"), &Watcher::sizeChangedForKeyPath, {},
                            VLKeyValueObservingOptionNew);
    }
    // Stays valid through the loop because the parent owns the child and it is not replaced.
    Node *child = parent->child();
    int value = 0;
    for (auto _ : state)
        child->setSize(++value);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    for (const auto &watcher : watchers)
        VLKVONotificationCenter::defaultCenter()->removeObserver(watcher.get());
}
BENCHMARK(BM_ChangeThroughDottedPath)->Arg(1)->Arg(10)->Arg(100);

// Replacing the middle object of an observed dotted path re-attaches.
void BM_ReplaceMiddleOfDottedPath(benchmark::State &state)
{
    auto parent = std::make_shared<Node>();
    auto a = std::make_shared<Node>();
    auto b = std::make_shared<Node>();
    auto watcher = std::make_shared<Watcher>();
    // The parent has no child yet, so the first iteration goes from none to a and the later ones
    // swap two live nodes.
    parent->addObserver(watcher.get(), QStringLiteral("child.size"), &Watcher::sizeChangedForKeyPath, {},
                        VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld);
    bool flip = false;
    for (auto _ : state) {
        // flip turns true first, giving a, b, a and so on. The argument is a copy of the shared
        // pointer, so the replaced node survives for its next turn.
        parent->setChild((flip = !flip) ? a : b);
    }
    VLKVONotificationCenter::defaultCenter()->removeObserver(watcher.get());
}
BENCHMARK(BM_ReplaceMiddleOfDottedPath);

// One subscription and its removal.
void BM_SubscribeAndRemove(benchmark::State &state)
{
    auto node = std::make_shared<Node>();
    auto watcher = std::make_shared<Watcher>();
    for (auto _ : state) {
        node->addObserver(watcher.get(), QStringLiteral("size"), &Watcher::sizeChangedForKeyPath);
        // Undoes the subscription with the same observer, key and method, so registrations do not
        // pile up across iterations.
        node->removeObserver(watcher.get(), QStringLiteral("size"), &Watcher::sizeChangedForKeyPath);
    }
}
BENCHMARK(BM_SubscribeAndRemove);

} // namespace benchkvo

BENCHMARK_MAIN();

#include "bench_kvo.moc"
