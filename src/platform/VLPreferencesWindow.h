#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QDialog;
class QListWidget;
class QStackedWidget;

// One pane of the preferences window.  The window calls its hooks: `updateUI`
// fills the controls from the user defaults; `setValueForSender` stores them
// when the user changed one (through `controlChanged`); the three
// becoming-current hooks; and `valuesHaveChanged` when the pane's keys were
// changed elsewhere while the pane exists.
class VLPreferenceClient : public QWidget
{
    Q_OBJECT

public:
    explicit VLPreferenceClient(QWidget *parent = nullptr);
    ~VLPreferenceClient() override;

    virtual void updateUI() {}
    virtual void setValueForSender(QObject *sender) { Q_UNUSED(sender); }
    virtual void willBecomeCurrentPreferenceClient() {}
    virtual void didBecomeCurrentPreferenceClient() {}
    virtual void resignCurrentPreferenceClient() {}
    virtual void valuesHaveChanged() { updateUI(); }

    // The pane's registered description (identifier, title, defaults, …).
    const QVariantMap &description() const { return m_description; }
    void setDescription(const QVariantMap &description) { m_description = description; }
    // Whether the pane itself is storing: its own writes are no outside change.
    bool isStoring() const { return m_storing; }

protected:
    // Connect each control's change to this: the pane stores its controls.
    void controlChanged();

private:
    QVariantMap m_description;
    bool m_storing = false;
};

// The preferences window: a list of the registered panes beside the shown
// one.  Panes are registered with a description whose keys are `category`,
// `icon`, `identifier`, `title`, `shortTitle`, `nib`, `hidden`, `ordering`,
// `className`, `defaultsDictionary` and `defaultsArray`; registering a pane
// registers its defaults.  The list follows `ordering`, ties in the order of
// registration.  Made on first use; main thread only.
class VLPreferencesController : public QObject
{
    Q_OBJECT

public:
    using PaneMaker = std::function<VLPreferenceClient *()>;

    static VLPreferencesController &sharedPreferences();
    ~VLPreferencesController() override;

    void registerPane(const QVariantMap &description, PaneMaker maker);
    // The descriptions as registered, in registration order.
    const QList<QVariantMap> &registeredPanes() const { return m_descriptions; }
    // The identifiers in the order the window lists them.
    QStringList orderedIdentifiers() const;

    // Shows the window (made, with its panes, on first use) and brings it front.
    void showPreferencesPanel();
    QDialog *window() const;
    QListWidget *paneList() const { return m_list; }
    // Makes the pane with this identifier the shown one; false when unknown.
    bool selectPane(const QString &identifier);
    VLPreferenceClient *currentPane() const;
    VLPreferenceClient *paneWithIdentifier(const QString &identifier) const;

private:
    VLPreferencesController();
    void makeWindow();
    void defaultsChanged(const QString &key);

    struct Entry
    {
        QVariantMap description;
        PaneMaker maker;
        QPointer<VLPreferenceClient> pane;
    };
    QList<QVariantMap> m_descriptions;
    QList<Entry> m_entries; // in the window's order
    QPointer<QDialog> m_window;
    QListWidget *m_list = nullptr;
    QStackedWidget *m_stack = nullptr;
    int m_current = -1;
    bool m_refilling = false;
};
