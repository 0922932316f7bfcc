#pragma once

#include <cstddef>
#include <cstdint>

// The package reader's fuzz entry point (libFuzzer's signature): the bytes
// are taken as a .vl5 package, checked in memory and then opened as a
// document.  Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

// Whether the last input opened as a document.
bool vlFuzzLastInputOpened();
