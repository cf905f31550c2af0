/*
 * Turns the generator's four state words into 53 symbols and back. Writing cuts the state, behind
 * four leading zero bits, into 52 values of five bits and appends the value that brings the Luhn
 * sum to zero. Reading first turns the symbols into values, then checks their number and their
 * sum, and only then sets the bits of the state. Both directions must agree on the symbol table,
 * the bit positions and which values are doubled: a change to one side alone makes existing texts
 * unreadable.
 */
#include "simulation/Kennung.h"

namespace vadaru {

namespace {

// A symbol's index is its value, so the order is part of the format.
constexpr char kSymbols[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr unsigned kBase = 32;
constexpr std::size_t kDataLength = KennungLength - 1;

int symbolValue(char c)
{
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    if (c == 'O')
        return 0;
    if (c == 'I' || c == 'L')
        return 1;
    // Stops at kBase, so the terminating zero of kSymbols never counts as a symbol.
    for (unsigned v = 0; v < kBase; ++v)
        if (kSymbols[v] == c)
            return static_cast<int>(v);
    return -1;
}

// Luhn over 32 symbols: from the right, every second value doubled and its
// two base-32 digits added.
unsigned luhnSum(const unsigned* values, std::size_t count, bool doubleFirstFromRight)
{
    unsigned sum = 0;
    bool twice = doubleFirstFromRight;
    for (std::size_t k = count; k-- > 0;) {
        unsigned addend = values[k] * (twice ? 2 : 1);
        // Works for undoubled values too, which stay as they are: 20 doubled is 40, giving 1 + 8 =
        // 9, while a plain 20 gives 0 + 20.
        addend = addend / kBase + addend % kBase;
        sum += addend;
        twice = !twice;
    }
    return sum % kBase;
}

// Five bits at a time from the top of the 260-bit number 0000 ‖ s0 ‖ … ‖ s3.
unsigned bitsAt(const TGeneratorState& state, std::size_t position)
{
    unsigned value = 0;
    for (std::size_t b = 0; b < 5; ++b) {
        // Values can straddle two words: position 13 covers bits 65 to 69, the last three bits of
        // state[0] and the first two of state[1].
        const std::size_t bit = position * 5 + b; // 0 is the top of 260 bits
        value <<= 1;
        if (bit >= 4) {
            const std::size_t fromTop = bit - 4;
            value |= static_cast<unsigned>((state[fromTop / 64] >> (63 - fromTop % 64)) & 1u);
        }
    }
    return value;
}

} // namespace

std::string kennungText(const TGeneratorState& state)
{
    unsigned values[KennungLength];
    for (std::size_t k = 0; k < kDataLength; ++k)
        values[k] = bitsAt(state, k);
    // The check symbol will stand rightmost and undoubled, so here the last data value is the
    // first one doubled. A sum of 5 gives 27; the outer remainder turns 32 into 0 when the sum is
    // already 0.
    values[kDataLength] = (kBase - luhnSum(values, kDataLength, true)) % kBase;
    std::string text;
    for (const unsigned v : values)
        text += kSymbols[v];
    return text;
}

TKennungRead readKennung(std::string_view text)
{
    const std::string shown(text);
    unsigned values[KennungLength];
    std::size_t count = 0;
    for (const char c : text) {
        if (c == ' ' || c == '-')
            continue;
        const int v = symbolValue(c);
        if (v < 0) {
            // c is a single byte, perhaps part of a longer UTF-8 character, so only printable
            // ASCII is quoted by itself. The casts matter where char is signed.
            const bool printable =
                static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
            return {std::nullopt,
                    "Die Kennung \"" + shown + "\" enthält " +
                        (printable ? "das Zeichen \"" + std::string(1, c) + "\"" : "ein Zeichen") +
                        ", das in keiner Kennung vorkommt (erlaubt sind Ziffern und Buchstaben "
                        "außer U)."};
        }
        // Tested before storing, so a 54th symbol is never written past the array.
        if (count == KennungLength)
            return {std::nullopt, "Die Kennung \"" + shown + "\" ist zu lang: eine Kennung hat " +
                                      std::to_string(KennungLength) + " Zeichen."};
        values[count++] = static_cast<unsigned>(v);
    }
    if (count < KennungLength)
        return {std::nullopt, "Die Kennung \"" + shown + "\" ist zu kurz: sie hat " +
                                  std::to_string(count) + " Zeichen, eine Kennung hat " +
                                  std::to_string(KennungLength) + "."};
    if (luhnSum(values, KennungLength, false) != 0)
        return {std::nullopt, "Die Kennung \"" + shown +
                                  "\" ist nicht richtig: ihr Prüfzeichen passt nicht zu den "
                                  "übrigen Zeichen. Bitte prüfen Sie, ob sie vollständig und "
                                  "richtig abgeschrieben ist."};
    TGeneratorState state{};
    if (values[0] >= 16)
        return {std::nullopt,
                "Die Kennung \"" + shown + "\" ist nicht richtig: ihr erstes Zeichen ist zu groß."};
    for (std::size_t k = 0; k < kDataLength; ++k) {
        for (unsigned b = 0; b < 5; ++b) {
            const std::size_t bit = k * 5 + b;
            if (bit < 4)
                continue;
            const std::size_t fromTop = bit - 4;
            // Takes the value's highest bit first, mirroring bitsAt.
            if ((values[k] >> (4 - b)) & 1u)
                state[fromTop / 64] |= std::uint64_t{1} << (63 - fromTop % 64);
        }
    }
    // 53 zeros pass the Luhn check, and a generator with linear steps would never leave the
    // all-zero state.
    if ((state[0] | state[1] | state[2] | state[3]) == 0)
        return {std::nullopt,
                "Die Kennung \"" + shown + "\" ist nicht richtig: sie steht für keinen Lauf."};
    return {state, {}};
}

} // namespace vadaru
