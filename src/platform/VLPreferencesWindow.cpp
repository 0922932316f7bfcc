/*
 * Runs the preferences window from a register of pane descriptions and makers. Registering a pane
 * stores its defaults and its place in the order; the widgets are built together when the window
 * is first shown or a pane first selected. Selecting a pane runs the hooks of the old and the new
 * one and keeps list, stack and title in step. Changes in the user defaults flow back to the
 * existing panes, with flags that stop a pane's own writes from returning to it.
 */
#include "platform/VLPreferencesWindow.h"

#include "platform/VLLocalizedString.h"
#include "platform/VLUserDefaults.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QStackedWidget>
#include <QStyle>

#include <algorithm>

// --- Panes ------------------------------------------------------------------------------------

VLPreferenceClient::VLPreferenceClient(QWidget *parent) : QWidget(parent) {}

VLPreferenceClient::~VLPreferenceClient() = default;

// sender() names the control only while its signal is being delivered, so this is meant to be
// reached through a connection. The flag ignores controls that change as a result of the storing,
// and lets defaultsChanged pass this pane over.
void VLPreferenceClient::controlChanged()
{
    if (m_storing)
        return;
    m_storing = true;
    setValueForSender(sender());
    m_storing = false;
}

// --- The window -------------------------------------------------------------------------------

namespace {

// Owned by the application object as its parent; the destructor clears the pointer, so it does not
// outlive the controller.
VLPreferencesController *g_sharedPreferences = nullptr;

// The stand-in pictures of the panes' icon names.
QIcon iconNamed(const QString &name)
{
    QStyle *style = QApplication::style();
    if (!style)
        return QIcon();
    if (name == QLatin1String("NSPreferencesGeneral"))
        return style->standardIcon(QStyle::SP_ComputerIcon);
    if (name == QLatin1String("OutlineView32"))
        return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    if (name == QLatin1String("TEditNote32"))
        return style->standardIcon(QStyle::SP_FileIcon);
    // Any other name, an empty one included, gets this general picture, so each row has an icon.
    return style->standardIcon(QStyle::SP_FileDialogContentsView);
}

} // namespace

VLPreferencesController &VLPreferencesController::sharedPreferences()
{
    if (!g_sharedPreferences)
        g_sharedPreferences = new VLPreferencesController();
    return *g_sharedPreferences;
}

VLPreferencesController::VLPreferencesController()
{
    // Goes with the application.
    setParent(QCoreApplication::instance());
    connect(&VLUserDefaults::standardUserDefaults(), &VLUserDefaults::defaultsChanged, this,
            &VLPreferencesController::defaultsChanged);
}

VLPreferencesController::~VLPreferencesController()
{
    // The window has no parent to delete it, so it goes here and takes its panes along. The
    // QPointer is null, and the delete harmless, when there is no window.
    delete m_window.data();
    if (g_sharedPreferences == this)
        g_sharedPreferences = nullptr;
}

void VLPreferencesController::registerPane(const QVariantMap &description, PaneMaker maker)
{
    const QString identifier = description.value(QStringLiteral("identifier")).toString();
    // Registered before the pane can be built, so that updateUI finds the default values when it
    // first fills the controls.
    VLUserDefaults::standardUserDefaults().registerDefaults(
        description.value(QStringLiteral("defaultsDictionary")).toMap());
    // A pane registered again replaces the one before.
    for (int i = 0; i < m_descriptions.size(); ++i) {
        if (m_descriptions.at(i).value(QStringLiteral("identifier")).toString() == identifier) {
            m_descriptions[i] = description;
            for (Entry &entry : m_entries) {
                if (entry.description.value(QStringLiteral("identifier")).toString() == identifier) {
                    entry.description = description;
                    // Moving inside the loop is sound because an identifier occurs once in
                    // m_entries: a known one returns from here and is never appended again.
                    entry.maker = std::move(maker);
                }
            }
            return;
        }
    }
    m_descriptions.append(description);
    Entry entry{description, std::move(maker), nullptr};
    // Stable: equal orderings keep their registration order.
    const int ordering = description.value(QStringLiteral("ordering")).toInt();
    // upper_bound finds the first entry with a greater ordering. Among 10, 20, 20 a new 20 goes
    // last and a new 15 goes after the 10. A description without an ordering counts as 0.
    const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), ordering, [](int value, const Entry &other) {
        return value < other.description.value(QStringLiteral("ordering")).toInt();
    });
    m_entries.insert(at, std::move(entry));
    if (m_window) {
        // A late pane joins the open window.
        delete m_window.data();
        // Makes currentPane return null before it reads m_stack, which went with the window. The
        // next show or selection builds everything again from m_entries, the new pane included.
        m_current = -1;
    }
}

QDialog *VLPreferencesController::window() const
{
    return m_window;
}

// Reads the entries rather than the list widget, so it works before the window exists, and skips
// hidden panes just as makeWindow does.
QStringList VLPreferencesController::orderedIdentifiers() const
{
    QStringList identifiers;
    for (const Entry &entry : m_entries) {
        if (!entry.description.value(QStringLiteral("hidden")).toBool())
            identifiers << entry.description.value(QStringLiteral("identifier")).toString();
    }
    return identifiers;
}

// Callers check that no window exists. Hidden entries get no widget, so their pane pointer stays
// null and they cannot be selected.
void VLPreferencesController::makeWindow()
{
    m_window = new QDialog(nullptr, Qt::Window);
    m_window->setObjectName(QStringLiteral("Preferences"));
    m_window->setWindowTitle(VLLocalizedString("Preferences"));
    auto *layout = new QHBoxLayout(m_window);
    m_list = new QListWidget(m_window);
    m_list->setObjectName(QStringLiteral("PreferencePanes"));
    m_list->setFixedWidth(170);
    m_list->setIconSize(QSize(24, 24));
    m_stack = new QStackedWidget(m_window);
    layout->addWidget(m_list);
    layout->addWidget(m_stack, 1);
    for (Entry &entry : m_entries) {
        if (entry.description.value(QStringLiteral("hidden")).toBool())
            continue;
        // A missing maker, or one that returns null, still gets an empty pane, so that every list
        // row has a page in the stack.
        VLPreferenceClient *pane = entry.maker ? entry.maker() : nullptr;
        if (!pane)
            pane = new VLPreferenceClient;
        // The description comes before updateUI, which may read it.
        pane->setDescription(entry.description);
        pane->setObjectName(entry.description.value(QStringLiteral("className")).toString());
        entry.pane = pane;
        pane->updateUI();
        m_stack->addWidget(pane);
        auto *item = new QListWidgetItem(iconNamed(entry.description.value(QStringLiteral("icon")).toString()),
                                         entry.description.value(QStringLiteral("shortTitle")).toString(), m_list);
        // The row carries the identifier, which is how a click finds its pane without relying on
        // row numbers.
        item->setData(Qt::UserRole, entry.description.value(QStringLiteral("identifier")));
        item->setToolTip(entry.description.value(QStringLiteral("title")).toString());
    }
    // A row of -1 means that no row is current, and it has no item to read.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        selectPane(m_list->item(row)->data(Qt::UserRole).toString());
    });
    m_window->resize(680, 440);
}

void VLPreferencesController::showPreferencesPanel()
{
    if (!m_window)
        makeWindow();
    // The first showing selects the top row, and selectPane fills that pane. Later showings keep
    // the current pane and only refill its controls, whose values may be out of date. With no
    // visible panes neither branch acts and the window opens empty.
    if (m_current < 0 && m_list->count() > 0)
        selectPane(m_list->item(0)->data(Qt::UserRole).toString());
    else if (VLPreferenceClient *pane = currentPane())
        pane->updateUI();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// The order matters to the hooks: the old pane resigns first, then the new one is told and filled
// before it is seen, and didBecome runs last, when stack, list and title agree. Until m_current is
// set, currentPane still gives the old pane. Selecting the current pane again runs no hooks.
bool VLPreferencesController::selectPane(const QString &identifier)
{
    if (!m_window)
        makeWindow();
    VLPreferenceClient *pane = paneWithIdentifier(identifier);
    if (!pane)
        return false;
    VLPreferenceClient *previous = currentPane();
    if (previous == pane)
        return true;
    if (previous)
        previous->resignCurrentPreferenceClient();
    pane->willBecomeCurrentPreferenceClient();
    pane->updateUI();
    m_stack->setCurrentWidget(pane);
    m_current = m_stack->indexOf(pane);
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toString() == identifier && m_list->currentRow() != row) {
            // When the selection comes from code, the list must follow without sending its row
            // change back into selectPane. After a click the row is already current and this is
            // not reached.
            const QSignalBlocker blocker(m_list);
            m_list->setCurrentRow(row);
        }
    }
    m_window->setWindowTitle(pane->description().value(QStringLiteral("title")).toString());
    pane->didBecomeCurrentPreferenceClient();
    return true;
}

VLPreferenceClient *VLPreferencesController::currentPane() const
{
    if (!m_stack || m_current < 0)
        return nullptr;
    return qobject_cast<VLPreferenceClient *>(m_stack->widget(m_current));
}

VLPreferenceClient *VLPreferencesController::paneWithIdentifier(const QString &identifier) const
{
    for (const Entry &entry : m_entries) {
        if (entry.description.value(QStringLiteral("identifier")).toString() == identifier)
            return entry.pane;
    }
    return nullptr;
}

void VLPreferencesController::defaultsChanged(const QString &key)
{
    // A pane hears of its keys changed elsewhere (also when several keys
    // may have changed); its own storing is no such change.
    if (m_refilling)
        return;
    // A pane that writes a default while refilling would lead back here; the flag makes that inner
    // call return at once instead of recursing.
    m_refilling = true;
    for (const Entry &entry : m_entries) {
        VLPreferenceClient *pane = entry.pane;
        // A pane not yet built needs no notice, since makeWindow fills it from the defaults of
        // that moment.
        if (!pane || pane->isStoring())
            continue;
        const QStringList keys = entry.description.value(QStringLiteral("defaultsArray")).toStringList();
        // An empty key names no single default, so every pane that exists and is not storing
        // refills; otherwise only those listing the key in their `defaultsArray` do.
        if (key.isEmpty() || keys.contains(key))
            pane->valuesHaveChanged();
    }
    m_refilling = false;
}
