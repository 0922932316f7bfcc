#pragma once

#include "inspectors/VLChooserController.h"

#include <QPointer>

class VLDMap;

// The colour set chooser: opened as a sheet on a document window for the
// window's selected map, whose colour set it lists.  The window makes a new
// one for each request.
class VLColorSetChooserController : public VLChooserController
{
    Q_OBJECT

public:
    // initWithWindowNibName: ("ColorSetChooser").
    explicit VLColorSetChooserController(const QString &windowNibName, QObject *parent = nullptr);
    ~VLColorSetChooserController() override;

    VLDMap *map() const;
    // The map whose colour set is chosen or edited.
    void setMap(VLDMap *map);

private:
    QPointer<VLDMap> m_map;
};
