#pragma once

class QWidget;
class VLPersistentDocument;

// The document's print command: the selected map printed across pages,
// with the options tab in the print dialog, the options restored from the
// document (or the user's defaults for a document never printed) and stored
// back into it.  Main thread only.
namespace VLDocumentPrinting {

// False when the document has no selected map.
bool canPrintDocument(const VLPersistentDocument *document);

// printDocument:  True when pages were printed; nothing happens without a
// selected map.
bool printDocument(VLPersistentDocument *document, QWidget *window);

} // namespace VLDocumentPrinting
