#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

// The document's undo stack.
//
// An undo action is a closure on a target; it keeps what it captures alive
// (the shared_ptr form keeps the target itself alive) until the action is run
// or dropped.  Actions are collected into groups; `undo` runs the top group's
// actions in the reverse order of their registration, and whatever they
// register meanwhile becomes the redo group (and the other way round for
// `redo`).
//
// With `groupsByEvent` (the default) the first registration of a pass of the
// event loop opens a group that closes by itself once the loop has handled
// what is pending; explicit groups opened meanwhile fold into it, so a whole
// command is one step.  Without it, registrations need an explicit group.
//
// Used on the thread that made it (the document's, the main thread); the
// closing of event groups rides on that thread's event loop.
//
// Change notifications go through the default VLNotificationCenter with the
// manager as sender.  The groups that `undo` and `redo` open for their own
// registrations are not announced as opened or closed; they announce
// will/did undo or redo instead.
class VLUndoManager : public QObject
{
    Q_OBJECT

public:
    explicit VLUndoManager(QObject *parent = nullptr);
    ~VLUndoManager() override;

    // --- registration

    // Registers `action(target)` (or `action(*target)`); the target stays
    // alive while the action is kept.
    template <class T, class F>
    void registerUndoWithTarget(const std::shared_ptr<T> &target, F &&action)
    {
        registerUndoWithTarget(target, QString(), std::forward<F>(action));
    }

    // As above with a task key (the inverse operation's name, "setTitle"):
    // with coalescing on, a registration with the same target and key as the
    // last one of the open group is dropped, so the group keeps the oldest
    // inverse.  An empty key never coalesces.
    template <class T, class F>
    void registerUndoWithTarget(const std::shared_ptr<T> &target, const QString &taskKey, F &&action)
    {
        if (!target)
            nullTargetError();
        if (!isUndoRegistrationEnabled())
            return;
        auto run = [target, fn = std::forward<F>(action)]() mutable {
            if constexpr (std::is_invocable_v<std::decay_t<F> &, const std::shared_ptr<T> &>)
                fn(target);
            else
                fn(*target);
        };
        addAction(identityOf(target.get()), taskKey, makeAction(std::move(run)));
    }

    // Registers `action()` for a target known only by address: the target
    // serves coalescing and `removeAllActionsWithTarget`; the closure must
    // keep alive whatever it needs.
    template <class T, class F>
    void registerUndo(const T *target, F &&action)
    {
        registerUndo(target, QString(), std::forward<F>(action));
    }

    template <class T, class F>
    void registerUndo(const T *target, const QString &taskKey, F &&action)
    {
        if (!target)
            nullTargetError();
        if (!isUndoRegistrationEnabled())
            return;
        addAction(identityOf(target), taskKey, makeAction(std::forward<F>(action)));
    }

    // --- grouping

    void beginUndoGrouping();
    void endUndoGrouping();
    // 0 when no group is open.
    int groupingLevel() const;
    bool groupsByEvent() const;
    void setGroupsByEvent(bool groupsByEvent);

    // --- undo and redo

    // Closes a group open at level 1 first; more open levels raise.  An
    // exception thrown by an action leaves the manager usable (not undoing),
    // keeps what the actions already registered as the opposite step, drops
    // the rest of the failed group, and is rethrown.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const;
    bool isRedoing() const;

    // --- switching registration off and on (nestable)

    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const;

    // --- action names

    // Names the open group (while undoing or redoing: the opposite step being
    // built).  Without an open group there is nothing to name.
    void setActionName(const QString &actionName);
    QString undoActionName() const;
    QString redoActionName() const;
    // "Undo" or "Undo <name>" (localised), and the same for redo.
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;
    static QString undoMenuTitleForUndoActionName(const QString &actionName);
    static QString redoMenuTitleForUndoActionName(const QString &actionName);

    // --- limits and coalescing

    // 0: unlimited.  Past the limit the oldest groups are dropped.
    int levelsOfUndo() const;
    void setLevelsOfUndo(int levels);
    bool coalescesTasks() const;
    void setCoalescesTasks(bool coalesces);

    // --- runs of typing

    // Opens a run for a target and task key and answers its token.  While
    // the run is open, a registration with that target and key made outside
    // any group joins the step its run's last registration went into, as
    // long as that step is still the top of the undo stack: the step keeps
    // its oldest inverse, so a title typed key by key undoes at once, while
    // the change count still rises with every edit.  An undo, a redo or any
    // other step recorded meanwhile ends that step; the run's next
    // registration starts a new one.
    template <class T>
    quint64 beginCoalescingRun(const T *target, const QString &taskKey)
    {
        return beginRun(identityOf(target), taskKey);
    }
    // Unknown or ended tokens are ignored.
    void endCoalescingRun(quint64 run);

    // --- removal

    void removeAllActions();
    template <class T>
    void removeAllActionsWithTarget(const T *target)
    {
        removeActionsWithIdentity(identityOf(target));
    }
    template <class T>
    void removeAllActionsWithTarget(const std::shared_ptr<T> &target)
    {
        removeActionsWithIdentity(identityOf(target.get()));
    }

    // --- state

    // Groups on each stack (the open group not counted).
    int undoCount() const;
    int redoCount() const;
    // Rises with every recorded registration (outside undo and redo) and with
    // every undo and redo; only ever reset by `resetChangeCount`.
    quint64 changeCount() const;
    void resetChangeCount();

    // Notification names (sender: the manager).
    static const QString CheckpointNotification;
    static const QString DidOpenUndoGroupNotification;
    static const QString WillCloseUndoGroupNotification;
    static const QString DidCloseUndoGroupNotification;
    static const QString WillUndoChangeNotification;
    static const QString DidUndoChangeNotification;
    static const QString WillRedoChangeNotification;
    static const QString DidRedoChangeNotification;
    // User-info keys of DidCloseUndoGroup: the group was nested (folded into
    // its parent), the group was empty and dropped.
    static const QString GroupIsNestedKey;
    static const QString GroupIsDiscardedKey;

protected:
    bool event(QEvent *event) override;

private:
    struct ActionBase
    {
        virtual ~ActionBase() = default;
        virtual void run() = 0;
    };
    template <class F>
    struct ActionImpl final : ActionBase
    {
        explicit ActionImpl(F &&f) : fn(std::move(f)) {}
        void run() override { fn(); }
        F fn;
    };
    template <class F>
    static std::unique_ptr<ActionBase> makeAction(F &&f)
    {
        using Fn = std::decay_t<F>;
        return std::make_unique<ActionImpl<Fn>>(Fn(std::forward<F>(f)));
    }

    // The address of the whole object, whatever base the caller holds.
    template <class T>
    static const void *identityOf(const T *p)
    {
        if constexpr (std::is_polymorphic_v<T>)
            return p ? dynamic_cast<const void *>(p) : nullptr;
        else
            return static_cast<const void *>(p);
    }

    [[noreturn]] static void nullTargetError();
    void addAction(const void *target, const QString &taskKey, std::unique_ptr<ActionBase> action);
    quint64 beginRun(const void *target, const QString &taskKey);
    void removeActionsWithIdentity(const void *target);
    void runGroup(bool undoing);

    struct Impl;
    std::unique_ptr<Impl> d;
};
