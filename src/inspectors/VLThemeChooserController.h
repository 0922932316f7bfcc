#pragma once

#include "inspectors/VLChooserController.h"

class VLDDocument;

// The theme chooser of a document window: one per window, made on first use
// and shown again by every later request.  Its list holds the themes of the
// theme set chosen in the user default `SelectedThemeSet`.
class VLThemeChooserController : public VLChooserController
{
    Q_OBJECT

public:
    explicit VLThemeChooserController(QObject *parent = nullptr);
    ~VLThemeChooserController() override;

    // Made from the interface file "ThemeChooser", keeping the document;
    // `SelectedThemeSet` becomes 1 when the user has none.
    static VLThemeChooserController *initWithDocument(VLDDocument *document, QObject *parent = nullptr);

    VLDDocument *document() const { return m_document; }
    // Rebuilds the theme items for the chosen theme set.
    void buildThemeList();
    // Ends the chooser's work for the closing document: its sheet ends and
    // it forgets the document.
    void prepareForDocumentClosing();

private:
    VLDDocument *m_document = nullptr;
};
