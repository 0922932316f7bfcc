#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

// Something that answers menu commands (a "selector" such as "saveDocument:").
// Widgets that answer commands derive from it as well as from QWidget; a
// window's controller is registered for its window; the application is the
// last target.
class VLCommandTarget
{
public:
    virtual ~VLCommandTarget() = default;
    virtual bool respondsToSelector(const QString &selector) const = 0;
    virtual void performSelector(const QString &selector, QAction *sender) = 0;
    // Whether the item is enabled now; may also set its title or check mark.
    virtual bool validateUserInterfaceItem(const QString &selector, QAction *item)
    {
        Q_UNUSED(selector);
        Q_UNUSED(item);
        return true;
    }
};

// One QAction per selector, and the chain that finds who answers it: the
// focused widget and its parents, then the controller of the active window,
// then the application.  Menus are validated before they open, so an item is
// enabled exactly when someone in the chain answers it and agrees.
class VLCommandRouter : public QObject
{
    Q_OBJECT

public:
    explicit VLCommandRouter(QObject *parent = nullptr);
    ~VLCommandRouter() override;

    // The action of a selector, made on first request.
    QAction *action(const QString &selector);
    QAction *existingAction(const QString &selector) const;
    // A further action routed like the selector's (an alternate item).
    QAction *makeAction(const QString &selector, const QString &title);
    // The selector and tag an action carries.
    static QString selectorOfAction(const QAction *action);
    static int tagOfAction(const QAction *action);
    static void setTagOfAction(QAction *action, int tag);

    void setApplicationTarget(VLCommandTarget *target) { m_applicationTarget = target; }
    // The controller answering for a window (null removes it).
    void setTargetForWindow(QWidget *window, VLCommandTarget *target);
    VLCommandTarget *targetForWindow(QWidget *window) const;

    // The first target in the chain that answers the selector.
    VLCommandTarget *targetForSelector(const QString &selector) const;
    // Sends the selector along the chain; false when nobody answers.
    bool sendAction(const QString &selector, QAction *sender = nullptr);
    // Enables the action as the chain decides.
    void validateAction(QAction *action) const;
    // Validates every item of the menu before it opens.  While the menu is
    // open, holding Alt shows each alternate item (an action whose
    // "alternate" property is set, placed right after its item) in place of
    // the item before it.
    void validateMenuBeforeShowing(QMenu *menu);
    // Shows the menu's alternates in place of their items, or the items again.
    void showAlternates(QMenu *menu, bool alternates) const;
    void validateAllActions() const;

    // The window whose controller is asked; the active window unless set
    // (tests have no active window on the offscreen platform).  While a
    // window marked with `servesMainWindowProperty` (a panel acting on the
    // window behind it) is active, the window it serves.
    void setKeyWindowOverride(QWidget *window);
    QWidget *keyWindow() const;
    static constexpr const char *servesMainWindowProperty = "vlServesMainWindow";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The widget the chain starts from in the window.
    QWidget *firstResponderIn(QWidget *window) const;

    QHash<QString, QAction *> m_actions;
    QHash<QWidget *, VLCommandTarget *> m_windowTargets;
    VLCommandTarget *m_applicationTarget = nullptr;
    QPointer<QWidget> m_keyWindowOverride;
};
