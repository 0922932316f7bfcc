/*
 * Supplies the screenwriter's default settings and runs the preference pane that edits four page
 * margins and the section new scripts start with. `updateUI` copies stored values into the
 * controls with their signals blocked; in the other direction `setValueForSender` stores the value
 * of the one control it is given and then posts which area is affected. Both go through
 * `marginFields`, which pairs each margin box with its key. Values that belong to sections are
 * matched by position in `availableSections`, so the order of that list matters throughout.
 */
#include "screenwriter/VLPreferencesScreenwriter.h"

#include "platform/VLLocalizedString.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include <algorithm>

// The first is posted by `postScope` and carries the affected area under "affected"; the second is
// posted by `valuesHaveChanged` and carries no details.
const QString VLPreferencesScreenwriter::PreferencesChangedNotification = QStringLiteral("SWPreferencesChanged");
const QString VLPreferencesScreenwriter::UIUpdateNotification = QStringLiteral("VLScreenwriterUIUpdate");

namespace {

// These five have names because the defaults, `updateUI` and `setValueForSender` must all use the
// same key. The other keys occur only in `defaultValuesDictionary` here and are written out there.
const QString kLeftMargin = QStringLiteral("SWLeftMarginPageSettingPreferenceKey");
const QString kRightMargin = QStringLiteral("SWRightMarginPageSettingPreferenceKey");
const QString kTopMargin = QStringLiteral("SWTopMarginPageSettingPreferenceKey");
const QString kBottomMargin = QStringLiteral("SWBottomMarginPageSettingPreferenceKey");
const QString kDefaultSection = QStringLiteral("SWDefaultSectionPreferenceKey");

// One value per section, in the order of the sections.
QVariantMap perSection(const QVariantList &values)
{
    // Needs at least as many values as there are sections, currently eight: `at` does not tolerate
    // an index past the end, so a new section needs a value in every list passed here. Surplus
    // values would be ignored.
    QVariantMap map;
    const QStringList &sections = VLPreferencesScreenwriter::availableSections();
    for (int i = 0; i < sections.size(); ++i)
        map.insert(sections.at(i), values.at(i));
    return map;
}

// Taking floats makes whole numbers such as 144 reach the dictionary as float variants, not as
// integers.
QVariantList floats(std::initializer_list<float> values)
{
    QVariantList list;
    for (float value : values)
        list << QVariant(value);
    return list;
}

// Position selects the section a value is for, and the name is the value. In the Tab list the
// third name, "Parenthetical", is therefore stored under Character.
QVariantMap sectionNames(const QStringList &names)
{
    QVariantList values;
    for (const QString &name : names)
        values << name;
    return perSection(values);
}

} // namespace

const QStringList &VLPreferencesScreenwriter::availableSections()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const QStringList sections{QStringLiteral("Scene Heading"), QStringLiteral("Action"),
                                      QStringLiteral("Character"),     QStringLiteral("Parenthetical"),
                                      QStringLiteral("Dialogue"),      QStringLiteral("Transition"),
                                      QStringLiteral("Shot"),          QStringLiteral("General")};
    return sections;
}

QVariantMap VLPreferencesScreenwriter::defaultValuesDictionary()
{
    QVariantMap values;
    values.insert(QStringLiteral("SWPaperSizePreferenceKey"), QStringLiteral("na-letter"));
    // Margins are in points, as the suffix of their boxes shows: 108 is one and a half inches, 72
    // is one inch.
    values.insert(kLeftMargin, 108.0f);
    values.insert(kRightMargin, 72.0f);
    values.insert(kTopMargin, 72.0f);
    values.insert(kBottomMargin, 72.0f);
    values.insert(kDefaultSection, QStringLiteral("Scene Heading"));
    values.insert(QStringLiteral("SWTabActionPreferenceKey"),
                  sectionNames({"Action", "Action", "Parenthetical", "Dialogue", "Parenthetical", "Scene Heading",
                                "Shot", "General"}));
    // Together with the backtab list below this forms a ring: Scene Heading, Action, Character,
    // Transition and back to Scene Heading. Backtab runs through it in reverse, so a change to one
    // list usually calls for the matching change in the other. Parenthetical and Dialogue lead to
    // each other in both lists, while Shot and General stay as they are.
    values.insert(QStringLiteral("SWEmptyTabActionPreferenceKey"),
                  sectionNames({"Action", "Character", "Transition", "Dialogue", "Parenthetical", "Scene Heading",
                                "Shot", "General"}));
    values.insert(QStringLiteral("SWEmptyBacktabActionPreferenceKey"),
                  sectionNames({"Transition", "Scene Heading", "Action", "Dialogue", "Parenthetical", "Character",
                                "Shot", "General"}));
    // Read by position: Character and Parenthetical lead to Dialogue, Dialogue leads to Action,
    // and Transition leads to Scene Heading.
    values.insert(
        QStringLiteral("SWEnterActionPreferenceKey"),
        sectionNames({"Action", "Action", "Dialogue", "Dialogue", "Action", "Scene Heading", "Action", "General"}));
    // Only Character (144), Parenthetical (112), Dialogue (72) and Transition (294) are indented
    // from the left; the other sections have 0.
    values.insert(QStringLiteral("SWLeftIndentPageSettingPreferenceKey"),
                  perSection(floats({0, 0, 144, 112, 72, 294, 0, 0})));
    values.insert(QStringLiteral("SWRightIndentPageSettingPreferenceKey"),
                  perSection(floats({0, 0, 0, 161, 108, 21, 0, 0})));
    // True for Scene Heading, Character, Transition and Shot.
    values.insert(QStringLiteral("SWForceUppercasePreferenceKey"),
                  perSection({true, false, true, false, false, true, true, false}));
    values.insert(QStringLiteral("SWCharacterDirectionCompletionsPreferenceKey"),
                  QStringList{"(O.C.)", "(O.S.)", "(V.O.)"});
    values.insert(QStringLiteral("SWTransitionCompletionsPreferenceKey"),
                  QStringList{"CUT TO:", "FADE IN:", "FADE OUT:", "FADE TO:", "DISSOLVE TO:", "BACK TO",
                              "MATCH CUT TO:", "JUMP CUT TO:", "FADE TO BLACK:"});
    values.insert(QStringLiteral("SWSceneSettingCompletionsPreferenceKey"),
                  QStringList{"INT.", "EXT.", "I/E.", "INT/EXT."});
    values.insert(QStringLiteral("SWSceneTimeOfDayCompletionsPreferenceKey"),
                  QStringList{"DAY", "NIGHT", "AFTERNOON", "MORNING", "EVENING", "LATER", "MOMENTS LATER", "CONTINOUS",
                              "THE NEXT DAY"});
    values.insert(QStringLiteral("SWSceneNumberingAlignmentPreferenceKey"), 3);
    values.insert(QStringLiteral("SWSceneContinuationPreferenceKey"), 3);
    values.insert(QStringLiteral("SWTopSceneContinuationPreferenceKey"), QStringLiteral("CONTINUED:"));
    values.insert(QStringLiteral("SWBottomSceneContinuationPreferenceKey"), QStringLiteral("(CONTINUED)"));
    values.insert(QStringLiteral("SWShowSceneContinuationNumbersPreferenceKey"), true);
    values.insert(QStringLiteral("SWDialogueContinuationPreferenceKey"), 3);
    values.insert(QStringLiteral("SWTopDialogueContinuationPreferenceKey"), QStringLiteral("(CONT'D)"));
    values.insert(QStringLiteral("SWBottomDialogueContinuationPreferenceKey"), QStringLiteral("(MORE)"));
    values.insert(QStringLiteral("SWAutomaticCharacterContsPreferenceKey"), true);
    return values;
}

void VLPreferencesScreenwriter::registerDefaults()
{
    VLUserDefaults::standardUserDefaults().registerDefaults(defaultValuesDictionary());
}

VLPreferencesScreenwriter::VLPreferencesScreenwriter(QWidget *parent) : VLPreferenceClient(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // Builds one margin row and returns its box, so that the four boxes share range, suffix and
    // change handling. The box is connected after its range is set, so setting it up reports no
    // change.
    const auto margin = [this, form](const char *title, const char *name) {
        auto *box = new QDoubleSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(0, 1000);
        box->setDecimals(0);
        box->setSuffix(VLLocalizedString(" pt"));
        form->addRow(VLLocalizedString(title), box);
        connect(box, &QDoubleSpinBox::valueChanged, this, &VLPreferencesScreenwriter::controlChanged);
        return box;
    };
    leftMargin = margin("Left margin:", "boundLeftMargin");
    rightMargin = margin("Right margin:", "boundRightMargin");
    topMargin = margin("Top margin:", "boundTopMargin");
    bottomMargin = margin("Bottom margin:", "boundBottomMargin");
    defaultSection = new QComboBox(this);
    defaultSection->setObjectName(QStringLiteral("boundDefaultSectionType"));
    // Items are added in list order, so the combo box index is also the index into
    // `availableSections`; `updateUI` and `setValueForSender` both depend on that. The visible
    // label is localized, the item's data is the plain identifier.
    for (const QString &section : availableSections())
        defaultSection->addItem(VLLocalizedString(section), section);
    form->addRow(VLLocalizedString("New scripts start with:"), defaultSection);
    // Connected after filling, because adding the first item moves the index from -1 to 0 and
    // would otherwise count as a change by the user.
    connect(defaultSection, &QComboBox::currentIndexChanged, this, &VLPreferencesScreenwriter::controlChanged);
    layout->addLayout(form);
    layout->addStretch(1);
}

void VLPreferencesScreenwriter::updateUI()
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    for (const auto &[box, key] : marginFields()) {
        // Without the blocker, showing a value would run `controlChanged` as if the user had
        // entered it. A stored 72.5 is shown as 72 and stays 72.5 in the defaults. The box also
        // limits what it shows to 0 through 1000.
        const QSignalBlocker blocker(box);
        // A whole number of points, the fraction dropped.
        box->setValue(double(qint64(defaults.doubleForKey(key))));
    }
    const QSignalBlocker blocker(defaultSection);
    // An unknown stored name gives index -1, which is raised to 0, so Scene Heading is shown. The
    // stored name itself is not altered.
    defaultSection->setCurrentIndex(
        std::max(0, int(availableSections().indexOf(defaults.stringForKey(kDefaultSection)))));
}

void VLPreferencesScreenwriter::setValueForSender(QObject *sender)
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    if (sender == defaultSection) {
        // Stores the identifier, not the localized label, so the setting does not depend on the
        // interface language. The value is stored before the post, so an observer that reads the
        // defaults finds the new one.
        defaults.setObjectForKey(availableSections().value(defaultSection->currentIndex()), kDefaultSection);
        postScope(QStringLiteral("continuations"));
        return;
    }
    // The four boxes are distinct, so at most one matches and one "page" change is posted. A
    // sender that is none of the controls stores and posts nothing.
    for (const auto &[box, key] : marginFields()) {
        if (box == sender) {
            defaults.setFloatForKey(float(box->value()), key);
            postScope(QStringLiteral("page"));
        }
    }
}

// A further margin box has to be listed here to be both shown and saved. The boxes are created in
// the constructor, so the pairs are valid only after it has made them.
QList<std::pair<QDoubleSpinBox *, QString>> VLPreferencesScreenwriter::marginFields() const
{
    return {
        {leftMargin, kLeftMargin}, {rightMargin, kRightMargin}, {topMargin, kTopMargin}, {bottomMargin, kBottomMargin}};
}

void VLPreferencesScreenwriter::valuesHaveChanged()
{
    // The controls are refreshed and the defaults synchronized before the notification goes out,
    // so observers run after both steps.
    updateUI();
    VLUserDefaults::standardUserDefaults().synchronize();
    VLNotificationCenter::defaultCenter().postNotificationName(UIUpdateNotification, nullptr);
}

void VLPreferencesScreenwriter::postScope(const QString &scope)
{
    // `scope` is "continuations" for the default section and "page" for a margin; observers can
    // use it to limit what they refresh.
    VLNotificationCenter::defaultCenter().postNotificationName(PreferencesChangedNotification, nullptr,
                                                               QVariantMap{{QStringLiteral("affected"), scope}});
}
