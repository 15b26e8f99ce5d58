#pragma once
#include "engine/core/uri_base64_guid.h"

namespace tabulon {

// A random (version 4) GUID for a new or loaded sheet: sheets are told apart by it, so it only has
// to be unique.
TGuid NewSheetGuid();

}  // namespace tabulon
