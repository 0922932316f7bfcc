#pragma once

class QVariant;
class QWidget;
class VLPersistentDocument;

// The document's print command: the selected map printed across pages,
// with the options tab in the print dialog, the options restored from the
// document (or the user's defaults for a document never printed) and stored
// back into it.  Main thread only.
namespace VLDocumentPrinting {

// False when the document has no selected map.
bool canPrintDocument(const VLPersistentDocument *document);

// What prints when the stored options name nothing printable here (none,
// or the task report's 2 and above): the outline when it has the keyboard
// focus (1), else the map (0).
int whatToPrint(const QVariant &stored, bool outlineHasFocus);

// printDocument:  True when pages were printed; nothing happens without a
// selected map.  `outlineHasFocus`: the document window's outline holds the
// keyboard focus.  The options the dialog ends with are stored in the
// document whether or not anything printed.
bool printDocument(VLPersistentDocument *document, QWidget *window, bool outlineHasFocus = false);


} // namespace VLDocumentPrinting
