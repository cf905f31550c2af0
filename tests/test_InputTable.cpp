// The table of inputs and options: one list of values, each taken or
// refused alike by the single run, the sweep, vadaru-mpi, a sweep's range
// and a value given as a number (the Python module), with the same German
// message; the help texts made from the table.
#include "tests/CaseNames.h"
#include "app/CommandLine.h"
#include "inputs/InputTable.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>
#include <variant>

namespace vadaru {
namespace {

// The input is named without its leading dashes, the text is UTF-8 as typed, and accepted is the
// verdict that every way of giving the value must share.
struct ValueCase {
    const char* input;
    const char* text;
    bool accepted;
};

// Many rows sit on both sides of a limit: infizierte ends at the signed 32-bit range, steigt-auf
// at the 64-bit range, reproduktionsrate takes 100 but not 100,5, and wochen starts at 0. Others
// pin the spelling: blanks around the number and a plus sign are fine, while an exponent, a bare
// ".5" or "30.0" for a whole number is refused.
const ValueCase valueCases[] = {
    {"infizierte", "2414000", true},
    {"infizierte", " +12 ", true},
    {"infizierte", "-2147483648", true},
    {"infizierte", "2147483648", false},
    {"infizierte", "1,5", false},
    {"infizierte", "3e0", false},
    {"infizierte", "zehn", false},
    {"infizierte", "", false},
    {"neu-infizierte", "-2147483649", false},
    {"impfungen", "0", true},
    {"impfungen", "1.000", false}, // no group separators on the command line
    {"steigt-auf", "-9223372036854775808", true},
    {"steigt-auf", "9223372036854775808", false},
    {"reproduktionsrate", "3,5", true},
    {"reproduktionsrate", "3.5", true},
    {"reproduktionsrate", "100", true},
    {"reproduktionsrate", "-1", true},
    {"reproduktionsrate", "100,5", false},
    {"reproduktionsrate", "3e0", false},
    {"reproduktionsrate", "nan", false},
    {"reproduktionsrate", "inf", false},
    {"reproduktionsrate", ".5", false},
    {"wochen", "0", true},
    {"wochen", "2147483647", true},
    {"wochen", "-1", false},
    {"wochen", "30.0", false},
};

class EveryMode : public ::testing::TestWithParam<ValueCase> {};

// Gives the message of a refused command line, or nothing if it was accepted. An empty optional
// equals no message, so a comparison with an expected text then fails as a normal check instead of
// throwing from std::get.
std::optional<QString> messageOf(const std::variant<CommandLine, QString>& parsed)
{
    if (const auto* message = std::get_if<QString>(&parsed))
        return *message;
    return std::nullopt;
}

// The result of readInput is the reference: the three modes, the range and the check of plain
// numbers are all held against it, value for value or message for message.
TEST_P(EveryMode, TakesOrRefusesTheValueWithTheSameMessage)
{
    const ValueCase& c = GetParam();
    const InputSpec* declared = findInput(QString::fromLatin1(c.input));
    ASSERT_NE(declared, nullptr);
    const QString option = QStringLiteral("--") + QString::fromLatin1(c.input);
    const QString text = QString::fromUtf8(c.text);

    const auto read = readInput(*declared, text);
    // Has to stop the test on a mismatch, because the std::get calls below rely on the alternative
    // that the row promises.
    ASSERT_EQ(std::holds_alternative<InputValue>(read), c.accepted);

    // A sweep varies another input; its reading of the fixed value is the one to compare.
    const QString varied = QString::fromLatin1(c.input) == u"wochen"
                               ? QStringLiteral("impfungen=0:10:10")
                               : QStringLiteral("wochen=1:2:1");
    const auto single =
        parseCommandLine({QStringLiteral("--headless"), option, text}, Mode::Single);
    const auto sweep = parseCommandLine(
        {QStringLiteral("--headless"), QStringLiteral("--variiere"), varied, option, text},
        Mode::Sweep);
    const auto mpi =
        parseCommandLine({QStringLiteral("--variiere"), varied, option, text}, Mode::Mpi);
    // Pointers spare a copy of each parsed command line.
    for (const auto* parsed : {&single, &sweep, &mpi}) {
        if (c.accepted) {
            ASSERT_TRUE(std::holds_alternative<CommandLine>(*parsed))
                << messageOf(*parsed)->toStdString();
            const InputValue value = std::get<InputValue>(read);
            EXPECT_EQ(declared->get(std::get<CommandLine>(*parsed).inputs), value);
            // The fixed values of a sweep are filled in the single run too, so both places are
            // checked in all three modes.
            EXPECT_EQ(declared->get(std::get<CommandLine>(*parsed).sweep.fixed), value);
        } else {
            // The whole message must match, so no mode may word the refusal in its own way.
            EXPECT_EQ(messageOf(*parsed), std::get<QString>(read));
        }
    }
    if (!c.accepted) {
        const QString message = std::get<QString>(read);
        // Passing both texts to one arg call replaces them in a single pass, so a percent sign in
        // the value could not be taken for a placeholder.
        EXPECT_TRUE(message.startsWith(
            QStringLiteral("Ungültiger Wert für %1: \"%2\" (erlaubt: ").arg(option, text)))
            << message.toStdString();
        EXPECT_TRUE(message.contains(acceptedText(*declared))) << message.toStdString();
    }

    // The same value as both ends of a range (whose arithmetic holds 17 digits).
    if (text.trimmed().size() <= 17 && !text.trimmed().isEmpty()) {
        // For " +12 " this builds "infizierte=+12:+12:1". The 20 characters of
        // -9223372036854775808 are over the 17 allowed and skip this part.
        const auto range = parseSweepRange(
            QStringLiteral("%1=%2:%2:1").arg(QLatin1String(c.input), text.trimmed()));
        EXPECT_EQ(std::holds_alternative<SweepRange>(range), c.accepted);
    }

    // Given as a number, as the Python module does: the value it reads as,
    // taken or refused alike.
    if (c.accepted) {
        EXPECT_EQ(checkInput(*declared, std::get<InputValue>(read)), read);
    } else if (const auto whole = text.toLongLong(); QString::number(whole) == text) {
        // Reached only by texts that are exactly how the number prints. "zehn" fails to convert
        // and gives 0, which prints as "0" and does not match; "2147483648" does match. Any other
        // spelling, such as "30.0", could not come back in the message as it was typed.
        EXPECT_EQ(checkInput(QString::fromLatin1(c.input), InputValue{whole}), read);
    }
}

// GoogleTest refuses duplicate names and wants only letters, digits and underscores, while texts
// such as "3,5" and "3.5" differ in punctuation alone; the index is passed along to tell rows
// apart.
INSTANTIATE_TEST_SUITE_P(Values, EveryMode, ::testing::ValuesIn(valueCases), [](const auto& c) {
    return caseName(c.index,
                    QString::fromLatin1(c.param.input) + u' ' + QString::fromUtf8(c.param.text));
});

TEST(InputTable, NumbersFromPythonAreCheckedByKindAndRange)
{
    // A variant compares equal only if the same alternative is held, so this checks that the
    // double 12.0 has become an integer, not just that the numbers agree.
    EXPECT_EQ(checkInput(u"wochen", InputValue{12.0}),
              (std::variant<InputValue, QString>(InputValue{std::int64_t{12}})));
    EXPECT_TRUE(std::holds_alternative<QString>(checkInput(u"--wochen", InputValue{12.5})));
    // Far beyond any 64-bit integer. Converting such a double would be undefined behaviour in C++,
    // so it has to be refused before the conversion.
    EXPECT_TRUE(std::holds_alternative<QString>(checkInput(u"wochen", InputValue{1e300})));
    // The other direction: a whole number given for a real input is stored as a double.
    EXPECT_EQ(checkInput(u"reproduktionsrate", InputValue{std::int64_t{3}}),
              (std::variant<InputValue, QString>(InputValue{3.0})));
    const auto unknown = checkInput(u"farbe", InputValue{1.0});
    ASSERT_TRUE(std::holds_alternative<QString>(unknown));
    EXPECT_TRUE(std::get<QString>(unknown).contains(u"farbe"));

    // Every input reads back what it stores, its default included.
    TSimulationInputs inputs;
    for (const InputSpec& declared : inputSpecs()) {
        // The default has to lie within the input's own range.
        EXPECT_FALSE(std::holds_alternative<QString>(checkInput(declared, declared.get(inputs))))
            << declared.name;
        // The default as shown to the user must read back as exactly the stored one, so its text
        // may not be rounded.
        const auto read = readInput(declared, defaultText(declared));
        ASSERT_TRUE(std::holds_alternative<InputValue>(read)) << declared.name;
        EXPECT_EQ(std::get<InputValue>(read), declared.get(inputs)) << declared.name;
    }
}

TEST(InputTable, ModesRefuseTheOptionsOfOthersAndSeedsDoNotWrap)
{
    const auto html =
        parseCommandLine({QStringLiteral("--variiere"), QStringLiteral("wochen=1:2:1"),
                          QStringLiteral("--html"), QStringLiteral("x.html")},
                         Mode::Mpi);
    EXPECT_EQ(messageOf(html), QStringLiteral("--html gibt es nur für einen einzelnen Lauf; eine "
                                              "Reihe schreibt --csv und --uebersicht."));
    // The reverse of the case above: an option for a series is refused in a single run.
    const auto laeufe =
        parseCommandLine({QStringLiteral("--laeufe"), QStringLiteral("2")}, Mode::Single);
    EXPECT_TRUE(messageOf(laeufe).value_or(QString()).contains(u"nur für eine Reihe"));

    // "-1" would read as 2^64 - 1 through an unsigned conversion.
    for (const Mode mode : {Mode::Single, Mode::Sweep, Mode::Mpi}) {
        const auto seed =
            parseCommandLine({QStringLiteral("--variiere"), QStringLiteral("wochen=1:2:1"),
                              QStringLiteral("--seed"), QStringLiteral("-1")},
                             mode == Mode::Single ? Mode::Sweep : mode);
        // The limit, 2^64 - 1, is shown with German group separators, although the values typed on
        // the command line take none.
        EXPECT_EQ(messageOf(seed), QStringLiteral("Ungültiger Wert für --seed: \"-1\" (erlaubt: "
                                                  "ganze Zahlen von 0 bis "
                                                  "18.446.744.073.709.551.615)."));
    }
    // The largest seed. It does not fit a signed 64-bit integer, and a double would round it, so
    // it has to be read as unsigned throughout.
    const auto big = parseCommandLine(
        {QStringLiteral("--seed"), QStringLiteral("18446744073709551615")}, Mode::Single);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(big));
    EXPECT_EQ(std::get<CommandLine>(big).seed, std::uint64_t{18446744073709551615u});
}

// A file option fills a field of its own: one that the parser does not know
// would otherwise be refused, and two options sharing a field would lose one
// of the names.
TEST(InputTable, EveryFileOptionFillsAFieldOfItsOwn)
{
    CommandLine line;
    // Holds addresses of fields inside line, not their values, which are all still unset; line
    // must therefore stay in place while they are compared.
    std::vector<const std::optional<QString>*> fields;
    for (const OptionSpec& option : optionSpecs()) {
        if (option.value != OptionValue::File)
            continue;
        const std::optional<QString>* field =
            fileOptionTarget(line, QString::fromLatin1(option.name));
        ASSERT_NE(field, nullptr) << option.name;
        // Counted before the field is added, so a hit means that an earlier option already uses
        // it.
        EXPECT_EQ(std::count(fields.begin(), fields.end(), field), 0) << option.name;
        fields.push_back(field);
    }
    // Keeps the loop from passing without having checked anything, should the table yield no file
    // options.
    EXPECT_GE(fields.size(), 8u);
    // An option that takes no file has no such field.
    EXPECT_EQ(fileOptionTarget(line, u"--seed"), nullptr);

    // Each reaches its field through the parser too.
    for (const OptionSpec& option : optionSpecs()) {
        if (option.value != OptionValue::File)
            continue;
        // Takes the first mode that knows the option; one that none of the three takes is tried as
        // a fit.
        const Mode mode = option.takes(Mode::Single)  ? Mode::Single
                          : option.takes(Mode::Sweep) ? Mode::Sweep
                          : option.takes(Mode::Mpi)   ? Mode::Mpi
                                                      : Mode::Fit;
        // The option alone would not parse in each mode, so what its mode requires is added below:
        // a range to vary for a series, data and a free input for a fit.
        QStringList arguments{QLatin1String(option.name), QStringLiteral("ziel")};
        if (mode == Mode::Sweep || mode == Mode::Mpi)
            arguments << QStringLiteral("--variiere") << QStringLiteral("wochen=1:2:1");
        if (mode == Mode::Fit) {
            // When --anpassen is itself the option under test, it already stands in the list with
            // "ziel" and must not be given twice.
            if (QLatin1String(option.name) != QLatin1String("--anpassen"))
                arguments << QStringLiteral("--anpassen") << QStringLiteral("daten");
            arguments << QStringLiteral("--frei") << QStringLiteral("reproduktionsrate=1:5");
        }
        auto parsed = parseCommandLine(arguments, mode);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << option.name;
        CommandLine& result = std::get<CommandLine>(parsed);
        const std::optional<QString>* field =
            fileOptionTarget(result, QString::fromLatin1(option.name));
        // Compared as an optional, so a field that was never filled fails here instead of being
        // read while empty.
        EXPECT_EQ(*field, QStringLiteral("ziel")) << option.name;
    }
}

TEST(InputTable, HelpListsEveryOptionOfItsMode)
{
    const QString headless = headlessHelpText();
    const QString mpi = mpiHelpText();
    for (const OptionSpec& option : optionSpecs()) {
        // Input options are kept even without a help text of their own, because they must be
        // listed too.
        if (!option.help && option.value != OptionValue::Input)
            continue; // --headless is how the mode is chosen, not an option to list
        // The space after the name keeps a longer option that begins with the same letters from
        // counting as a match.
        const QString name = QLatin1String(option.name) + u' ';
        // An equality in both directions: a missing option fails, and so does one listed for a
        // mode that does not take it. The headless help serves single runs, sweeps and fits
        // together.
        EXPECT_EQ(headless.contains(name), option.takes(Mode::Single) ||
                                               option.takes(Mode::Sweep) || option.takes(Mode::Fit))
            << option.name;
        EXPECT_EQ(mpi.contains(name), option.takes(Mode::Mpi)) << option.name;
    }
    // Fixes the layout as well as the words: the column where the description starts, and the
    // default in brackets at the end, for a real number with a decimal comma.
    EXPECT_TRUE(headless.contains(
        QStringLiteral("  --wochen N              Simulationsdauer in Wochen (30)\n")));
    EXPECT_TRUE(headless.contains(
        QStringLiteral("  --reproduktionsrate R   Reproduktionsrate, 3.5 oder 3,5 (3,5)\n")));
    EXPECT_FALSE(headless.contains(u"VADARU_TEST_GRID_SIZE")) << "a test's setting, not an option";
}

} // namespace
} // namespace vadaru
