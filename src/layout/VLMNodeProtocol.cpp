/*
 * Anchors the destructors of two abstract layout interfaces out of line.
 */
#include "layout/VLMNodeProtocol.h"

VLMNodeProtocol::~VLMNodeProtocol() = default;
VLMCurveAlgorithmProtocol::~VLMCurveAlgorithmProtocol() = default;
