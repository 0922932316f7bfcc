#pragma once

#include "inspectors/VLThemedColorView.h"
#include "platform/VLNotificationCenter.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;
class VLPersistentDocument;

// Which document the panel accessories follow: the application's current
// document unless tests give their own.
using VLAccessoryDocumentProvider = std::function<VLPersistentDocument *()>;

// Refreshes an accessory whenever the document it follows may have changed:
// the application or a window becomes active, a window closes, or
// "ReloadThemeNotification" is posted (the window's map changed, a colour or
// font set was saved).
class VLPanelAccessoryRefresher : public QObject
{
    Q_OBJECT

public:
    VLPanelAccessoryRefresher(QObject *owner, std::function<void()> reload);
    ~VLPanelAccessoryRefresher() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_reload;
    VLObserverToken m_token;
};

// The colour panel's accessory: a grid of the selected map's colour set,
// with the Automatic Color button, under the chooser; the chooser shows
// opacity.  The grid has no target of its own: an active themed colour well
// lends it its target and action while it is active.
class VLColorPanelAccessoryController : public QObject
{
    Q_OBJECT

public:
    explicit VLColorPanelAccessoryController(VLAccessoryDocumentProvider provider = {});
    ~VLColorPanelAccessoryController() override;

    VLThemedColorView *colorView() const { return m_colorView; }
    // The grid shows the current document's selected map's colour set, none
    // without a document or while the application quits.
    void reloadTheme();

private:
    VLAccessoryDocumentProvider m_provider;
    QPointer<VLThemedColorView> m_colorView;
};

// The font panel's accessory: the five fonts of the selected map's font set
// ("Title", "Topic1", "Topic2", "Callout", "Notes"), each with a button that
// gives the focused text that slot as a themed font, and "Edit Font Set"
// and "Choose Theme", sent to the front window's controller.
class VLFontPanelAccessoryController : public QObject
{
    Q_OBJECT

public:
    explicit VLFontPanelAccessoryController(VLAccessoryDocumentProvider provider = {});
    ~VLFontPanelAccessoryController() override;

    static const QStringList &slotNames();

    QWidget *fontView() const { return m_fontView; }
    // In slot order.
    const QList<QLabel *> &fontNameFields() const { return m_nameFields; }
    const QList<QPushButton *> &fontButtons() const { return m_fontButtons; }
    QPushButton *editFontSetButton() const { return m_editFontSetButton; }
    QPushButton *chooseThemeButton() const { return m_chooseThemeButton; }

    void reloadTheme();
    // The slot as a themed font to the first responder that takes one.
    void setFirstResponderFontWithName(const QString &slotName);
    void editFontSet();
    void chooseTheme();

private:
    void clear();
    void setButtonsEnabled(bool enabled);

    VLAccessoryDocumentProvider m_provider;
    QPointer<QWidget> m_fontView;
    QList<QLabel *> m_nameFields;
    QList<QPushButton *> m_fontButtons;
    QPushButton *m_editFontSetButton = nullptr;
    QPushButton *m_chooseThemeButton = nullptr;
};
