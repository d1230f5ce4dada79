// Shared set-up of the fuzz targets.
#pragma once

namespace kivo::fuzz {
// Sends the reader's trace lines and Mini-XML's complaints nowhere, so runs stay fast.
void silence();
}  // namespace kivo::fuzz
