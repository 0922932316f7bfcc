/*
 * Builds the print tab and keeps its controls, warning label, summary and preview in step with the
 * settings held by the print operation. Controls write a value under its settings key to the
 * operation; the operation's change signal then leads to settingsChanged, which refreshes what
 * depends on it. The constructor only creates and connects the widgets, and awakeFromNib completes
 * the settings and shows them for the first time. While showSettings loads the controls, m_showing
 * stops them from writing the same values back. Header and footer share one set of code, with
 * settings keys made from the band's name and a suffix.
 */
#include "output/VLGeneralPrintAccessoryController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "output/VLMapPrintingView.h"
#include "output/VLOffscreenMapCanvas.h"
#include "output/VLPaginatedMapPreview.h"
#include "output/VLPrintOperation.h"
#include "output/VLPrintSettings.h"
#include "output/VLPrintTokens.h"
#include "output/VLTokenField.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "styles/VLThemedColor.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

VL_LOGGER(VLGeneralPrintAccessoryController)

struct VLGeneralPrintAccessoryController::Band
{
    QString name; // "header" or "footer"
    // These pointers stay null until buildBand fills them. The widgets belong to their Qt parents,
    // not to the band.
    VLTokenField *left = nullptr;
    VLTokenField *centre = nullptr;
    VLTokenField *right = nullptr;
    QLabel *fontField = nullptr;
    QComboBox *position = nullptr;
    QComboBox *once = nullptr;
    QPushButton *removeImage = nullptr;
};

// --- The small-text warning ---------------------------------------------------------------------

std::optional<VLTextSizeWarning> VLTextSizeWarning::forSizes(double smallest, double unitsPerPoint)
{
    // 1000 is the value updateTextSizeDisplay starts its search from, so reaching it means no
    // smaller text was found. The empty text and invalid background blank the label.
    if (smallest >= 1000)
        return VLTextSizeWarning{QString(), Qt::black, QColor()};
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // No result tells the caller to leave the label as it is.
    if (unitsPerPoint == 1 || !(unitsPerPoint > 0))
        return std::nullopt;
    // With a smallest size of 12 and 2 units per point, the text prints at 6 points.
    const double printed = smallest / unitsPerPoint;
    VLTextSizeWarning warning;
    // The placeholder is filled by text replacement, so a translation may put it anywhere in the
    // sentence but has to keep it exactly as written.
    warning.text =
        VLLocalizedString("Text Minimum Size: %.0fpt").replace(QLatin1String("%.0f"), QString::number(printed, 'f', 0));
    warning.textColor = Qt::black;
    // The limits test the unrounded size: 7.6 is displayed as 8pt but still turns red. Likewise 9
    // gives orange and 11 yellow, while 12 and above sets no background here.
    if (printed < 8) {
        warning.textColor = Qt::white;
        warning.backgroundColor = Qt::red;
    } else if (printed < 10) {
        warning.backgroundColor = QColor(255, 165, 0);
    } else if (printed < 12) {
        warning.backgroundColor = Qt::yellow;
    }
    return warning;
}

// --- The tab -------------------------------------------------------------------------------------

VLGeneralPrintAccessoryController::VLGeneralPrintAccessoryController(VLPrintOperation *operation,
                                                                     VLMapPrintingView *mapPrintingView,
                                                                     QWidget *parent)
    : QWidget(parent), m_operation(operation), m_mapPrintingView(mapPrintingView)
{
    setWindowTitle(VLLocalizedString("Vellumar"));
    setObjectName(QStringLiteral("VLGeneralPrintAccessory"));
    buildInterface();
    // Connected after buildInterface because the slot uses widgets created there. The operation is
    // used without a null check throughout, whereas the map printing view may be null.
    connect(m_operation, &VLPrintOperation::printSettingsChanged, this,
            &VLGeneralPrintAccessoryController::settingsChanged);
    if (m_mapPrintingView)
        connect(m_mapPrintingView, &VLMapPrintingView::printingViewDidResetScaleFactor, this,
                &VLGeneralPrintAccessoryController::updateTextSizeDisplay);
}

VLGeneralPrintAccessoryController::~VLGeneralPrintAccessoryController()
{
    // Frees only the band structs. Their widgets are children of this tab and are destroyed later
    // by the QWidget base.
    qDeleteAll(m_bands);
}

void VLGeneralPrintAccessoryController::buildInterface()
{
    auto *columns = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);

    auto *mapBox = new QGroupBox(VLLocalizedString("Mind Map"), this);
    auto *form = new QFormLayout(mapBox);
    m_whatToPrint = new QComboBox(mapBox);
    m_whatToPrint->setObjectName(QStringLiteral("whatToPrint"));
    // The position of an entry is the value stored under "whatToPrint", so the order here is part
    // of the settings format.
    m_whatToPrint->addItems({VLLocalizedString("Mind Map"), VLLocalizedString("Outline View")});
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so the
    // combo boxes need no m_showing check.
    connect(m_whatToPrint, &QComboBox::activated, this, [this](int index) { setWhatToPrint(index); });
    form->addRow(VLLocalizedString("What To Print:"), m_whatToPrint);
    auto *grid = new QHBoxLayout;
    m_pagesWide = new QSpinBox(mapBox);
    m_pagesWide->setObjectName(QStringLiteral("pagesWide"));
    m_pagesHigh = new QSpinBox(mapBox);
    m_pagesHigh->setObjectName(QStringLiteral("pagesHigh"));
    for (QSpinBox *box : {m_pagesWide, m_pagesHigh}) {
        box->setRange(1, 50);
        // Holds valueChanged back until the entry is finished. Typing 12 would otherwise store 1
        // first and lay out for it.
        box->setKeyboardTracking(false);
    }
    // A spin box also emits valueChanged when showSettings sets it, hence the check. The check
    // boxes below need it for the same reason with toggled.
    connect(m_pagesWide, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_showing)
            setPagesWide(value);
    });
    connect(m_pagesHigh, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_showing)
            setPagesHigh(value);
    });
    grid->addWidget(m_pagesWide);
    grid->addWidget(new QLabel(VLLocalizedString("Pages High:"), mapBox));
    grid->addWidget(m_pagesHigh);
    form->addRow(VLLocalizedString("Pages Wide:"), grid);
    // The key serves as both object name and settings key. The inner lambda copies it into a
    // QString because it outlives this call, and the box is passed by reference so that the member
    // pointer gets set.
    const auto flag = [this, form, mapBox](QCheckBox *&box, const char *key, const char *title) {
        box = new QCheckBox(VLLocalizedString(title), mapBox);
        box->setObjectName(QLatin1String(key));
        const QString name = QLatin1String(key);
        connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
            if (!m_showing)
                setValueForPrintSettingsKey(on, name);
        });
        form->addRow(box);
    };
    flag(m_background, "printMapBackground", "Print Map Background");
    flag(m_cropMarks, "printCropMarks", "Print Crop Marks");
    flag(m_border, "printBorder", "Print Border");
    m_borderColor = new QPushButton(VLLocalizedString("Border Color..."), mapBox);
    m_borderColor->setObjectName(QStringLiteral("borderColor"));
    connect(m_borderColor, &QPushButton::clicked, this, [this] {
        // The setting holds a text form of a themed color. If that can't be read, the dialog
        // starts with black.
        const auto themed = VLThemedColor::themedColorFromAttributeRepresentation(
            printSettingForKey(QStringLiteral("borderColor")).toString());
        auto *dialog = new QColorDialog(themed ? themed->colorWithColorSet(nullptr) : QColor(Qt::black), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Emitted only when the dialog is accepted, so cancelling keeps the old color. A color
        // that yields no themed color is ignored too.
        connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor &color) {
            if (const auto chosen = VLThemedColor::themedColorForColor(color))
                setValueForPrintSettingsKey(chosen->attributeRepresentation(), QStringLiteral("borderColor"));
        });
        dialog->open();
    });
    form->addRow(QString(), m_borderColor);
    flag(m_hideText, "hideTopicText", "Hide Topic Text");
    left->addWidget(mapBox);

    // Both bands have to be in the list before buildBand runs, with the header at 0 and the footer
    // at 1, because buildBand finds them by position.
    m_bands << new Band{QStringLiteral("header")} << new Band{QStringLiteral("footer")};
    left->addWidget(buildBand(QStringLiteral("header")));
    left->addWidget(buildBand(QStringLiteral("footer")));

    auto *tokens = new QHBoxLayout;
    m_tokenPopUp = new QComboBox(this);
    m_tokenPopUp->setObjectName(QStringLiteral("tokenPopUp"));
    // Clicking the pop-up leaves the token field's insertion point alone.
    m_tokenPopUp->setFocusPolicy(Qt::NoFocus);
    m_tokenPopUp->addItem(VLLocalizedString("Insert Token"));
    const QStringList &names = VLPrintTokens::tokenNames();
    // Separators take up a pop-up index but no name, so names are counted separately. The list
    // needs a name for each index that isn't a separator.
    int name = 0;
    // Each pass appends exactly one entry after the title at index 0. Pop-up positions therefore
    // match the indexes VLPrintTokens uses, and the activated index can be passed on unchanged.
    for (int index = 1; index <= 14; ++index) {
        if (VLPrintTokens::tokenNameForPopUpIndex(index))
            m_tokenPopUp->addItem(VLLocalizedString(names.at(name++)));
        else
            m_tokenPopUp->insertSeparator(index);
    }
    connect(m_tokenPopUp, &QComboBox::activated, this, [this](int index) {
        insertTokenIntoSelectedTokenField(index);
        // Returns to the title so the same token can be picked again. This doesn't emit activated,
        // so nothing is inserted twice.
        m_tokenPopUp->setCurrentIndex(0);
    });
    tokens->addWidget(m_tokenPopUp);
    tokens->addStretch();
    left->addLayout(tokens);
    left->addStretch();

    m_previewView = new VLPaginatedMapPreview(this);
    m_previewView->setObjectName(QStringLiteral("previewView"));
    m_previewView->setMapPrintingView(m_mapPrintingView);
    right->addWidget(m_previewView, 2);
    m_warningField = new QLabel(this);
    m_warningField->setObjectName(QStringLiteral("minimumTextSizeWarningField"));
    m_warningField->setAlignment(Qt::AlignCenter);
    // Without this the label would not paint the background color that updateTextSizeDisplay puts
    // in its palette.
    m_warningField->setAutoFillBackground(true);
    right->addWidget(m_warningField);
    // Qt's print dialog has no summary list of its own.
    right->addWidget(new QLabel(VLLocalizedString("Summary"), this));
    m_summary = new QListWidget(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setSelectionMode(QAbstractItemView::NoSelection);
    right->addWidget(m_summary, 2);
    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(VLLocalizedString("Save as Default"), this);
    save->setObjectName(QStringLiteral("saveAsDefault"));
    connect(save, &QPushButton::clicked, this, &VLGeneralPrintAccessoryController::saveAsDefaultPrintSettings);
    auto *load = new QPushButton(VLLocalizedString("Load Default"), this);
    load->setObjectName(QStringLiteral("loadDefault"));
    connect(load, &QPushButton::clicked, this, &VLGeneralPrintAccessoryController::loadDefaultPrintSettings);
    buttons->addWidget(save);
    buttons->addWidget(load);
    right->addLayout(buttons);
}

// Fills in the band that is already in m_bands and returns its group box for the caller to lay
// out. A name other than "header" selects the footer.
QWidget *VLGeneralPrintAccessoryController::buildBand(const QString &bandName)
{
    Band *band = bandName == QLatin1String("header") ? m_bands.at(0) : m_bands.at(1);
    const bool header = band == m_bands.at(0);
    auto *box = new QGroupBox(header ? VLLocalizedString("Headers") : VLLocalizedString("Footers"), this);
    auto *layout = new QVBoxLayout(box);
    auto *fields = new QHBoxLayout;
    // Points at the band's members so that one loop can create the three fields and store each in
    // its place.
    VLTokenField **fieldSlots[] = {&band->left, &band->centre, &band->right};
    const char *sides[] = {"Left", "Center", "Right"};
    for (int i = 0; i < 3; ++i) {
        auto *field = new VLTokenField(box);
        // The object name is functional: adding "Value" gives the settings key, so "headerLeft"
        // edits "headerLeftValue". Renaming a field would detach it from its setting.
        field->setObjectName(bandName + QLatin1String(sides[i]));
        field->setToolTip(VLLocalizedString(sides[i]));
        // Remembers the field last activated, which is where the token pop-up inserts and what
        // saveAsDefaultPrintSettings commits first.
        connect(field, &VLTokenField::tokenFieldDidActivate, this,
                [this](VLTokenField *active) { m_activeTokenField = active; });
        connect(field, &VLTokenField::tokenFieldDidEndEditing, this,
                &VLGeneralPrintAccessoryController::tokenFieldDidEndEditing);
        fields->addWidget(field);
        *fieldSlots[i] = field;
    }
    layout->addLayout(fields);

    auto *options = new QHBoxLayout;
    auto *fontButton = new QPushButton(VLLocalizedString("Font..."), box);
    fontButton->setObjectName(bandName + QStringLiteral("FontButton"));
    connect(fontButton, &QPushButton::clicked, this, [this, header] { setFont(header ? 0 : 1); });
    band->fontField = new QLabel(box);
    band->fontField->setObjectName(bandName + QStringLiteral("FontTextField"));
    options->addWidget(fontButton);
    options->addWidget(band->fontField, 1);
    band->once = new QComboBox(box);
    band->once->setObjectName(bandName + QStringLiteral("OnEachPageOption"));
    // The index is stored as it is: 0 for each page, 1 for once. Reordering the entries would
    // change the meaning of saved settings.
    band->once->addItems({VLLocalizedString("On Each Page"), VLLocalizedString("Once For The Document")});
    const QString onceKey = bandName + QStringLiteral("OnEachPageOption");
    connect(band->once, &QComboBox::activated, this,
            [this, onceKey](int index) { setValueForPrintSettingsKey(index, onceKey); });
    options->addWidget(band->once);
    layout->addLayout(options);

    auto *image = new QHBoxLayout;
    auto *chooseImageButton = new QPushButton(VLLocalizedString("Image..."), box);
    chooseImageButton->setObjectName(bandName + QStringLiteral("ImageButton"));
    connect(chooseImageButton, &QPushButton::clicked, this, [this, bandName] { chooseImage(bandName); });
    band->removeImage = new QPushButton(VLLocalizedString("Remove Image"), box);
    band->removeImage->setObjectName(bandName + QStringLiteral("RemoveImageButton"));
    // Removal goes through the normal setters with a null image.
    connect(band->removeImage, &QPushButton::clicked, this, [this, header] {
        if (header)
            setHeaderImage(QImage());
        else
            setFooterImage(QImage());
    });
    band->position = new QComboBox(box);
    band->position->setObjectName(bandName + QStringLiteral("ImagePosition"));
    // The index is the stored position, 0 to 2 from left to right, and localizedSummaryItems uses
    // the same order.
    band->position->addItems({VLLocalizedString("Left"), VLLocalizedString("Center"), VLLocalizedString("Right")});
    const QString positionKey = bandName + QStringLiteral("ImagePosition");
    connect(band->position, &QComboBox::activated, this,
            [this, positionKey](int index) { setValueForPrintSettingsKey(index, positionKey); });
    image->addWidget(chooseImageButton);
    image->addWidget(band->removeImage);
    image->addWidget(band->position);
    image->addStretch();
    layout->addLayout(image);
    return box;
}

// Call this once the tab is built. The defaults are applied to a copy, and the operation's
// settings are replaced only if that changed something. The refresh calls at the end run either
// way, because without a replacement nothing else would fill the controls.
void VLGeneralPrintAccessoryController::awakeFromNib()
{
    QVariantMap settings = m_operation->printSettings();
    VLPrintSettings::applyDefaults(settings);
    if (settings != m_operation->printSettings())
        m_operation->replacePrintSettings(settings);
    showSettings();
    updateTextSizeDisplay();
    updateSummary();
}

// Copies the settings into the controls. Setting a spin box or check box emits its change signal,
// so m_showing has to be true for the whole run; otherwise half-loaded controls would write to the
// settings being read.
void VLGeneralPrintAccessoryController::showSettings()
{
    m_showing = true;
    const QVariantMap &settings = m_operation->printSettings();
    // The combo box has two entries, so a value other than 1 selects the first.
    m_whatToPrint->setCurrentIndex(settings.value(QStringLiteral("whatToPrint")).toInt() == 1 ? 1 : 0);
    m_pagesWide->setValue(VLPrintSettings::pagesWide(settings));
    m_pagesHigh->setValue(VLPrintSettings::pagesHigh(settings));
    m_background->setChecked(settings.value(QStringLiteral("printMapBackground")).toBool());
    m_cropMarks->setChecked(settings.value(QStringLiteral("printCropMarks")).toBool());
    m_border->setChecked(settings.value(QStringLiteral("printBorder")).toBool());
    m_hideText->setChecked(settings.value(QStringLiteral("hideTopicText")).toBool());
    for (Band *band : m_bands) {
        const QString &name = band->name;
        band->left->setTokenStrings(settings.value(name + QStringLiteral("LeftValue")).toStringList());
        band->centre->setTokenStrings(settings.value(name + QStringLiteral("CenterValue")).toStringList());
        band->right->setTokenStrings(settings.value(name + QStringLiteral("RightValue")).toStringList());
        band->fontField->setText(
            VLPrintSettings::fontDescription(VLPrintSettings::font(settings, name + QStringLiteral("Font"))));
        band->once->setCurrentIndex(settings.value(name + QStringLiteral("OnEachPageOption")).toInt() == 1 ? 1 : 0);
        // Keeps the index within the three entries: a stored 7 shows as 2, and -1 as 0.
        band->position->setCurrentIndex(
            std::clamp(settings.value(name + QStringLiteral("ImagePosition")).toInt(), 0, 2));
        // The presence of the key decides, not its contents. Without an image there is nothing to
        // remove or position.
        const bool hasImage = settings.contains(name + QStringLiteral("Image"));
        band->removeImage->setEnabled(hasImage);
        band->position->setEnabled(hasImage);
    }
    m_showing = false;
}

// Only hands the value to the operation. Labels, summary and preview follow through
// settingsChanged, not from here.
void VLGeneralPrintAccessoryController::setValueForPrintSettingsKey(const QVariant &value, const QString &key)
{
    m_operation->setValueForPrintSettingsKey(value, key);
}

QVariant VLGeneralPrintAccessoryController::printSettingForKey(const QString &key) const
{
    return m_operation->printSettingForKey(key);
}

// An empty key is treated as a change to the whole map and reloads the controls. Font and image
// keys do so as well, since the font label and the enabled state of the image controls depend on
// them. "headerImagePosition" ends in neither word, so it skips the reload and refreshes only the
// warning, summary and preview.
void VLGeneralPrintAccessoryController::settingsChanged(const QString &key)
{
    if (key.isEmpty() || key.endsWith(QLatin1String("Font")) || key.endsWith(QLatin1String("Image")))
        showSettings();
    updateTextSizeDisplay();
    updateSummary();
    m_previewView->update();
}

// Reverses the naming in buildBand: "footerRightValue" finds the field named "footerRight". An
// unknown key gives null.
VLTokenField *VLGeneralPrintAccessoryController::tokenField(const QString &key) const
{
    for (Band *band : m_bands) {
        for (VLTokenField *field : {band->left, band->centre, band->right}) {
            if (field->objectName() + QStringLiteral("Value") == key)
                return field;
        }
    }
    return nullptr;
}

// Stores the field's tokens under the key made from its object name. A missing setting reads as an
// empty list, so leaving an empty field empty writes nothing. A field that has been emptied passes
// an invalid QVariant instead of an empty list.
void VLGeneralPrintAccessoryController::tokenFieldDidEndEditing(VLTokenField *field)
{
    const QString key = field->objectName() + QStringLiteral("Value");
    const QStringList items = field->tokensAsStrings();
    // Leaving a field unchanged changes nothing (and lays out nothing).
    if (printSettingForKey(key).toStringList() != items)
        setValueForPrintSettingsKey(items.isEmpty() ? QVariant() : QVariant(items), key);
    updateTextSizeDisplay();
}

void VLGeneralPrintAccessoryController::insertTokenIntoSelectedTokenField(int index)
{
    // With no field activated yet there is no place to insert, and the beep tells the user so.
    if (!m_activeTokenField) {
        QApplication::beep();
        return;
    }
    const std::optional<QString> name = VLPrintTokens::tokenNameForPopUpIndex(index);
    // Separator positions have no name and insert nothing.
    if (!name)
        return;
    m_activeTokenField->insertRoundedTokenWithString(*name);
}

void VLGeneralPrintAccessoryController::setFont(int tag)
{
    // The dialog opens without blocking and its signal carries only the font, so the band is noted
    // here for changeFont to read later: 0 is the header, 1 the footer.
    m_currentFontSelection = tag;
    const QString key = tag == 0 ? QStringLiteral("headerFont") : QStringLiteral("footerFont");
    auto *dialog = new QFontDialog(VLPrintSettings::font(m_operation->printSettings(), key), this);
    dialog->setObjectName(QStringLiteral("printFontPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Emitted only on acceptance, so cancelling leaves the font setting alone.
    connect(dialog, &QFontDialog::fontSelected, this, &VLGeneralPrintAccessoryController::changeFont);
    dialog->open();
}

void VLGeneralPrintAccessoryController::changeFont(const QFont &font)
{
    if (m_currentFontSelection == 0)
        setHeaderFont(font);
    else if (m_currentFontSelection == 1)
        setFooterFont(font);
}

void VLGeneralPrintAccessoryController::setWhatToPrint(int value)
{
    setValueForPrintSettingsKey(value, QStringLiteral("whatToPrint"));
}

// Repeats the spin box's range for callers that don't come from it: 0 becomes 1, and 80 becomes
// 50. setPagesHigh does the same.
void VLGeneralPrintAccessoryController::setPagesWide(int value)
{
    setValueForPrintSettingsKey(std::clamp(value, 1, 50), QStringLiteral("pagesWide"));
}

void VLGeneralPrintAccessoryController::setPagesHigh(int value)
{
    setValueForPrintSettingsKey(std::clamp(value, 1, 50), QStringLiteral("pagesHigh"));
}

// Fonts are stored as text made by fontText. The "Font" ending of the key is what makes
// settingsChanged renew the label beside the button.
void VLGeneralPrintAccessoryController::setHeaderFont(const QFont &font)
{
    setValueForPrintSettingsKey(VLPrintSettings::fontText(font), QStringLiteral("headerFont"));
}

void VLGeneralPrintAccessoryController::setFooterFont(const QFont &font)
{
    setValueForPrintSettingsKey(VLPrintSettings::fontText(font), QStringLiteral("footerFont"));
}

// Stores the image as encoded bytes. When there are none, an invalid QVariant is passed rather
// than an empty byte array. setFooterImage works the same way.
void VLGeneralPrintAccessoryController::setHeaderImage(const QImage &image)
{
    const QByteArray data = VLPrintSettings::imageData(image);
    setValueForPrintSettingsKey(data.isEmpty() ? QVariant() : QVariant(data), QStringLiteral("headerImage"));
}

void VLGeneralPrintAccessoryController::setFooterImage(const QImage &image)
{
    const QByteArray data = VLPrintSettings::imageData(image);
    setValueForPrintSettingsKey(data.isEmpty() ? QVariant() : QVariant(data), QStringLiteral("footerImage"));
}

void VLGeneralPrintAccessoryController::chooseImage(const QString &band)
{
    VLFilePanelRequest request;
    request.title = VLLocalizedString("Choose an image");
    request.extensions = {QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                          QStringLiteral("tiff"), QStringLiteral("gif"), QStringLiteral("bmp")};
    request.typeDescription = VLLocalizedString("Images");
    request.allowsMultipleSelection = false;
    const QStringList chosen = VLFilePanelPresenter::sharedPresenter()->runOpenPanel(request, window());
    // Cancelling the panel returns no path and keeps the current image.
    if (chosen.isEmpty())
        return;
    QImageReader reader(chosen.first());
    // The reader gets the size without decoding the picture, so an oversized file is refused
    // before memory is spent on its pixels. An invalid size also covers files that are no readable
    // image. A side of exactly MaximumImageSide is accepted.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > VLPrintSettings::MaximumImageSide
        || size.height() > VLPrintSettings::MaximumImageSide) {
        VLLogWarn(QStringLiteral("Not using %1 in the %2: not an image of a usable size").arg(chosen.first(), band));
        QApplication::beep();
        return;
    }
    const QImage image = reader.read();
    if (band == QLatin1String("header"))
        setHeaderImage(image);
    else
        setFooterImage(image);
}

// Finds the smallest text on the visible topics and colors the label by the size it will have on
// paper. For anything but the mind map, or with no printing view, the label is left untouched.
void VLGeneralPrintAccessoryController::updateTextSizeDisplay()
{
    if (printSettingForKey(QStringLiteral("whatToPrint")).toInt() != 0 || !m_mapPrintingView)
        return;
    std::optional<VLTextSizeWarning> warning;
    // Hidden text can't be too small, so the label is blanked.
    if (printSettingForKey(QStringLiteral("hideTopicText")).toBool()) {
        warning = VLTextSizeWarning{QString(), Qt::black, QColor()};
    } else {
        // Has to agree with the limit in forSizes. A map with no root topic or no visuals leaves
        // it at 1000, which blanks the label.
        double smallest = 1000;
        VLCanvasViewController *controller = m_mapPrintingView->canvas()->controller();
        VLDMap *map = m_mapPrintingView->map();
        if (map && map->rootTopicNode()) {
            QList<VLDTopicNode *> nodes;
            for (const auto &node : map->rootTopicNode()->allVisibleTopicNodesIncludingSelf())
                nodes << node.get();
            for (VLVTopicNodeVisual *visual : controller->visualsForTopicNodes(nodes))
                smallest = std::min(smallest, visual->minimumTextSizeOnTopic());
        }
        // The scale factor is inverted to get units per point: at 0.5 there are 2, so text of size
        // 12 counts as 6 points. A scale of exactly 1 gives no result, and the label keeps its
        // last state.
        warning = VLTextSizeWarning::forSizes(smallest, 1 / m_mapPrintingView->scaleFactor());
    }
    if (!warning)
        return;
    m_warningField->setText(warning->text);
    QPalette palette = m_warningField->palette();
    palette.setColor(QPalette::WindowText, warning->textColor);
    // An invalid background falls back to the tab's own window color. It is set explicitly because
    // the label's palette may still hold the red or yellow of an earlier warning.
    palette.setColor(QPalette::Window, warning->backgroundColor.isValid() ? warning->backgroundColor
                                                                          : this->palette().color(QPalette::Window));
    m_warningField->setPalette(palette);
    m_warningField->update();
}

// Lists the settings as translated name and value pairs in display order: first what is printed
// with the options that apply to it, then the header and the footer. It reads the operation's
// settings, not the controls, so tokens still being typed don't appear.
QList<QPair<QString, QString>> VLGeneralPrintAccessoryController::localizedSummaryItems() const
{
    const QVariantMap &settings = m_operation->printSettings();
    const auto yesNo = [&settings](const char *key) {
        return settings.value(QLatin1String(key)).toBool() ? VLLocalizedString("Yes") : VLLocalizedString("No");
    };
    QList<QPair<QString, QString>> items;
    const auto add = [&items](const char *name, const QString &value) {
        items.append({VLLocalizedString(name), value});
    };
    const int what = settings.value(QStringLiteral("whatToPrint")).toInt();
    if (what == 1) {
        add("What To Print", VLLocalizedString("Outline View"));
        add("Alternating Background Colors", yesNo("outlineAlternatingBackgroundColors"));
        add("Include Topic Notes", yesNo("outlineIncludeTopicNotes"));
    } else if (what == 0) {
        add("What To Print", VLLocalizedString("Mind Map"));
        add("Pages Wide", QString::number(settings.value(QStringLiteral("pagesWide")).toInt()));
        add("Pages High", QString::number(settings.value(QStringLiteral("pagesHigh")).toInt()));
        add("Print Map Background", yesNo("printMapBackground"));
        add("Print Crop Marks", yesNo("printCropMarks"));
        add("Print Border", yesNo("printBorder"));
        // The color matters only when a border is printed. It is listed in its stored text form.
        if (settings.value(QStringLiteral("printBorder")).toBool())
            add("Border Color", settings.value(QStringLiteral("borderColor")).toString());
        add("Hide Topic Text", yesNo("hideTopicText"));
    } else {
        // Values other than 0 and 1 are listed as a task report.
        add("What To Print", VLLocalizedString("Task Report"));
        add("Print Task Filters", yesNo("includeTaskFilter"));
    }
    const char *positions[] = {"Left", "Center", "Right"};
    for (const bool header : {true, false}) {
        const QString band = header ? QStringLiteral("header") : QStringLiteral("footer");
        add(header ? "Headers" : "Footers", settings.value(band + QStringLiteral("OnEachPageOption")).toInt() != 0
                                                ? VLLocalizedString("Once For The Document")
                                                : VLLocalizedString("On Each Page"));
        const char *names[2][3] = {{"Left Side Header", "Center Header", "Right Side Header"},
                                   {"Left Side Footer", "Center Footer", "Right Side Footer"}};
        const char *sides[] = {"LeftValue", "CenterValue", "RightValue"};
        for (int i = 0; i < 3; ++i) {
            const QStringList stored = settings.value(band + QLatin1String(sides[i])).toStringList();
            // Empty fields get no line, so a band without tokens shows only its page option, its
            // font and, if it has one, its image.
            if (!stored.isEmpty())
                add(names[header ? 0 : 1][i], VLPrintTokens::description(stored));
        }
        add(header ? "Header Font" : "Footer Font",
            VLPrintSettings::fontDescription(VLPrintSettings::font(settings, band + QStringLiteral("Font"))));
        // The position is listed only if there is an image. A value outside 0 to 2 gives an empty
        // text, which keeps the array access within bounds.
        if (settings.contains(band + QStringLiteral("Image"))) {
            const int position = settings.value(band + QStringLiteral("ImagePosition")).toInt();
            add(header ? "Header Image" : "Footer Image",
                position >= 0 && position <= 2 ? VLLocalizedString(positions[position]) : QString());
        }
    }
    return items;
}

void VLGeneralPrintAccessoryController::updateSummary()
{
    m_summary->clear();
    // The two-argument form of arg replaces both markers in one pass, so a "%2" inside a name or a
    // "%1" in a header text is left as typed.
    for (const auto &[name, value] : localizedSummaryItems())
        m_summary->addItem(QStringLiteral("%1: %2").arg(name, value));
}

// Commits the last activated token field first, since its text otherwise reaches the settings only
// when editing ends. The settings are read after that, so the saved defaults include it.
void VLGeneralPrintAccessoryController::saveAsDefaultPrintSettings()
{
    // What is typed in a token field counts.
    if (m_activeTokenField)
        tokenFieldDidEndEditing(m_activeTokenField);
    VLPrintSettings::saveAsDefaultPrintSettings(m_operation->printSettings());
}

void VLGeneralPrintAccessoryController::loadDefaultPrintSettings()
{
    const std::optional<QVariantMap> defaults = VLPrintSettings::defaultPrintSettings();
    // With nothing saved, the user is told so and the current settings stay as they are.
    if (!defaults) {
        VLAlert alert;
        alert.messageText = VLLocalizedString("No Saved Print Settings Found");
        alert.informativeText = VLLocalizedString(
            "Vellumar could not find any saved default print settings to load. This may be the case if either you "
            "have not saved any, or you have moved to a different computer, or reset your preferences.");
        alert.buttonTitles = {VLLocalizedString("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        return;
    }
    // Loads the saved values into a copy of the current settings and hands over the result in one
    // call, so the operation never holds a partly loaded set. The controls aren't touched here;
    // settingsChanged reloads them when it receives an empty key.
    QVariantMap settings = m_operation->printSettings();
    VLPrintSettings::loadDefaults(settings, *defaults);
    m_operation->replacePrintSettings(settings);
}
