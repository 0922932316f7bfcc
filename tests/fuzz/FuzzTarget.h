#pragma once

#include <cstddef>
#include <cstdint>

// A fuzz target's entry point (libFuzzer's signature), one per target: the
// package reader's takes the bytes as a .vl5 package, the content reader's
// as a document's content.xml.  Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

// Whether the last input opened as a document.
bool vlFuzzLastInputOpened();
