#pragma once

#include "inspectors/VLChooserController.h"

#include <QPointer>

class VLDMap;

// The font set chooser: opened as a sheet on a document window for the
// window's selected map, whose font set it lists.  The window makes a new
// one for each request.
class VLFontSetChooserController : public VLChooserController
{
    Q_OBJECT

public:
    // initWithWindowNibName: ("FontSetChooser").
    explicit VLFontSetChooserController(const QString &windowNibName, QObject *parent = nullptr);
    ~VLFontSetChooserController() override;

    VLDMap *map() const;
    // The map whose font set is chosen or edited.
    void setMap(VLDMap *map);

private:
    QPointer<VLDMap> m_map;
};
