// The 66 stored single-cycle wavetables (4096 samples each) that Modulator::setTable selects.
#pragma once

namespace Wavetables {

constexpr int kStoredTableCount = 66;
constexpr int kStoredTableSize = 4096;

// table_sine: close to one sine cycle; paired with every other stored table.
const float* tableSine();
// Second table of setTable(n): 0 table_tri, 1 table_saw, 2 table_sqr, 3..64 table_03..table_64;
// null outside 0..64.
const float* table(int n);

}  // namespace Wavetables
