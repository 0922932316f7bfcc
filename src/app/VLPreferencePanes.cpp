/*
 * Describes four preference panes to the shared preferences controller and implements three of
 * them: General, Outline View and Text. Each description carries the pane's default values and a
 * factory that builds the widget. The panes hold no settings of their own: updateUI copies the
 * user defaults into the controls, and setValueForSender writes the controls back. Outline View
 * and Text also post a notification after writing, so open views can pick up the new values.
 * Controls are filled with their signals blocked or through calls that don't emit the connected
 * signal, which keeps a refresh from being taken for an edit.
 */
#include "app/VLPreferencePanes.h"

#include "platform/VLLocalizedString.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLNotesEditorView.h"
#include "screenwriter/VLPreferencesScreenwriter.h"
#include "window/VLOutlineViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// The same constant serves the default value, the read and the write of a setting, so the three
// can't drift apart. Changing a string leaves values already saved under the old key unread.
const QString kOpenNewDocumentOnActivate = QStringLiteral("OpenNewDocumentOnActivate");
const QString kErrorReportURL = QStringLiteral("VLErrorReportURL");
const QString kAlternating = QStringLiteral("OutlineAlternatingBackground");
const QString kHorizontalGrid = QStringLiteral("OutlineHorizontalGrid");
const QString kVerticalGrid = QStringLiteral("OutlineVerticalGrid");
// The default for this key is a double, while the Outline View pane stores a whole number; reading
// goes through doubleForKey in both cases.
const QString kTextSize = QStringLiteral("OutlineTextSize");

VLUserDefaults &defaults()
{
    return VLUserDefaults::standardUserDefaults();
}

// Makes a checkbox owned by `pane` and appends it to `layout`. The title is localized but the
// object name is not, so a lookup by object name works in every language.
QCheckBox *checkBox(VLPreferenceClient *pane, QLayout *layout, const char *title, const char *name)
{
    auto *box = new QCheckBox(VLLocalizedString(title), pane);
    box->setObjectName(QString::fromLatin1(name));
    layout->addWidget(box);
    return box;
}

// Fills without the pane hearing its own controls change.
void setChecked(QCheckBox *box, bool checked)
{
    // QCheckBox emits toggled even when the state is set from code, and the panes connect that
    // signal to controlChanged. The blocker restores the signals when it goes out of scope.
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

} // namespace

// --- Registration --------------------------------------------------------------------------------

QVariantMap VLPreferencePanes::paneDescription(const QString &title, const QString &identifier,
                                               const QString &className, const QString &nib, const QString &icon,
                                               int ordering, const QVariantMap &defaultValues)
{
    // The defaultsArray entry is derived from the keys of the default values, so a key without a
    // default isn't listed unless the caller replaces that entry, as registerPanes does for
    // General.
    return QVariantMap{
        {QStringLiteral("category"), QStringLiteral("General")},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("identifier"), identifier},
        {QStringLiteral("title"), title},
        {QStringLiteral("shortTitle"), title},
        {QStringLiteral("nib"), nib},
        {QStringLiteral("hidden"), false},
        {QStringLiteral("ordering"), ordering},
        {QStringLiteral("className"), className},
        {QStringLiteral("defaultsDictionary"), defaultValues},
        {QStringLiteral("defaultsArray"), QStringList(defaultValues.keys())},
    };
}

QVariantMap VLPreferencePanes::generalDefaults()
{
    return {{kOpenNewDocumentOnActivate, true}};
}

// Reads the application font, so the QApplication should exist and have its final font before the
// panes are registered.
QVariantMap VLPreferencePanes::outlineViewDefaults()
{
    // The size of the regular control font.
    return {{kAlternating, true},
            {kHorizontalGrid, false},
            {kVerticalGrid, false},
            {kTextSize, double(QApplication::font().pointSizeF())}};
}

QVariantMap VLPreferencePanes::textDefaults()
{
    // Matched by position with VLPreferencesText::keys(): the first value, true, belongs to
    // TextCheckSpellingWhileTyping and the second, false, to TextCheckGrammerWithSpelling. A key
    // added there needs a value at the same index here, otherwise the loop reads past the end of
    // this list.
    const QList<bool> values{true, false, true, true, false, false, false, false, true};
    QVariantMap map;
    for (int i = 0; i < VLPreferencesText::keys().size(); ++i)
        map.insert(VLPreferencesText::keys().at(i), values.at(i));
    return map;
}

// Each pane is registered as a description plus a factory lambda, so no pane widget is constructed
// by this function itself.
void VLPreferencePanes::registerPanes()
{
    VLPreferencesController &preferences = VLPreferencesController::sharedPreferences();
    const QString prefix = QStringLiteral("com.vellumar.app.");
    QVariantMap general = paneDescription(VLLocalizedString("General"), prefix + QStringLiteral("VLGeneralPreferences"),
                                          QStringLiteral("VLPreferencesGeneral"), QStringLiteral("PreferencesGeneral"),
                                          QStringLiteral("NSPreferencesGeneral"), 0, generalDefaults());
    // The error reporter's address is edited here but has no default.
    general.insert(QStringLiteral("defaultsArray"), QStringList{kOpenNewDocumentOnActivate, kErrorReportURL});
    preferences.registerPane(general, [] { return new VLPreferencesGeneral; });
    preferences.registerPane(
        paneDescription(VLLocalizedString("Outline View"), prefix + QStringLiteral("VLOutlineViewPreferences"),
                        QStringLiteral("VLPreferencesOutlineView"), QStringLiteral("PreferencesOutlineView"),
                        QStringLiteral("OutlineView32"), 10, outlineViewDefaults()),
        [] { return new VLPreferencesOutlineView; });
    preferences.registerPane(paneDescription(VLLocalizedString("Text"), prefix + QStringLiteral("VLTextPreferences"),
                                             QStringLiteral("VLPreferencesText"), QStringLiteral("PreferencesText"),
                                             QStringLiteral("TEditNote32"), 20, textDefaults()),
                             [] { return new VLPreferencesText; });
    preferences.registerPane(
        paneDescription(VLLocalizedString("Screenwriter"), prefix + QStringLiteral("VLScreenwriterPreferences"),
                        QStringLiteral("VLPreferencesScreenwriter"), QStringLiteral("PreferencesScreenwriter"),
                        QStringLiteral("script32"), 10, VLPreferencesScreenwriter::defaultValuesDictionary()),
        [] { return new VLPreferencesScreenwriter; });
}

// --- General --------------------------------------------------------------------------------------

VLPreferencesGeneral::VLPreferencesGeneral(QWidget *parent) : VLPreferenceClient(parent)
{
    // Passing the pane to the layout's constructor installs the layout on it.
    auto *layout = new QVBoxLayout(this);
    openNewDocumentOnActivateCheckbox =
        checkBox(this, layout, "Open a new document when Vellumar starts", "openNewDocumentOnActivateCheckbox");
    layout->addSpacing(12);
    layout->addWidget(new QLabel(VLLocalizedString("Send error reports to:"), this));
    errorReportURLField = new QLineEdit(this);
    errorReportURLField->setObjectName(QStringLiteral("errorReportURLField"));
    errorReportURLField->setPlaceholderText(VLLocalizedString("Keep reports on this computer"));
    layout->addWidget(errorReportURLField);
    layout->addStretch(1);
    connect(openNewDocumentOnActivateCheckbox, &QCheckBox::toggled, this, &VLPreferencesGeneral::controlChanged);
    // editingFinished comes on Return or loss of focus, so a half-typed address isn't stored at
    // each keystroke.
    connect(errorReportURLField, &QLineEdit::editingFinished, this, &VLPreferencesGeneral::controlChanged);
}

void VLPreferencesGeneral::updateUI()
{
    setChecked(openNewDocumentOnActivateCheckbox, defaults().boolForKey(kOpenNewDocumentOnActivate));
    // Needs no signal blocker, because setText doesn't emit editingFinished.
    errorReportURLField->setText(defaults().stringForKey(kErrorReportURL));
}

// Ignores the sender and writes both settings, whichever control changed.
void VLPreferencesGeneral::setValueForSender(QObject *)
{
    defaults().setBoolForKey(openNewDocumentOnActivateCheckbox->isChecked(), kOpenNewDocumentOnActivate);
    // Surrounding spaces are dropped, so a field holding only blanks counts as empty. An empty
    // field removes the key instead of storing an empty string, and an unchanged address isn't
    // written again.
    const QString address = errorReportURLField->text().trimmed();
    if (address.isEmpty())
        defaults().removeObjectForKey(kErrorReportURL);
    else if (address != defaults().stringForKey(kErrorReportURL))
        defaults().setObjectForKey(address, kErrorReportURL);
}

// --- Outline View -------------------------------------------------------------------------------

VLPreferencesOutlineView::VLPreferencesOutlineView(QWidget *parent) : VLPreferenceClient(parent)
{
    auto *layout = new QVBoxLayout(this);
    alternatingBackgroundCheckbox =
        checkBox(this, layout, "Alternating row background", "alternatingBackgroundCheckbox");
    horizontalGridCheckbox = checkBox(this, layout, "Horizontal grid lines", "horizontalGridCheckbox");
    verticalGridCheckbox = checkBox(this, layout, "Vertical grid lines", "verticalGridCheckbox");
    auto *form = new QFormLayout;
    fontSizeTextField = new QLineEdit(this);
    fontSizeTextField->setObjectName(QStringLiteral("fontSizeTextField"));
    fontSizeTextField->setMaximumWidth(80);
    form->addRow(VLLocalizedString("Font size:"), fontSizeTextField);
    layout->addLayout(form);
    layout->addStretch(1);
    for (QCheckBox *box : {alternatingBackgroundCheckbox, horizontalGridCheckbox, verticalGridCheckbox})
        connect(box, &QCheckBox::toggled, this, &VLPreferencesOutlineView::controlChanged);
    // Leaving the field without typing in it is no change.
    connect(fontSizeTextField, &QLineEdit::editingFinished, this, [this] {
        // The modified flag is set by typing and cleared by setText, so text filled in by updateUI
        // doesn't count as an edit.
        if (fontSizeTextField->isModified())
            controlChanged();
    });
}

void VLPreferencesOutlineView::updateUI()
{
    setChecked(alternatingBackgroundCheckbox, defaults().boolForKey(kAlternating));
    setChecked(horizontalGridCheckbox, defaults().boolForKey(kHorizontalGrid));
    setChecked(verticalGridCheckbox, defaults().boolForKey(kVerticalGrid));
    // Shown as a whole number of points.
    fontSizeTextField->setText(QString::number(qint64(defaults().doubleForKey(kTextSize))));
}

// Stores all four settings together. The size is parsed before anything is written, so text that
// isn't a number leaves the defaults as they were and posts no notification.
void VLPreferencesOutlineView::setValueForSender(QObject *)
{
    bool ok = false;
    const double size = fontSizeTextField->text().trimmed().toDouble(&ok);
    if (!ok || size != size) {
        updateUI();
        return;
    }
    // The conversion drops the fraction: "12.75" becomes 12, which is both shown and stored.
    const qint64 points = qint64(size);
    // Setting the text also clears the field's modified flag, so pressing Return and then leaving
    // the field doesn't handle the same edit twice.
    fontSizeTextField->setText(QString::number(points));
    defaults().setBoolForKey(alternatingBackgroundCheckbox->isChecked(), kAlternating);
    defaults().setBoolForKey(horizontalGridCheckbox->isChecked(), kHorizontalGrid);
    defaults().setBoolForKey(verticalGridCheckbox->isChecked(), kVerticalGrid);
    defaults().setIntegerForKey(points, kTextSize);
    // Posted after the last write, so an observer that reads the defaults in response finds the
    // new values.
    VLNotificationCenter::defaultCenter().postNotificationName(VLOutlineViewController::UIUpdateNotification, nullptr);
}

// Refreshes the controls from the defaults, then synchronizes them before telling the outline
// views. The refresh doesn't trigger controlChanged, so nothing is written back from here.
void VLPreferencesOutlineView::valuesHaveChanged()
{
    updateUI();
    defaults().synchronize();
    VLNotificationCenter::defaultCenter().postNotificationName(VLOutlineViewController::UIUpdateNotification, nullptr);
}

// --- Text -----------------------------------------------------------------------------------------

const QStringList &VLPreferencesText::keys()
{
    // The order is shared with the values in textDefaults and with checkBoxes, which are matched
    // to these keys by index. The strings are the stored keys, spelling included. The list is
    // built on the first call and lives until the program ends, so returning a reference is valid.
    static const QStringList list{
        QStringLiteral("TextCheckSpellingWhileTyping"),     QStringLiteral("TextCheckGrammerWithSpelling"),
        QStringLiteral("TextAutomaticallyCorrectSpelling"), QStringLiteral("TextSmartCopyPaste"),
        QStringLiteral("TextAutomaticQuoteSubstitution"),   QStringLiteral("TextAutomaticDashSubstitution"),
        QStringLiteral("TextAutomaticLinkDetection"),       QStringLiteral("TextAutomaticDataDetection"),
        QStringLiteral("TextAutomaticTextReplacement")};
    return list;
}

VLPreferencesText::VLPreferencesText(QWidget *parent) : VLPreferenceClient(parent)
{
    auto *layout = new QVBoxLayout(this);
    checkSpellingWhileTyping = checkBox(this, layout, "Check spelling while typing", "checkSpellingWhileTyping");
    checkGrammerWithSpelling = checkBox(this, layout, "Check grammar with spelling", "checkGrammerWithSpelling");
    automaticallyCorrectSpelling =
        checkBox(this, layout, "Correct spelling automatically", "automaticallyCorrectSpelling");
    smartCopyPaste = checkBox(this, layout, "Smart copy and paste", "smartCopyPaste");
    automaticQuoteSubstitution = checkBox(this, layout, "Smart quotes", "automaticQuoteSubstitution");
    automaticDashSubstitution = checkBox(this, layout, "Smart dashes", "automaticDashSubstitution");
    automaticLinkDetection = checkBox(this, layout, "Smart links", "automaticLinkDetection");
    automaticDataDetection = checkBox(this, layout, "Data detectors", "automaticDataDetection");
    automaticTextReplacement = checkBox(this, layout, "Text replacement", "automaticTextReplacement");
    layout->addStretch(1);
    // Must follow the order of keys(): updateUI and setValueForSender pair box i with key i. Two
    // swapped entries would make each box show and change the other's setting.
    checkBoxes = {checkSpellingWhileTyping, checkGrammerWithSpelling,   automaticallyCorrectSpelling,
                  smartCopyPaste,           automaticQuoteSubstitution, automaticDashSubstitution,
                  automaticLinkDetection,   automaticDataDetection,     automaticTextReplacement};
    for (QCheckBox *box : checkBoxes)
        connect(box, &QCheckBox::toggled, this, &VLPreferencesText::controlChanged);
}

void VLPreferencesText::updateUI()
{
    for (int i = 0; i < checkBoxes.size(); ++i)
        setChecked(checkBoxes.at(i), defaults().boolForKey(keys().at(i)));
}

// Writes all nine settings whichever box was toggled, and posts a single notification after the
// loop, so observers don't see a half-written set.
void VLPreferencesText::setValueForSender(QObject *)
{
    for (int i = 0; i < checkBoxes.size(); ++i)
        defaults().setBoolForKey(checkBoxes.at(i)->isChecked(), keys().at(i));
    VLNotificationCenter::defaultCenter().postNotificationName(VLTextPreferencesDidUpdate, nullptr);
}

// The same sequence as in the Outline View pane: controls first, then the defaults, and the
// notification last.
void VLPreferencesText::valuesHaveChanged()
{
    updateUI();
    defaults().synchronize();
    VLNotificationCenter::defaultCenter().postNotificationName(VLTextPreferencesDidUpdate, nullptr);
}
