/*
 * Turns generator states into their printed text and back with kennungText and readKennung, then
 * damages the text and expects a refusal with a reason. A read result carries an optional state
 * and an error text: an accepted text fills the state, a refused one leaves it empty. The texts
 * come from seeded generators, so a failure repeats with the same characters.
 */
#include "simulation/Kennung.h"
#include "simulation/Random.h"

#include <gtest/gtest.h>

using namespace vadaru;

namespace {

TEST(Kennung, TextToStateToText)
{
    Random random(99);
    // Single bits at both ends of the four words and a state of all ones show a dropped word or a
    // lost leading bit. The state of zeros is left out, as its text is refused below.
    std::vector<TGeneratorState> states = {
        {1, 0, 0, 0}, {0, 0, 0, 1}, {~0ull, ~0ull, ~0ull, ~0ull}, {1ull << 63, 0, 0, 0}};
    for (int k = 0; k < 200; ++k) {
        states.push_back(random.state());
        random.next();
    }
    for (const TGeneratorState& state : states) {
        const std::string text = kennungText(state);
        ASSERT_EQ(text.size(), KennungLength);
        const TKennungRead read = readKennung(text);
        ASSERT_TRUE(read.state) << text << ": " << read.error;
        EXPECT_EQ(*read.state, state);
        EXPECT_EQ(kennungText(*read.state), text);
    }
}

TEST(Kennung, ReadsAsItMightBeCopied)
{
    const std::string text = kennungText(Random(5).state());
    std::string lower, grouped;
    for (std::size_t k = 0; k < text.size(); ++k) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative char
        // values.
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
        grouped += text[k];
        // A separator follows each fifth character: k = 4 gives a hyphen and k = 9 a space, so
        // both kinds occur in one text.
        if (k % 5 == 4)
            grouped += k % 10 == 9 ? " " : "-";
    }
    for (const std::string& copy : {lower, grouped}) {
        const TKennungRead read = readKennung(copy);
        ASSERT_TRUE(read.state) << read.error;
        EXPECT_EQ(kennungText(*read.state), text);
    }
    // O for 0 and I or L for 1, as a hand might write them.
    std::string handwritten = text;
    for (char& c : handwritten)
        c = c == '0' ? 'O' : c == '1' ? 'l' : c;
    ASSERT_TRUE(readKennung(handwritten).state);
}

// Every single mistyped character is refused; so is nearly every swap of
// two neighbours.
TEST(Kennung, MistypedRefused)
{
    const std::string text = kennungText(Random(2026).state());
    const std::string symbols = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    for (std::size_t k = 0; k < text.size(); ++k) {
        for (const char c : symbols) {
            if (c == text[k])
                continue;
            std::string wrong = text;
            wrong[k] = c;
            const TKennungRead read = readKennung(wrong);
            ASSERT_FALSE(read.state) << wrong;
            EXPECT_FALSE(read.error.empty());
        }
    }
    int swapsFound = 0, swaps = 0;
    for (std::size_t k = 0; k + 1 < text.size(); ++k) {
        if (text[k] == text[k + 1])
            continue;
        std::string swapped = text;
        std::swap(swapped[k], swapped[k + 1]);
        ++swaps;
        // An empty state converts to false, so each refused swap adds one. Two swaps may slip
        // through.
        swapsFound += !readKennung(swapped).state;
    }
    EXPECT_GE(swapsFound, swaps - 2);
}

TEST(Kennung, RefusedWithAReason)
{
    const std::string good = kennungText(Random(7).state());
    std::string badCheck = good;
    // The last character becomes A, or B where it was A already, so it differs from the right one
    // in either case.
    badCheck.back() = badCheck.back() == 'A' ? 'B' : 'A';
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "zu kurz"},
        {good.substr(0, 52), "zu kurz"},
        {good + "0", "zu lang"},
        {good.substr(0, 10) + "U" + good.substr(11), "Zeichen \"U\""},
        {good.substr(0, 10) + "\xC3\xA4" + good.substr(11), "ein Zeichen"},
        {badCheck, "Prüfzeichen"},
        {std::string(KennungLength, '0'), "für keinen Lauf"},
    };
    for (const auto& c : cases) {
        const TKennungRead read = readKennung(c.text);
        EXPECT_FALSE(read.state) << c.text;
        EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.text << ": " << read.error;
    }
    // A first character above F stands for more than 256 bits: with the
    // one check character that fits, that is the reason given.
    int tooLarge = 0;
    for (const char check : std::string("0123456789ABCDEFGHJKMNPQRSTVWXYZ")) {
        const TKennungRead read = readKennung("G" + std::string(KennungLength - 2, '0') + check);
        EXPECT_FALSE(read.state);
        // A wrong check character is reported as such, so the reason about the first character can
        // come up for just one of the 32 candidates.
        tooLarge += read.error.find("erstes Zeichen") != std::string::npos;
    }
    EXPECT_EQ(tooLarge, 1);
}

} // namespace
