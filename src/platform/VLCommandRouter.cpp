/*
 * Routes named commands from menu items and shortcuts to the object that answers them at that
 * moment. A triggered QAction carries its selector as a property; the router searches from the
 * focused widget outwards, then tries the window's target and the application's, asks the one
 * found to validate, and lets it perform. The same search decides whether an action is enabled,
 * and it is repeated when focus moves, before a command key is matched, before a prepared menu
 * shows and after a command has run.
 */
#include "platform/VLCommandRouter.h"

#include "platform/VLLogger.h"
#include "platform/VLPanelResponder.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

VL_LOGGER(VLCommandRouter)

namespace {
const char *const kSelectorProperty = "selector";
const char *const kTagProperty = "tag";
} // namespace

VLCommandRouter::VLCommandRouter(QObject *parent) : QObject(parent)
{
    // Shortcuts act on the enabling last decided: decide again whenever the
    // chain may have changed, and before a command key is matched against
    // the shortcuts (an edit made with the mouse enables Undo without
    // either).
    if (qApp) {
        connect(qApp, &QApplication::focusChanged, this, [this] { validateAllActions(); });
        qApp->installEventFilter(this);
    }
}

bool VLCommandRouter::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt) {
        if (auto *menu = qobject_cast<QMenu *>(watched); menu && menu->isVisible()) {
            showAlternates(menu, event->type() == QEvent::KeyPress);
            // Alt alone would close the menu; here it only swaps the items.
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Plain typing, with Shift or without, skips the work; Ctrl+Z or a bare F5 does not. The
        // event is passed on either way, so the shortcut match that follows sees the fresh enabled
        // state.
        const bool commandKey = (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                                || (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35);
        if (commandKey && !key->isAccepted()) {
            for (QAction *action : findChildren<QAction *>(Qt::FindDirectChildrenOnly)) {
                if (!action->shortcuts().isEmpty())
                    validateAction(action);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

VLCommandRouter::~VLCommandRouter() = default;

QAction *VLCommandRouter::existingAction(const QString &selector) const
{
    return m_actions.value(selector);
}

QAction *VLCommandRouter::makeAction(const QString &selector, const QString &title)
{
    auto *action = new QAction(title, this);
    action->setObjectName(selector);
    action->setProperty(kSelectorProperty, selector);
    // The selector is read from the property when the action fires, so one changed later is the
    // one sent. The action is not entered in m_actions here, but as a child of the router it is
    // still validated with the others.
    connect(action, &QAction::triggered, this, [this, action] { sendAction(selectorOfAction(action), action); });
    return action;
}

QAction *VLCommandRouter::action(const QString &selector)
{
    if (QAction *existing = m_actions.value(selector))
        return existing;
    // The selector doubles as the title until something sets another.
    QAction *made = makeAction(selector, selector);
    m_actions.insert(selector, made);
    return made;
}

QString VLCommandRouter::selectorOfAction(const QAction *action)
{
    return action ? action->property(kSelectorProperty).toString() : QString();
}

int VLCommandRouter::tagOfAction(const QAction *action)
{
    // Gives 0 for a null action as well as for one that has no tag set.
    return action ? action->property(kTagProperty).toInt() : 0;
}

void VLCommandRouter::setTagOfAction(QAction *action, int tag)
{
    action->setProperty(kTagProperty, tag);
}

void VLCommandRouter::setTargetForWindow(QWidget *window, VLCommandTarget *target)
{
    if (target)
        m_windowTargets.insert(window, target);
    else
        m_windowTargets.remove(window);
}

VLCommandTarget *VLCommandRouter::targetForWindow(QWidget *window) const
{
    return m_windowTargets.value(window);
}

void VLCommandRouter::setKeyWindowOverride(QWidget *window)
{
    m_keyWindowOverride = window;
}

QWidget *VLCommandRouter::keyWindow() const
{
    if (m_keyWindowOverride)
        return m_keyWindowOverride;
    QWidget *active = QApplication::activeWindow();
    // A panel marked as serving a window hands its commands to that window; when no window is
    // served, the panel itself counts as the key window.
    if (active && active->property(servesMainWindowProperty).toBool()) {
        if (QWidget *served = VLPanelResponder::servedWindow())
            return served;
    }
    return active;
}

QWidget *VLCommandRouter::firstResponderIn(QWidget *window) const
{
    QWidget *focus = QApplication::focusWidget();
    // A panel's commands start at the focused widget of the window it serves.
    if (window && focus && focus->window() != window && focus->window()->property(servesMainWindowProperty).toBool())
        return window->focusWidget();
    // Here the panel is active but no widget has the focus. The served window still remembers its
    // own focus widget while inactive, and the search starts there.
    if (window && !focus && QApplication::activeWindow()
        && QApplication::activeWindow()->property(servesMainWindowProperty).toBool())
        return window->focusWidget();
    return focus;
}

VLCommandTarget *VLCommandRouter::targetForSelector(const QString &selector) const
{
    QWidget *window = keyWindow();
    // The focused widget and its parents, within the key window.
    for (QWidget *widget = firstResponderIn(window); widget; widget = widget->parentWidget()) {
        // The parent of a dialog can be a widget of another window; stopping at the border keeps
        // that window's widgets from answering for this one.
        if (window && widget->window() != window)
            break;
        if (auto *target = dynamic_cast<VLCommandTarget *>(widget); target && target->respondsToSelector(selector))
            return target;
    }
    if (window) {
        if (VLCommandTarget *target = m_windowTargets.value(window); target && target->respondsToSelector(selector))
            return target;
    }
    if (m_applicationTarget && m_applicationTarget->respondsToSelector(selector))
        return m_applicationTarget;
    return nullptr;
}

bool VLCommandRouter::sendAction(const QString &selector, QAction *sender)
{
    VLCommandTarget *target = targetForSelector(selector);
    if (!target) {
        VLLogDebug(QStringLiteral("Nobody answers %1").arg(selector));
        return false;
    }
    // Asks again because the enabled state may be out of date by now. Without a sender there is no
    // item to validate, and the command is performed outright.
    if (sender && !target->validateUserInterfaceItem(selector, sender))
        return false;
    target->performSelector(selector, sender);
    // Queued, so the code that triggered the command finishes before the actions are judged anew.
    // With the router as context, the call is dropped if the router is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { validateAllActions(); }, Qt::QueuedConnection);
    return true;
}

void VLCommandRouter::validateAction(QAction *action) const
{
    const QString selector = selectorOfAction(action);
    if (selector.isEmpty())
        return;
    VLCommandTarget *target = targetForSelector(selector);
    if (!target) {
        // Nobody performs it yet: the item stays off, but the key window's
        // rules still give it its title.
        if (VLCommandTarget *window = m_windowTargets.value(keyWindow()))
            window->validateUserInterfaceItem(selector, action);
        // Set after the window's target was asked, whose answer is ignored, so that off has the
        // last word.
        action->setEnabled(false);
        return;
    }
    action->setEnabled(target->validateUserInterfaceItem(selector, action));
}

// Call this once per menu, since each call adds another pair of connections. The items are read
// when the menu opens, so ones added later are covered too.
void VLCommandRouter::validateMenuBeforeShowing(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction *item : menu->actions())
            validateAction(item);
        // Asks for the keys held right now: Alt may have gone down before the menu was there to
        // receive the key press.
        showAlternates(menu, QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
    });
    // A closed menu shows its plain items again, ready for their keys.
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { showAlternates(menu, false); });
}

void VLCommandRouter::showAlternates(QMenu *menu, bool alternates) const
{
    const QList<QAction *> items = menu->actions();
    // An alternate stands directly after its plain item, so the first place cannot hold one. With
    // Close, Close All (alternate) and Save, holding Alt hides Close and shows Close All, while
    // Save stays as it is.
    for (int i = 1; i < items.size(); ++i) {
        QAction *alternate = items.at(i);
        if (!alternate->property("alternate").toBool())
            continue;
        QAction *item = items.at(i - 1);
        if (alternates)
            validateAction(alternate);
        alternate->setVisible(alternates);
        item->setVisible(!alternates);
    }
}

void VLCommandRouter::validateAllActions() const
{
    // Goes over the children rather than m_actions, so that actions obtained straight from
    // makeAction are included.
    for (QObject *child : children()) {
        if (auto *action = qobject_cast<QAction *>(child))
            validateAction(action);
    }
}
