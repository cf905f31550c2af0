// A run's identity (Kennung): the generator's state at the start of the
// run as a text that can be typed and pasted. The 256 bits are written in
// base 32 (digits and capitals without I, L, O and U, which read like
// others), 52 characters, followed by one check character (the Luhn
// scheme over 32 symbols: any one character mistyped and most neighbours
// swapped are found). Reading takes small letters too, reads O as 0 and
// I, L as 1, and skips blanks and dashes, so that a grouped or hand-copied
// Kennung works.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vadaru {

using TGeneratorState = std::array<std::uint64_t, 4>;

inline constexpr std::size_t KennungLength = 53;

std::string kennungText(const TGeneratorState& state);

// The state, or the German reason why the text is no Kennung.
struct TKennungRead {
    std::optional<TGeneratorState> state;
    std::string error;
};
TKennungRead readKennung(std::string_view text);

} // namespace vadaru
