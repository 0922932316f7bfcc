#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>

#include <QFontDialog>

// The application's font manager and its one font panel (a non-modal font
// chooser).  Each font the user picks in the panel is sent as "changeFont:"
// along the responder chain (VLPanelResponder); the responder converts the
// fonts of its text with convertFont, which changes only what the user
// changed last (the family, the size or the bold and italic traits), so that
// text of mixed sizes keeps its sizes when only the family is chosen.
class VLFontManager : public QObject
{
    Q_OBJECT

public:
    enum Change {
        NoChange = 0,
        FamilyChange = 1,
        SizeChange = 2,
        TraitChange = 4,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    static VLFontManager *sharedFontManager();

    // The font the panel shows; `isMultiple` when the selection holds more
    // than one.  Showing a font is no change.
    void setPanelFont(const QFont &font, bool isMultiple);
    QFont panelFont() const { return m_font; }
    bool panelFontIsMultiple() const { return m_isMultiple; }

    // The user picked `font` in the panel: what differs from the shown font
    // becomes the pending change, which is sent on as "changeFont:".
    void chooseFont(const QFont &font);
    // `font` with the pending change applied.
    QFont convertFont(const QFont &font) const;
    Changes pendingChanges() const { return m_changes; }

    void orderFrontFontPanel();
    void closeFontPanel();
    bool isFontPanelVisible() const;
    QFontDialog *fontPanel() const { return m_dialog; }
    // A view shown under the font chooser (the panel's dialog owns it once
    // shown).
    void setFontPanelAccessoryView(QWidget *view);
    QWidget *fontPanelAccessoryView() const { return m_accessoryView; }

signals:
    void fontChanged(const QFont &font);

private:
    explicit VLFontManager(QObject *parent);

    QFont m_font;
    bool m_isMultiple = false;
    Changes m_changes;
    QPointer<QFontDialog> m_dialog;
    QPointer<QWidget> m_accessoryView;
    bool m_settingFont = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VLFontManager::Changes)
