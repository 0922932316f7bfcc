#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QTabWidget;
class QWidget;

// The media library's centre: one instance, made on first use, that shows the
// media panel on one of its libraries.  The panel's tabs are the three clip-art
// libraries ("VLNormalImage", "VLAdornmentImage", "VLBackgroundImage") and
// the photo and link sources.  Main thread only.
class VLMediaLibraryController : public QObject
{
    Q_OBJECT

public:
    // The tab identifiers of the photo and link sources.
    static const QString PhotoSourcesIdentifier; // "VLPhotoSources"
    static const QString LinkSourcesIdentifier;  // "VLLinkSources"

    static VLMediaLibraryController *sharedController();
    // Whether the controller exists and its panel was made.
    static bool mediaPanelExists();
    // The panel's window (made when missing).
    static QWidget *mediaPanel();

    ~VLMediaLibraryController() override;

    // Shows the panel (made on first use) and selects the tab of the given
    // media type; an empty one keeps the tab the panel has.
    void showMediaLibraryWithSelection(const QString &mediaType);
    void showImageChooser();
    void showAdornmentsChooser();
    void showTextureChooser();
    void showPhotoChooser();
    void showLinkChooser();
    // Selects the tab with this identifier; false when there is none.
    bool selectLibraryWithIdentifier(const QString &identifier);
    // The identifier of the tab shown; empty without a panel.
    QString selectedLibraryIdentifier() const;

private:
    VLMediaLibraryController();
    void makePanel();

    QPointer<QWidget> m_panel;
    QTabWidget *m_tabs = nullptr;
};
