/*
 * Collects undo actions into groups and runs them backwards on request. A registration lands in
 * the innermost open group; closing a nested group moves its actions into its parent, while
 * closing the outermost one puts it on a stack, or drops it when empty. Undo and redo share one
 * routine: it takes the top group off its stack, opens a group for the opposite direction and runs
 * the actions, whose own registrations fill that group. The undoing and redoing flags decide where
 * a finished group goes and whether the redo steps survive a registration. A posted event closes
 * the groups opened automatically.
 */
#include "platform/VLUndoManager.h"

#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"

#include <QCoreApplication>
#include <QEvent>

#include <deque>
#include <vector>

VL_LOGGER(VLUndoManager)

const QString VLUndoManager::CheckpointNotification = QStringLiteral("VLUndoManagerCheckpointNotification");
const QString VLUndoManager::DidOpenUndoGroupNotification = QStringLiteral("VLUndoManagerDidOpenUndoGroupNotification");
const QString VLUndoManager::WillCloseUndoGroupNotification =
    QStringLiteral("VLUndoManagerWillCloseUndoGroupNotification");
const QString VLUndoManager::DidCloseUndoGroupNotification =
    QStringLiteral("VLUndoManagerDidCloseUndoGroupNotification");
const QString VLUndoManager::WillUndoChangeNotification = QStringLiteral("VLUndoManagerWillUndoChangeNotification");
const QString VLUndoManager::DidUndoChangeNotification = QStringLiteral("VLUndoManagerDidUndoChangeNotification");
const QString VLUndoManager::WillRedoChangeNotification = QStringLiteral("VLUndoManagerWillRedoChangeNotification");
const QString VLUndoManager::DidRedoChangeNotification = QStringLiteral("VLUndoManagerDidRedoChangeNotification");
const QString VLUndoManager::GroupIsNestedKey = QStringLiteral("VLUndoManagerGroupIsNested");
const QString VLUndoManager::GroupIsDiscardedKey = QStringLiteral("VLUndoManagerGroupIsDiscarded");

namespace {

const QEvent::Type kCloseEventGroup = QEvent::Type(QEvent::registerEventType());

const QString kGroupingError = QStringLiteral("UndoGroupingError");
const QString kStateError = QStringLiteral("UndoStateError");
const QString kRegistrationError = QStringLiteral("UndoRegistrationError");

} // namespace

// At most one of `undoing` and `redoing` is set at a time, since `runGroup` raises when it is
// entered with either on. `open` is a chain from the outermost to the innermost group, and it is
// the front one that ends up on a stack.
struct VLUndoManager::Impl
{
    struct Action
    {
        const void *target = nullptr;
        QString key;
        std::unique_ptr<ActionBase> fn;
        bool cancelled = false; // removed while its group is being run
    };
    struct Group
    {
        // A deque: a step that registers hundreds of thousands of actions
        // (a large branch's teardown) grows in small blocks, never moving
        // what it holds nor asking for large fresh blocks.
        std::deque<Action> actions;
        QString actionName;
        // Names the group for the runs of typing; never 0.
        quint64 serial = 0;
    };
    // A run of typing: the group its last registration went into (0 while
    // it has none).
    struct Run
    {
        quint64 token = 0;
        const void *target = nullptr;
        QString key;
        quint64 step = 0;
    };

    VLUndoManager *q = nullptr;
    std::deque<Group> undoStack; // back: top
    std::deque<Group> redoStack;
    std::deque<Group> open;      // front: the top-level group
    // Points at a local of `runGroup`, whose `finish` resets it before that local goes away.
    Group *running = nullptr;    // the group `undo` or `redo` is running
    bool eventGroupOpen = false; // open.front() was opened by a registration
    bool closeScheduled = false;
    int disableCount = 0;
    bool undoing = false;
    bool redoing = false;
    bool groupsByEvent = true;
    bool coalesces = false;
    int levels = 0;
    quint64 changeCount = 0;
    quint64 nextSerial = 1;
    quint64 nextRunToken = 0;
    std::vector<Run> runs;

    Run *runFor(const void *target, const QString &key)
    {
        for (Run &run : runs) {
            if (run.target == target && run.key == key)
                return &run;
        }
        return nullptr;
    }

    void post(const QString &name, const QVariantMap &userInfo = {})
    {
        VLNotificationCenter::defaultCenter().postNotificationName(name, q, userInfo);
    }

    // Drops from the front, where the oldest groups are: with a limit of 3 and 5 groups, the first
    // two go and the top stays.
    void trim(std::deque<Group> &stack)
    {
        if (levels <= 0)
            return;
        while (int(stack.size()) > levels)
            stack.pop_front();
    }

    void scheduleEventGroupClose()
    {
        if (closeScheduled)
            return;
        closeScheduled = true;
        // Low priority: delivered after what the current pass has posted.
        QCoreApplication::postEvent(q, new QEvent(kCloseEventGroup), Qt::LowEventPriority);
    }

    void openGroup(QString name = {})
    {
        if (!open.empty())
            post(VLUndoManager::CheckpointNotification);
        open.push_back(Group{{}, std::move(name), nextSerial++});
        post(VLUndoManager::DidOpenUndoGroupNotification);
    }

    // The flag marks the group as one that `event` may close; a top-level group opened explicitly
    // with `groupsByEvent` off does not get it, so the event leaves it alone.
    void openEventGroup()
    {
        openGroup();
        eventGroupOpen = true;
        scheduleEventGroupClose();
    }

    // Puts a finished top-level group on the stack it belongs to.
    void record(Group &&group)
    {
        // A redo takes the other branch together with ordinary changes, as its opposite step can
        // be undone again. `finish` therefore has to call this before it clears the flags.
        if (undoing) {
            redoStack.push_back(std::move(group));
            trim(redoStack);
        } else {
            undoStack.push_back(std::move(group));
            trim(undoStack);
        }
    }

    // Closes the innermost group; the caller makes sure that there is one. Folding keeps the order
    // of registration: a parent holding A and a nested group holding B and C become A, B, C, which
    // an undo runs as C, B, A.
    void closeGroup()
    {
        post(VLUndoManager::CheckpointNotification);
        post(VLUndoManager::WillCloseUndoGroupNotification);
        // Taken off after both notices, so an action registered during them still lands in this
        // group.
        Group group = std::move(open.back());
        open.pop_back();
        QVariantMap info;
        if (!open.empty()) {
            Group &parent = open.back();
            for (auto &a : group.actions)
                parent.actions.push_back(std::move(a));
            info.insert(VLUndoManager::GroupIsNestedKey, true);
            // The close event may have come and gone while the nested group was open, in which
            // case nothing else would close the event group.
            if (open.size() == 1 && eventGroupOpen)
                scheduleEventGroupClose();
        } else {
            eventGroupOpen = false;
            const bool empty = group.actions.empty();
            if (!empty)
                record(std::move(group));
            info.insert(VLUndoManager::GroupIsDiscardedKey, empty);
        }
        post(VLUndoManager::DidCloseUndoGroupNotification, info);
    }

    bool openGroupHasActions() const
    {
        for (const auto &g : open) {
            if (!g.actions.empty())
                return true;
        }
        return false;
    }

    // Groups left without actions are dropped too; otherwise an undo could use up a step that
    // changes nothing. Steps shared with other targets keep the rest of their actions.
    static void removeFrom(std::deque<Group> &stack, const void *target)
    {
        for (auto &g : stack)
            std::erase_if(g.actions, [&](const Action &a) { return a.target == target; });
        std::erase_if(stack, [](const Group &g) { return g.actions.empty(); });
    }
};

VLUndoManager::VLUndoManager(QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
}

VLUndoManager::~VLUndoManager() = default;

void VLUndoManager::nullTargetError()
{
    VLException::raise(kRegistrationError, QStringLiteral("An undo action needs a target"));
}

// Unless it continues a run, the action goes into the innermost group, with an event group opened
// first if there is none. Registrations made by an undo or a redo leave the redo stack and the
// change count alone.
void VLUndoManager::addAction(const void *target, const QString &taskKey, std::unique_ptr<ActionBase> action)
{
    if (d->disableCount > 0)
        return;
    const bool fromUser = !d->undoing && !d->redoing;
    Impl::Run *run = fromUser && !d->runs.empty() ? d->runFor(target, taskKey) : nullptr;
    // Suppose the run's first registration opened a group with serial 7 that has since closed. The
    // next one finds 7 on top of the undo stack and is dropped, since the inverse kept there
    // already restores the older state. Once another step is on top, the serials differ and a new
    // group starts.
    if (run && d->open.empty() && run->step != 0 && !d->undoStack.empty() && d->undoStack.back().serial == run->step) {
        // The run goes on in its step, whose oldest inverse stays.
        d->redoStack.clear();
        ++d->changeCount;
        return;
    }
    if (d->open.empty()) {
        if (!d->groupsByEvent)
            VLException::raise(kGroupingError, QStringLiteral("An undo action was registered with no open group"));
        d->openEventGroup();
    }
    if (fromUser) {
        // A new change makes the redo steps meaningless.
        d->redoStack.clear();
        ++d->changeCount;
    }
    // Nested groups fold away on closing, so it is the front group's serial that can be found on
    // the undo stack later.
    if (run)
        run->step = d->open.front().serial;
    Impl::Group &group = d->open.back();
    // Compares with the last action alone: setTitle, setTitle keeps one action, but setTitle,
    // setColor, setTitle keeps all three. A dropped registration from outside an undo or redo has
    // still been counted as a change above.
    if (d->coalesces && !taskKey.isEmpty() && !group.actions.empty()) {
        const Impl::Action &last = group.actions.back();
        if (last.target == target && last.key == taskKey)
            return;
    }
    group.actions.push_back(Impl::Action{target, taskKey, std::move(action), false});
}

// With grouping per event and nothing open, the level goes from 0 to 2; the matching end brings it
// back to 1 and leaves the event group for `event` to close.
void VLUndoManager::beginUndoGrouping()
{
    // With grouping per event, explicit groups live inside the event's group.
    if (d->open.empty() && d->groupsByEvent && !d->undoing && !d->redoing)
        d->openEventGroup();
    d->openGroup();
}

void VLUndoManager::endUndoGrouping()
{
    if (d->open.empty())
        VLException::raise(kGroupingError, QStringLiteral("endUndoGrouping without a matching beginUndoGrouping"));
    d->closeGroup();
}

int VLUndoManager::groupingLevel() const
{
    return int(d->open.size());
}

bool VLUndoManager::groupsByEvent() const
{
    return d->groupsByEvent;
}

void VLUndoManager::setGroupsByEvent(bool groupsByEvent)
{
    d->groupsByEvent = groupsByEvent;
}

bool VLUndoManager::event(QEvent *e)
{
    if (e->type() != kCloseEventGroup)
        return QObject::event(e);
    // Cleared first, so that a request made from here on posts a fresh event.
    d->closeScheduled = false;
    // A group explicitly opened inside the event group and still open keeps
    // it open; its end schedules the close again.
    if (d->eventGroupOpen && d->open.size() == 1 && !d->undoing && !d->redoing)
        d->closeGroup();
    return true;
}

void VLUndoManager::undo()
{
    runGroup(true);
}

void VLUndoManager::redo()
{
    runGroup(false);
}

// Runs the top group of one stack and builds the step for the other. An action that throws ends
// the run: `finish` still restores the state, but the change count does not rise and no Did
// notification is posted.
void VLUndoManager::runGroup(bool undoing)
{
    const char *verb = undoing ? "undo" : "redo";
    if (d->undoing || d->redoing)
        VLException::raise(kStateError, QStringLiteral("%1 called while undoing or redoing").arg(QLatin1String(verb)));
    // Changes still in an open group become the newest step, so an undo takes back exactly those.
    // Ahead of a redo, their registration has already cleared the redo stack, which leaves nothing
    // to run.
    if (d->open.size() == 1)
        endUndoGrouping();
    else if (d->open.size() > 1)
        VLException::raise(kGroupingError,
                           QStringLiteral("%1 called with nested undo groups open").arg(QLatin1String(verb)));

    std::deque<Impl::Group> &source = undoing ? d->undoStack : d->redoStack;
    if (source.empty())
        return;

    d->post(undoing ? WillUndoChangeNotification : WillRedoChangeNotification);
    // Off the stack before its actions run, so the removal methods reach it through `running`.
    Impl::Group group = std::move(source.back());
    source.pop_back();

    (undoing ? d->undoing : d->redoing) = true;
    // The opposite step collects what the actions register; it carries the
    // same name so the menu reads "Redo X" after "Undo X".
    d->open.push_back(Impl::Group{{}, group.actionName, d->nextSerial++});
    d->running = &group;

    // The flags are cleared last because `record` reads `undoing` to pick the stack. An opposite
    // step without actions is not recorded, so undoing something that registers no inverse offers
    // no redo.
    auto finish = [&] {
        d->running = nullptr;
        // Groups an action left open fold into the opposite step.
        while (d->open.size() > 1) {
            VLLogWarn(QStringLiteral("An undo group opened during %1 was not closed").arg(QLatin1String(verb)));
            Impl::Group inner = std::move(d->open.back());
            d->open.pop_back();
            for (auto &a : inner.actions)
                d->open.back().actions.push_back(std::move(a));
        }
        if (!d->open.empty()) {
            Impl::Group opposite = std::move(d->open.back());
            d->open.pop_back();
            if (!opposite.actions.empty())
                d->record(std::move(opposite));
        }
        d->undoing = false;
        d->redoing = false;
    };

    try {
        // The flag is read afresh at each turn, as an action that has run may have cancelled those
        // still waiting.
        for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) {
            if (!it->cancelled)
                it->fn->run();
        }
    } catch (const VLException &ex) {
        finish();
        VLLogError(QStringLiteral("Exception during %1 of \"%2\": %3 - %4; the rest of the step is dropped")
                       .arg(QLatin1String(verb), group.actionName, ex.name(), ex.reason()));
        throw;
    } catch (const std::exception &ex) {
        finish();
        VLLogError(QStringLiteral("Exception during %1 of \"%2\": %3; the rest of the step is dropped")
                       .arg(QLatin1String(verb), group.actionName, QString::fromUtf8(ex.what())));
        throw;
    } catch (...) {
        finish();
        VLLogError(QStringLiteral("Exception during %1 of \"%2\"; the rest of the step is dropped")
                       .arg(QLatin1String(verb), group.actionName));
        throw;
    }
    finish();
    ++d->changeCount;
    d->post(undoing ? DidUndoChangeNotification : DidRedoChangeNotification);
}

bool VLUndoManager::canUndo() const
{
    if (d->undoing || d->redoing)
        return false;
    return !d->undoStack.empty() || d->openGroupHasActions();
}

bool VLUndoManager::canRedo() const
{
    if (d->undoing || d->redoing)
        return false;
    return !d->redoStack.empty();
}

bool VLUndoManager::isUndoing() const
{
    return d->undoing;
}

bool VLUndoManager::isRedoing() const
{
    return d->redoing;
}

void VLUndoManager::disableUndoRegistration()
{
    ++d->disableCount;
}

void VLUndoManager::enableUndoRegistration()
{
    if (d->disableCount == 0)
        VLException::raise(kRegistrationError,
                           QStringLiteral("enableUndoRegistration without a matching disableUndoRegistration"));
    --d->disableCount;
}

bool VLUndoManager::isUndoRegistrationEnabled() const
{
    return d->disableCount == 0;
}

// Names the outermost group from whatever depth; a later call replaces the name.
void VLUndoManager::setActionName(const QString &actionName)
{
    if (d->open.empty()) {
        VLLogDebug(QStringLiteral("Action name \"%1\" set with no open undo group").arg(actionName));
        return;
    }
    // An undo or a redo keeps the name of the step it reverses, whatever the
    // setters it runs call their own changes.
    if (d->undoing || d->redoing)
        return;
    d->open.front().actionName = actionName;
}

// Changes in the open group are what an undo would take back first, so their name wins over the
// stack's, even when it is empty.
QString VLUndoManager::undoActionName() const
{
    if (!d->undoing && !d->redoing && !d->open.empty() && d->openGroupHasActions())
        return d->open.front().actionName;
    return d->undoStack.empty() ? QString() : d->undoStack.back().actionName;
}

QString VLUndoManager::redoActionName() const
{
    return d->redoStack.empty() ? QString() : d->redoStack.back().actionName;
}

QString VLUndoManager::undoMenuItemTitle() const
{
    return undoMenuTitleForUndoActionName(undoActionName());
}

QString VLUndoManager::redoMenuItemTitle() const
{
    return redoMenuTitleForUndoActionName(redoActionName());
}

// The whole phrase is looked up, so a translation can place the name where its grammar wants it:
// "Undo %@" with "Typing" gives "Undo Typing".
QString VLUndoManager::undoMenuTitleForUndoActionName(const QString &actionName)
{
    if (actionName.isEmpty())
        return VLLocalizedString("Undo");
    QString title = VLLocalizedString("Undo %@");
    return title.replace(QLatin1String("%@"), actionName);
}

QString VLUndoManager::redoMenuTitleForUndoActionName(const QString &actionName)
{
    if (actionName.isEmpty())
        return VLLocalizedString("Redo");
    QString title = VLLocalizedString("Redo %@");
    return title.replace(QLatin1String("%@"), actionName);
}

int VLUndoManager::levelsOfUndo() const
{
    return d->levels;
}

// A negative limit counts as 0, which is unlimited. A lower limit drops the oldest steps at once.
void VLUndoManager::setLevelsOfUndo(int levels)
{
    d->levels = levels < 0 ? 0 : levels;
    d->trim(d->undoStack);
    d->trim(d->redoStack);
}

bool VLUndoManager::coalescesTasks() const
{
    return d->coalesces;
}

void VLUndoManager::setCoalescesTasks(bool coalesces)
{
    d->coalesces = coalesces;
}

// The replaced run's token becomes unknown, so ending it later leaves the new run alone. Step 0
// matches no group, as serials start at 1.
quint64 VLUndoManager::beginRun(const void *target, const QString &taskKey)
{
    // One run per target and key: a second one (the same title edited in two
    // windows) takes over.
    std::erase_if(d->runs, [&](const Impl::Run &run) { return run.target == target && run.key == taskKey; });
    d->runs.push_back(Impl::Run{++d->nextRunToken, target, taskKey, 0});
    return d->nextRunToken;
}

void VLUndoManager::endCoalescingRun(quint64 run)
{
    std::erase_if(d->runs, [run](const Impl::Run &each) { return each.token == run; });
}

void VLUndoManager::removeAllActions()
{
    d->undoStack.clear();
    d->redoStack.clear();
    // Open groups stay open (their owners will close them) but lose their
    // actions; a group being run stops running what is left of it.
    for (auto &g : d->open) {
        g.actions.clear();
        g.actionName.clear();
    }
    // Marked and not erased, because `runGroup` is walking this list and may be inside one of its
    // closures.
    if (d->running) {
        for (auto &a : d->running->actions)
            a.cancelled = true;
    }
}

// Recorded steps that lose their last action go; open groups stay, even when emptied.
void VLUndoManager::removeActionsWithIdentity(const void *target)
{
    if (!target)
        return;
    Impl::removeFrom(d->undoStack, target);
    Impl::removeFrom(d->redoStack, target);
    for (auto &g : d->open)
        std::erase_if(g.actions, [&](const Impl::Action &a) { return a.target == target; });
    if (d->running) {
        for (auto &a : d->running->actions) {
            if (a.target == target)
                a.cancelled = true;
        }
    }
}

int VLUndoManager::undoCount() const
{
    return int(d->undoStack.size());
}

int VLUndoManager::redoCount() const
{
    return int(d->redoStack.size());
}

quint64 VLUndoManager::changeCount() const
{
    return d->changeCount;
}

void VLUndoManager::resetChangeCount()
{
    d->changeCount = 0;
}
