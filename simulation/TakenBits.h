// The bitmap of persons who are no longer unaffected (one bit a person,
// person p = row × size + column), and its two translations to and from the
// grid. Vaccination and infection test and set these bits: 10 MB stay in
// the cache where the 82 MB grid does not. The grid receives the 1s of the
// vaccinated only when someone is about to read it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vadaru {

inline bool takenBit(const std::uint64_t* bits, std::size_t person)
{
    return bits[person >> 6] >> (person & 63) & 1;
}

inline void setTakenBit(std::uint64_t* bits, std::size_t person)
{
    bits[person >> 6] |= std::uint64_t{1} << (person & 63);
}

// Sets the bit of every person whose cell is not 0 and clears the others.
// `grid` is the grid with its border ring, `size` persons a row.
void takenFromGrid(const std::uint8_t* grid, int size, std::uint64_t* bits);

// Writes `state` into every person's cell that holds 0 while its bit is set:
// the persons marked in the bitmap whose cells were left for later (the
// vaccinated, or the infected of a large seeding).
void writeTaken(std::uint8_t* grid, int size, const std::uint64_t* bits, std::uint8_t state);

} // namespace vadaru
