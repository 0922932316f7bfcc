#pragma once

#include <QList>
#include <QString>

#include <optional>

class QWidget;
class VLDDocument;
class VLDPresentationSlide;
class VLError;
class VLPersistentDocument;
class VLPresentationControlling;

// The menu commands a document answers itself: exporting (all slides or the
// selected ones), the print command's routing fault, which of these
// commands are enabled, and the name a save panel proposes.  The decisions
// are plain functions the document architecture calls and tests call
// directly; the acts stay thin.  Main thread only.
namespace VLDocumentCommands {

// The tag of the export menu item that exports presentation slides.
constexpr int SlidesExportTag = 20;

// The 1-based numbers of `selected` among the document's slides, without
// repeats and ascending.  A slide the document does not hold is logged and
// left out.
QList<int> selectedSlideNumbers(const QList<VLDPresentationSlide *> &allSlides,
                                const QList<VLDPresentationSlide *> &selected);

// The range text the exporter reads: runs of consecutive numbers as
// "first-last", the rest single, joined by commas ("1-3,5,7-8").  Numbers
// below 1 are skipped; `numbers` must be ascending without repeats.
QString slideRangeString(const QList<int> &numbers);

// export: with the sender's tag.
void exportDocument(VLPersistentDocument *document, int tag, QWidget *window);
// exportSelectedSlides:  Stores the selected slides as the user's slide
// range (with the selection switched to that range), then exports.
void exportSelectedSlides(VLPersistentDocument *document, int tag, QWidget *window);

// What a document decides of a command: enabled or not, or nothing when
// the ordinary answer holds.  `slideCount`: the model's presentation slides.
std::optional<bool> validateUserInterfaceItem(int documentType, const VLPresentationControlling *presentation,
                                              int slideCount, const QString &selector, int tag);
std::optional<bool> validateUserInterfaceItem(const VLPersistentDocument *document, const QString &selector, int tag);

// printOperationWithSettings:error:  Printing always goes through the
// print command; anything that asks for a print job otherwise gets the
// "Printing error" alert, and no job.
bool printOperationWithSettings(VLError *error = nullptr);

// The name a save panel proposes for `saveOperation` (the document's save
// operation codes): the first map's name for Save As and Save To of a
// document without a file that is neither an unsaved duplicate nor read
// through repairs, else the document's own name.
QString proposedSaveName(const VLPersistentDocument *document, int saveOperation);

} // namespace VLDocumentCommands
