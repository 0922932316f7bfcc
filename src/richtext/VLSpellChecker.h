#pragma once

#include <QtGlobal>

// The spell checker's document tags.  Each open document's text views share
// one tag, under which the checker keeps that document's ignored words; a
// tag is unique within one run of the program and is closed when its
// document closes.
namespace VLSpellChecker {

// A new tag, never handed out before in this run (positive).
qint64 uniqueSpellDocumentTag();
// Forgets what the checker kept under the tag.
void closeSpellDocumentWithTag(qint64 tag);
// Whether the tag was handed out and not closed yet.
bool isOpenSpellDocumentTag(qint64 tag);

} // namespace VLSpellChecker
