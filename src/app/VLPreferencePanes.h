#pragma once

#include "platform/VLPreferencesWindow.h"

#include <QVariantMap>

class QCheckBox;
class QLineEdit;

// The application's own panes of the preferences window, and their
// registration with the Screenwriter pane at launch.
namespace VLPreferencePanes {
// Registers the four panes, General, Outline View, Text and Screenwriter, in
// that order, each with its description and defaults.
void registerPanes();
// A pane's description as registered.
QVariantMap paneDescription(const QString &title, const QString &identifier, const QString &className,
                            const QString &nib, const QString &icon, int ordering, const QVariantMap &defaults);
// The registered defaults of each pane.
QVariantMap generalDefaults();
QVariantMap outlineViewDefaults();
QVariantMap textDefaults();
} // namespace VLPreferencePanes

// General: whether an untitled document opens at launch, and the address
// error reports go to (`VLErrorReportURL`; empty keeps them here).
class VLPreferencesGeneral : public VLPreferenceClient
{
    Q_OBJECT

public:
    explicit VLPreferencesGeneral(QWidget *parent = nullptr);
    void updateUI() override;
    void setValueForSender(QObject *sender) override;

    QCheckBox *openNewDocumentOnActivateCheckbox = nullptr;
    QLineEdit *errorReportURLField = nullptr;
};

// Outline View: the outline's row background, grid lines and text size.
// Every store, and every change made elsewhere, posts `VLOutlineViewUIUpdate`.
class VLPreferencesOutlineView : public VLPreferenceClient
{
    Q_OBJECT

public:
    explicit VLPreferencesOutlineView(QWidget *parent = nullptr);
    void updateUI() override;
    // A size that is not a number stores nothing and shows the stored one again.
    void setValueForSender(QObject *sender) override;
    void valuesHaveChanged() override;

    QCheckBox *alternatingBackgroundCheckbox = nullptr;
    QCheckBox *horizontalGridCheckbox = nullptr;
    QCheckBox *verticalGridCheckbox = nullptr;
    QLineEdit *fontSizeTextField = nullptr;
};

// Text: the nine switches of the text editors.  Every store, and every change
// made elsewhere, posts `VLTextPreferencesDidUpdate`.
class VLPreferencesText : public VLPreferenceClient
{
    Q_OBJECT

public:
    explicit VLPreferencesText(QWidget *parent = nullptr);
    void updateUI() override;
    void setValueForSender(QObject *sender) override;
    void valuesHaveChanged() override;

    // The keys in the order of `checkBoxes`.
    static const QStringList &keys();
    QList<QCheckBox *> checkBoxes;
    QCheckBox *checkSpellingWhileTyping = nullptr;
    QCheckBox *checkGrammerWithSpelling = nullptr;
    QCheckBox *automaticallyCorrectSpelling = nullptr;
    QCheckBox *smartCopyPaste = nullptr;
    QCheckBox *automaticQuoteSubstitution = nullptr;
    QCheckBox *automaticDashSubstitution = nullptr;
    QCheckBox *automaticLinkDetection = nullptr;
    QCheckBox *automaticDataDetection = nullptr;
    QCheckBox *automaticTextReplacement = nullptr;
};
