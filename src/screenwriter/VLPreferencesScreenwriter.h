#pragma once

#include "platform/VLPreferencesWindow.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <utility>

class QComboBox;
class QDoubleSpinBox;

// The screenwriter's settings, all under keys that begin with "SW", and the
// pane of the preferences window that edits the page margins and the section
// a new script starts with.  Each edit is stored at once and announced as
// `SWPreferencesChanged` with the scope it touches ("page", "continuations").
class VLPreferencesScreenwriter : public VLPreferenceClient
{
    Q_OBJECT

public:
    // Posted with user info "affected", the scope word (no object).
    static const QString PreferencesChangedNotification; // "SWPreferencesChanged"
    // Posted (no object) when the pane's values changed elsewhere.
    static const QString UIUpdateNotification; // "VLScreenwriterUIUpdate"

    // Every screenwriter key with its default value.
    static QVariantMap defaultValuesDictionary();
    // Registers those defaults (once is enough; again does no harm).
    static void registerDefaults();
    // The sections in the order the choosers list them.
    static const QStringList &availableSections();

    explicit VLPreferencesScreenwriter(QWidget *parent = nullptr);
    void updateUI() override;
    void setValueForSender(QObject *sender) override;
    void valuesHaveChanged() override;

    QDoubleSpinBox *leftMargin = nullptr;
    QDoubleSpinBox *rightMargin = nullptr;
    QDoubleSpinBox *topMargin = nullptr;
    QDoubleSpinBox *bottomMargin = nullptr;
    QComboBox *defaultSection = nullptr;

private:
    // Each margin field with its key.
    QList<std::pair<QDoubleSpinBox *, QString>> marginFields() const;
    static void postScope(const QString &scope);
};
