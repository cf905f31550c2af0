/*
 * Holds the arithmetic of a sweep plan: what each range varies, which values it takes and which of
 * them belong to a scenario. Text becomes a SweepRange through parseSweepRange or sweepValueList,
 * with values kept as whole multiples of a power of ten so that steps stay exact. SweepPlan
 * numbers the scenarios, valueIndex turns a number into one index per range, and inputsOf applies
 * those values to a copy of the fixed inputs. The way back, from plan to command line, is
 * sweepRepeatCommand.
 */
#include "sweep/Sweep.h"

#include "sweep/Hypercube.h"
#include "simulation/RunIdentity.h"

#include <algorithm>
#include <cmath>

namespace vadaru {

namespace {

// Bounds every value of a range so that the arithmetic on multiples cannot overflow.
constexpr std::int64_t Huge = 1'000'000'000'000'000;

// Indexed by SweepMeasure in both directions, so the order must match the enumeration.
constexpr std::array<const char*, 6> MeasureNames{"spitzenwoche", "neuinfektionen", "infizierte",
                                                  "geimpfte",     "unbelastet",     "letzte-woche"};

// Integer powers keep the scaling exact, which std::pow does not promise. 10^18 is the largest
// that fits; n of zero or less gives 1.
std::int64_t power10(int n)
{
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

} // namespace

// A negative measure marks a range over a plain input; otherwise measure and field name a value of
// the schedule.
QString SweepRange::name() const
{
    if (measure < 0)
        return sweepInputName(input);
    return measureValueName(measure, field);
}

bool SweepRange::isWhole(std::span<const TMeasure> measures) const
{
    if (measure < 0)
        return specOf(input).kind == InputKind::Whole;
    // The bounds test comes first, so a range pointing past the schedule counts as not whole
    // instead of reading beyond it.
    return static_cast<std::size_t>(measure) < measures.size() &&
           measureFieldIsWhole(measures[static_cast<std::size_t>(measure)], field);
}

// Writes value i into the place the range stands for and leaves the other inputs alone. For a
// measure, its index must lie within inputs.Massnahmen.
void SweepRange::apply(TSimulationInputs& inputs, std::int64_t i) const
{
    if (measure < 0)
        specOf(input).set(inputs, inputValue(i));
    else
        setMeasureField(inputs.Massnahmen[static_cast<std::size_t>(measure)], field, value(i));
}

// Returns the first complaint, or nothing when all ranges fit the schedule. Ranges over plain
// inputs are skipped, as parsing has already checked them against their input's limits.
std::optional<QString> checkMeasureRanges(std::span<const SweepRange> ranges,
                                          std::span<const TMeasure> measures)
{
    for (const SweepRange& range : ranges) {
        if (range.measure < 0)
            continue;
        const auto found = measureWithField(QStringLiteral("--variiere ") + range.name(), measures,
                                            range.measure, range.field);
        if (const QString* message = std::get_if<QString>(&found))
            return *message;
        const TMeasure& measure = *std::get<const TMeasure*>(found);
        if (range.decimals > 0 && range.isWhole(measures))
            return QStringLiteral("--variiere %1: nur ganze Zahlen.").arg(range.name());
        // Only the first and last value are tried; a stepped range has its extremes there.
        for (const std::int64_t i : {std::int64_t{0}, range.count() - 1}) {
            // Works on a copy, so that each end is judged together with the measure's other fields
            // as given and the schedule stays unchanged.
            TMeasure varied = measure;
            setMeasureField(varied, range.field, range.value(i));
            if (auto error = checkMeasure(varied))
                return QStringLiteral("--variiere %1 mit %2: %3")
                    .arg(range.name(), range.text(i), *error);
        }
    }
    return std::nullopt;
}

// The enumeration value is the position in the inputSpecs table, so both must keep the same order.
const InputSpec& specOf(SweepInput input)
{
    return inputSpecs()[static_cast<std::size_t>(input)];
}

QString sweepInputName(SweepInput input)
{
    return QString::fromLatin1(specOf(input).name);
}

// The inverse of specOf: the distance from the start of the table is the enumeration value. A name
// with a leading dash is refused before the result of findInput is used.
std::optional<SweepInput> sweepInputByName(const QString& name)
{
    const InputSpec* declared = findInput(name);
    if (!declared || name.startsWith(u'-'))
        return std::nullopt;
    return static_cast<SweepInput>(declared - inputSpecs().data());
}

// A list has as many values as entries; otherwise the steps are counted with the start included.
// 0:10:3 gives 10 / 3 + 1 = 4 values, the last being 9, not 10. 10:0:3 gives 0, since its step
// leads away from the end.
std::int64_t SweepRange::count() const
{
    if (!values.empty())
        return static_cast<std::int64_t>(values.size());
    // Testing for a zero step first keeps the division from being reached with it.
    if (step == 0 || (to - from) / step < 0)
        return 0;
    return (to - from) / step + 1;
}

double SweepRange::value(std::int64_t i) const
{
    // One division of exact integers: the nearest double to the decimal value.
    return static_cast<double>(units(i)) / static_cast<double>(power10(decimals));
}

// Whole inputs get an integer, others a double. The division loses nothing, because parsing
// refuses decimals for whole inputs and the divisor is then 1.
InputValue SweepRange::inputValue(std::int64_t i) const
{
    if (specOf(input).kind == InputKind::Whole)
        return units(i) / power10(decimals);
    return value(i);
}

// Returns the indices of the lowest and highest value, not the values. A falling range has its
// lowest at the end; the list 500, 200, 900 gives 1 and 2.
std::pair<std::int64_t, std::int64_t> SweepRange::extremes() const
{
    if (values.empty())
        return step > 0 ? std::pair{std::int64_t{0}, count() - 1}
                        : std::pair{count() - 1, std::int64_t{0}};
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    return {lowest - values.begin(), highest - values.begin()};
}

QString SweepRange::text(std::int64_t i) const
{
    return QString::number(value(i), 'f', decimals);
}

namespace {

// Whole multiples of 10^-decimals as the command line writes the number.
QString decimalText(std::int64_t units, int decimals)
{
    // Padding to decimals + 1 digits guarantees a digit before the point: 5 with two decimals
    // becomes 005 and then 0.05. The sign is taken off first so that the zeros do not land in
    // front of it.
    QString text = QString::number(units < 0 ? -units : units).rightJustified(decimals + 1, u'0');
    if (decimals > 0)
        text.insert(text.size() - decimals, u'.');
    return units < 0 ? u'-' + text : text;
}

} // namespace

// Writes the form parseSweepRange reads, all numbers with the range's common decimals: a step of
// 0.25 from 0 to 1 comes out as 0.00:1.00:0.25.
QString sweepRangeText(const SweepRange& range)
{
    if (range.values.empty())
        return QStringLiteral("%1=%2:%3:%4")
            .arg(range.name(), decimalText(range.from, range.decimals),
                 decimalText(range.to, range.decimals), decimalText(range.step, range.decimals));
    QStringList values;
    for (const std::int64_t units : range.values)
        values << decimalText(units, range.decimals);
    return range.name() + u'=' + values.join(u';');
}

// Takes the arguments that repeat a single run and drops those the sweep sets itself.
QStringList sweepFixedArguments(const SweepPlan& plan)
{
    const TRunIdentity fixed{plan.fixed, plan.order, plan.rules, {}, {}};
    const QStringList single = repeatArguments(fixed);
    QStringList arguments;
    // Skips the first word, then walks in pairs of option and value; an option without a value
    // would shift all later pairs.
    for (qsizetype k = 1; k + 1 < single.size(); k += 2) {
        const QString name = single[k].mid(2);
        const bool varied = std::any_of(plan.ranges.begin(), plan.ranges.end(),
                                        [&](const SweepRange& r) { return r.name() == name; });
        // A varied input must not appear with a fixed value too, since its --variiere argument
        // supplies it.
        if (single[k] == u"--kennung" || varied)
            continue;
        arguments << single[k] << single[k + 1];
    }
    return arguments;
}

QString sweepRepeatCommand(const SweepPlan& plan)
{
    QStringList words{QStringLiteral("vadaru"), QStringLiteral("--headless")};
    words << sweepFixedArguments(plan);
    for (const SweepRange& r : plan.ranges)
        words << QStringLiteral("--variiere") << sweepRangeText(r);
    // Only a hypercube has a number of points of its own; in a full grid the count follows from
    // the ranges.
    if (plan.isHypercube())
        words << QStringLiteral("--hyperwuerfel") << QString::number(plan.hypercubePoints);
    words << QStringLiteral("--laeufe") << QString::number(plan.runsPerScenario)
          << QStringLiteral("--seed") << QString::number(plan.seed) << QStringLiteral("--groesse")
          << sweepMeasureName(plan.measure);
    return shellCommand(words);
}

// Checks run from coarse to fine: name, form, numbers, size, step and finally limits. Each failure
// returns its own message, so the later steps can rely on the earlier ones.
std::variant<SweepRange, QString> parseSweepRange(const QString& text)
{
    // Without an equals sign the index is -1 and left returns the whole text, which the message
    // below then quotes.
    const qsizetype equals = text.indexOf(u'=');
    const QString name = text.left(equals);
    // "massnahme2.rate": a value of the schedule's second measure.
    const auto measureValue = measureValueByName(name);
    const auto input = sweepInputByName(name.trimmed());
    if (equals < 0 || (!input && !measureValue)) {
        QStringList names;
        for (const InputSpec& declared : inputSpecs())
            names << QString::fromLatin1(declared.name);
        QStringList fields;
        // Runs up to Schwelle, so the message is complete only while that is the last field.
        for (int f = 0; f <= static_cast<int>(MeasureField::Schwelle); ++f)
            fields << measureFieldName(static_cast<MeasureField>(f));
        names << QStringLiteral("massnahmeN.%1").arg(fields.join(u'|'));
        return QStringLiteral("Unbekannte Größe \"%1\" bei --variiere; möglich sind: %2.")
            .arg(name, names.join(QStringLiteral(", ")));
    }
    SweepRange range;
    if (measureValue) {
        range.measure = measureValue->measure;
        range.field = measureValue->field;
    } else {
        range.input = *input;
    }
    // A measure's value is checked against its schedule later (checkMeasureRanges).
    const InputSpec* info = measureValue ? nullptr : &specOf(*input);
    const bool wholeOnly = info && info->kind == InputKind::Whole;
    // Values one by one: "impfungen=200000;500000;900000".
    if (input && !text.mid(equals + 1).contains(u':')) {
        // Text without a colon is a list, even a single value. This applies to inputs only; a
        // measure's value needs the form with three parts.
        auto list = sweepValueList(*input, text.mid(equals + 1).split(u';'));
        if (const QString* error = std::get_if<QString>(&list))
            return QStringLiteral("--variiere %1: %2").arg(range.name(), *error);
        return list;
    }
    const QStringList parts = text.mid(equals + 1).split(u':');
    const QString form =
        QStringLiteral("--variiere %1=VON:BIS:SCHRITT oder %1=WERT;WERT;…").arg(range.name());
    if (parts.size() != 3)
        return QStringLiteral("Der Bereich \"%1\" hat nicht die Form %2.").arg(text, form);

    std::array<Decimal, 3> numbers;
    int decimals = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto d = parseDecimal(parts[static_cast<qsizetype>(i)]);
        if (!d || (wholeOnly && d->decimals > 0)) {
            return QStringLiteral("Ungültige Zahl \"%1\" im Bereich \"%2\"%3.")
                .arg(parts[static_cast<qsizetype>(i)], text,
                     wholeOnly ? QStringLiteral(" (nur ganze Zahlen)") : QString());
        }
        numbers[i] = *d;
        // The finest of the three numbers sets the common scale.
        decimals = std::max(decimals, d->decimals);
    }
    range.decimals = decimals;
    std::array<std::int64_t*, 3> targets{&range.from, &range.to, &range.step};
    for (std::size_t i = 0; i < 3; ++i) {
        // Brings all three to the same unit: for 0:1:0.25 the scale is 100 for the first two,
        // giving 0, 100 and 25.
        const std::int64_t scale = power10(decimals - numbers[i].decimals);
        // Dividing the limit instead of multiplying the digits keeps the test itself from
        // overflowing.
        if (std::abs(numbers[i].digits) > Huge / scale)
            return QStringLiteral("Die Zahl \"%1\" im Bereich \"%2\" ist zu groß.")
                .arg(parts[static_cast<qsizetype>(i)], text);
        *targets[i] = numbers[i].digits * scale;
    }
    if (range.step == 0)
        return QStringLiteral("Die Schrittweite im Bereich \"%1\" ist 0.").arg(text);
    if (range.count() == 0)
        return QStringLiteral("Der Bereich \"%1\" ist leer: Der Schritt führt von %2 nicht "
                              "zu %3.")
            .arg(text, parts[0], parts[1]);
    // Both ends within what the input takes, as for a fixed value.
    for (const std::int64_t i : {std::int64_t{0}, range.count() - 1}) {
        // The last value reached is checked, not the end as written: 0:10:3 is tested at 0 and 9.
        // Values between cannot exceed these two. For a measure info is null and nothing is
        // checked here.
        if (info && std::holds_alternative<QString>(checkInput(*info, range.inputValue(i))))
            return QStringLiteral("Der Bereich \"%1\" verlässt die möglichen Werte von %2 "
                                  "(erlaubt: %3).")
                .arg(text, QLatin1String(info->name), acceptedText(*info));
    }
    return range;
}

// Needs two passes, because the common decimals are known only after every value is read: 0.5 and
// 2 are stored as 5 and 20. Order and duplicates are kept as given.
std::variant<SweepRange, QString> sweepValueList(SweepInput input, const QStringList& values)
{
    const InputSpec& info = specOf(input);
    if (values.isEmpty())
        return QStringLiteral("Die Liste der Werte von %1 ist leer.").arg(info.name);
    std::vector<Decimal> numbers;
    int decimals = 0;
    for (const QString& text : values) {
        const auto d = parseDecimal(text);
        if (!d || (info.kind == InputKind::Whole && d->decimals > 0))
            return invalidValueMessage(info, text);
        numbers.push_back(*d);
        decimals = std::max(decimals, d->decimals);
    }
    SweepRange range;
    range.input = input;
    range.decimals = decimals;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const Decimal& number = numbers[static_cast<std::size_t>(i)];
        const std::int64_t scale = power10(decimals - number.decimals);
        if (std::abs(number.digits) > Huge / scale)
            return invalidValueMessage(info, values[i]);
        range.values.push_back(number.digits * scale);
        // The value must already be in the range, as inputValue finds it by index. Each one is
        // checked, since a list need not have its extremes at the ends.
        if (std::holds_alternative<QString>(checkInput(info, range.inputValue(i))))
            return invalidValueMessage(info, values[i]);
    }
    return range;
}

QString sweepMeasureName(SweepMeasure measure)
{
    return QString::fromLatin1(MeasureNames[static_cast<std::size_t>(measure)]);
}

// The match is exact, including case; an unknown name gives nothing.
std::optional<SweepMeasure> sweepMeasureByName(const QString& name)
{
    for (std::size_t i = 0; i < MeasureNames.size(); ++i)
        if (name == QLatin1String(MeasureNames[i]))
            return static_cast<SweepMeasure>(i);
    return std::nullopt;
}

// A grid has the product of all counts, so a single empty range leaves no scenarios, and no ranges
// at all give one. A hypercube has its fixed number of points however many ranges there are.
std::int64_t SweepPlan::scenarioCount() const
{
    if (isHypercube())
        return hypercubePoints;
    std::int64_t n = 1;
    for (const SweepRange& range : ranges)
        n *= range.count();
    return n;
}

std::int64_t SweepPlan::runCount() const
{
    return scenarioCount() * runsPerScenario;
}

// Gives the index of the value that range k takes in a scenario; the same arguments must give the
// same index, as charts, run order and inputs all ask here separately.
std::int64_t SweepPlan::valueIndex(std::int64_t scenario, std::size_t k) const
{
    if (isHypercube()) {
        const SweepRange& range = ranges[k];
        const std::int64_t index =
            hypercubeValueIndex(seed, k, scenario, hypercubePoints, range.count());
        if (range.values.empty())
            return index; // a range's values are already in order
        // Values given one by one are stratified in the order of their size.
        std::vector<std::int64_t> bySize(range.values.size());
        for (std::size_t i = 0; i < bySize.size(); ++i)
            bySize[i] = static_cast<std::int64_t>(i);
        std::stable_sort(bySize.begin(), bySize.end(), [&](std::int64_t a, std::int64_t b) {
            return range.values[static_cast<std::size_t>(a)] <
                   range.values[static_cast<std::size_t>(b)];
        });
        // Turns a rank by size into a position in the list: for 500, 200, 900 rank 0 is position
        // 1. The stable sort keeps equal values in their given order.
        return bySize[static_cast<std::size_t>(index)];
    }
    // The first range varies slowest.
    std::int64_t inner = 1;
    // Counts how many scenarios pass before range k moves on. With 3 and 4 values, inner is 4 for
    // the first range, so scenario 6 gives 6 / 4 % 3 = 1 and, for the second, 6 % 4 = 2.
    for (std::size_t j = k + 1; j < ranges.size(); ++j)
        inner *= ranges[j].count();
    return scenario / inner % ranges[k].count();
}

// Depends on the scenario alone, so all its repetitions share the same inputs. The fixed inputs
// are copied and only the varied values replaced.
TSimulationInputs SweepPlan::inputsOf(std::int64_t scenario) const
{
    TSimulationInputs inputs = fixed;
    for (std::size_t k = 0; k < ranges.size(); ++k)
        ranges[k].apply(inputs, valueIndex(scenario, k));
    return inputs;
}

} // namespace vadaru
