#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <optional>

#include "output/VLTokenField.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class VLMapPrintingView;
class VLPaginatedMapPreview;
class VLPrintOperation;

// How the small-text warning reads at a printed text size: the text and
// its colours; none when nothing is to be shown.
struct VLTextSizeWarning
{
    QString text;
    QColor textColor;
    QColor backgroundColor; // invalid: no background
    // `smallest`: the smallest text size of the map's visible topics (1000
    // for none); `unitsPerPoint`: map units per printed point.  Nothing to
    // change (nullopt) at exactly one unit a point.
    static std::optional<VLTextSizeWarning> forSizes(double smallest, double unitsPerPoint);
};

// The options tab of the print dialog for a map: what to print, the page
// grid, background, crop marks, border, hidden text, the header and footer
// lines with their fonts and images, the token pop-up, the page-grid
// preview, the small-text warning, a summary of the options, and the user's
// default settings.  Every control writes through the print job, which
// stores each change in the document at once.
//
// Main thread only.  One a print job; the print dialog shows it as a tab.
class VLGeneralPrintAccessoryController : public QWidget
{
    Q_OBJECT
public:
    // `mapPrintingView` may be null (a job that prints no map).
    VLGeneralPrintAccessoryController(VLPrintOperation *operation, VLMapPrintingView *mapPrintingView,
                                      QWidget *parent = nullptr);
    ~VLGeneralPrintAccessoryController() override;

    VLPrintOperation *printOperation() const { return m_operation; }
    VLMapPrintingView *mapPrintingView() const { return m_mapPrintingView; }

    // Writes the defaults of absent keys and shows the stored options.
    void awakeFromNib();

    void setValueForPrintSettingsKey(const QVariant &value, const QString &key);
    QVariant printSettingForKey(const QString &key) const;

    // The token pop-up: inserts the token of that item into the last active
    // token field; beeps when there is none.
    void insertTokenIntoSelectedTokenField(int index);
    VLTokenField *activeTokenField() const { return m_activeTokenField; }
    VLTokenField *tokenField(const QString &key) const;

    // The font buttons (0 header, 1 footer) and the font the chooser gives.
    void setFont(int tag);
    void changeFont(const QFont &font);

    void updateTextSizeDisplay();
    QLabel *minimumTextSizeWarningField() const { return m_warningField; }

    // Each item: the option's name and its value, in the dialog's order.
    QList<QPair<QString, QString>> localizedSummaryItems() const;

    void saveAsDefaultPrintSettings();
    void loadDefaultPrintSettings();

    // Setters of the options the tab's controls change.
    void setWhatToPrint(int value);
    void setPagesWide(int value);
    void setPagesHigh(int value);
    void setHeaderFont(const QFont &font);
    void setFooterFont(const QFont &font);
    void setHeaderImage(const QImage &image);
    void setFooterImage(const QImage &image);

private:
    void buildInterface();
    QWidget *buildBand(const QString &band);
    void showSettings();
    void chooseImage(const QString &band);
    void tokenFieldDidEndEditing(VLTokenField *field);
    void settingsChanged(const QString &key);
    void updateSummary();

    VLPrintOperation *m_operation;
    QPointer<VLMapPrintingView> m_mapPrintingView;
    QPointer<VLTokenField> m_activeTokenField;
    int m_currentFontSelection = 0;
    bool m_showing = false;

    QComboBox *m_whatToPrint = nullptr;
    QSpinBox *m_pagesWide = nullptr;
    QSpinBox *m_pagesHigh = nullptr;
    QCheckBox *m_background = nullptr;
    QCheckBox *m_cropMarks = nullptr;
    QCheckBox *m_border = nullptr;
    QPushButton *m_borderColor = nullptr;
    QCheckBox *m_hideText = nullptr;
    QComboBox *m_tokenPopUp = nullptr;
    VLPaginatedMapPreview *m_previewView = nullptr;
    QLabel *m_warningField = nullptr;
    QListWidget *m_summary = nullptr;
    struct Band;
    QList<Band *> m_bands;
};
