/*
 * Fills the result objects vadaru.run returns and turns both kinds, run and sweep, into plain
 * dicts and back. makeLauf builds the Python values (frame, arrays, inputs) and keeps the rows,
 * identity and map beside them. stateOf writes the Python values and a few plain numbers and
 * texts; laufFromState builds the rows, the identity and the map again from those, through the
 * same input table, measure parser and Kennung reader. The keys and the week table's column order
 * are thus a contract between the writing and the reading functions.
 */
#include "python/Results.h"

#include "python/Arrays.h"
#include "python/Engine.h"
#include "python/Frames.h"
#include "inputs/InputTable.h"
#include "simulation/Kennung.h"
#include "inputs/MeasureText.h"
#include "simulation/MeasureWords.h"
#include "python/PythonInputs.h"

#include <pybind11/numpy.h>

#include <QDateTime>

#include <algorithm>

namespace vadaru::python {

namespace {

// The state's format; a later one that cannot be read says so.
constexpr int StateFormat = 1;

// Does not return, so callers go on after a failed check without an else. `kind` is the class the
// state was expected to be, and goes into the message.
[[noreturn]] void notAState(const char* kind)
{
    throw InputError(QStringLiteral("Das ist kein gespeicherter Zustand eines vadaru.%1.")
                         .arg(QLatin1String(kind)));
}

// Asks for the key first, so that a missing one becomes the InputError of notAState and no bare
// KeyError.
py::object item(const py::dict& state, const char* key, const char* kind)
{
    if (!state.contains(key))
        notAState(kind);
    return state[key];
}

// Tests the presence of a key before its value, since || stops at the first failure. The format
// must be equal, not merely lower, so a changed layout needs a new StateFormat.
void checkKind(const py::dict& state, const char* kind)
{
    if (!state.contains("art") || py::str(state["art"]).cast<std::string>() != kind ||
        !state.contains("format") || state["format"].cast<int>() != StateFormat)
        notAState(kind);
}

// The rows of a run's table, by the columns' places.
std::vector<TWeekResult> rowsOf(const py::object& table)
{
    // The frame mixes int64 and float64 columns; as float64 they form one array, and whole numbers
    // up to 2^53 come through unchanged.
    const auto values = table.attr("to_numpy")("float64").cast<py::array_t<double>>();
    // The unchecked access below tests no bounds, so the column count has to be right before it.
    // Column names play no part here, their order does.
    if (values.ndim() != 2 || values.shape(1) != static_cast<py::ssize_t>(WeekColumnCount))
        notAState("Lauf");
    const auto v = values.unchecked<2>();
    std::vector<TWeekResult> rows;
    for (py::ssize_t i = 0; i < v.shape(0); ++i) {
        std::array<double, WeekColumnCount> numbers;
        for (std::size_t c = 0; c < WeekColumnCount; ++c)
            numbers[c] = v(i, static_cast<py::ssize_t>(c));
        rows.push_back(weekFromNumbers(numbers));
    }
    return rows;
}

// The map again from its block counts and the last week's persons.
std::shared_ptr<PopulationMap> mapOf(const py::object& karte, const py::object& gitter,
                                     std::int64_t gridSize)
{
    // c_style gives one contiguous block in row order, which the walk by raw pointer below depends
    // on.
    const auto counts = karte.cast<py::array_t<std::uint16_t, py::array::c_style>>();
    const auto map = std::make_shared<PopulationMap>();
    map->start(static_cast<int>(gridSize));
    const auto blocks = static_cast<py::ssize_t>(map->blocksPerSide());
    // The blocks per side follow from the grid size, the weeks do not: shape(0) is free and may be
    // 0.
    if (counts.ndim() != 4 || counts.shape(1) != blocks || counts.shape(2) != blocks ||
        counts.shape(3) != MapStateCount)
        notAState("Lauf");
    const std::uint16_t* data = counts.data();
    std::vector<StateCounts> week(static_cast<std::size_t>(blocks * blocks));
    // Reads week by week, then block by block, then the states of a block. With 2 blocks a side
    // and 4 states, a week is 2 * 2 * 4 = 16 numbers, and `week` is filled anew each time.
    for (py::ssize_t w = 0; w < counts.shape(0); ++w) {
        for (StateCounts& block : week)
            for (std::int32_t& n : block.count)
                n = *data++;
        map->recordWeek(week);
    }
    if (!gitter.is_none()) {
        const auto persons = gitter.cast<py::array_t<std::uint8_t, py::array::c_style>>();
        const auto n = static_cast<py::ssize_t>(gridSize);
        if (persons.ndim() != 2 || persons.shape(0) != n || persons.shape(1) != n)
            notAState("Lauf");
        // The grid with its border ring, as the population holds it.
        const auto stride = static_cast<std::size_t>(n + 2);
        // For n = 16 the stride is 18 and the grid has 324 cells; person (0, 0) goes to 1 * 18 + 1
        // = 19, person (15, 15) to 16 * 18 + 16 = 304. The ring around them stays 0.
        std::vector<std::uint8_t> grid(stride * stride, 0);
        const auto p = persons.unchecked<2>();
        for (py::ssize_t r = 0; r < n; ++r)
            for (py::ssize_t c = 0; c < n; ++c)
                grid[static_cast<std::size_t>(r + 1) * stride + static_cast<std::size_t>(c + 1)] =
                    std::min<std::uint8_t>(p(r, c), 3);
        map->recordPersons(grid);
    }
    return map;
}

} // namespace

// Turns a week counted from 1 into an index counted from 0: of 30 weeks, 3 gives 2 and None gives
// 29. Callers use it as their check that `map` is there before they dereference it.
int Lauf::weekIndex(const py::object& woche) const
{
    if (!map)
        throw InputError(QStringLiteral("Dieser Lauf hat keine Karte: vadaru.run(..., "
                                        "karte=True) zeichnet sie auf."));
    if (map->weekCount() == 0)
        throw InputError(QStringLiteral("Dieser Lauf hat keine Woche simuliert."));
    if (woche.is_none())
        return map->weekCount() - 1;
    const std::int64_t week = readWholeNumber(woche, "woche");
    // Compared as a 64-bit number, so that a huge week is refused before the cast to int could cut
    // it down.
    if (week < 1 || week > map->weekCount())
        throw InputError(QStringLiteral("Die Karte hat die Wochen 1 bis %1, nicht %2.")
                             .arg(map->weekCount())
                             .arg(week));
    return static_cast<int>(week - 1);
}

// Takes its keys from the input table, so a new input appears here by itself. Measures are not in
// that table; addMeasures puts them in.
py::dict inputDict(const TSimulationInputs& inputs)
{
    py::dict dict;
    for (const InputSpec& input : inputSpecs())
        dict[py::str(keywordOf(input))] = inputValue(inputs, input);
    return dict;
}

void addMeasures(py::dict& inputs, const TMeasureList& measures)
{
    if (measures.empty())
        return;
    py::list texts;
    for (const TMeasure& measure : measures)
        texts.append(py::str(utf8(measureText(measure))));
    inputs["massnahmen"] = texts;
}

std::shared_ptr<Lauf> makeLauf(const QStringList& headers, std::vector<TWeekResult> rows,
                               std::int32_t peakWeek, const TRunIdentity& identity,
                               bool fromKennung, std::uint64_t seed,
                               std::shared_ptr<PopulationMap> map)
{
    auto lauf = std::make_shared<Lauf>();
    // Made while `rows` still holds the weeks; they are moved into the Lauf further down.
    lauf->tabelle = runFrame(headers, rows);
    lauf->spitzenwoche = peakWeek;
    // A run started from a Kennung did not start from the seed, so giving the seed would promise a
    // repetition it cannot deliver.
    lauf->seed = fromKennung ? py::none() : py::object(py::int_(seed));
    lauf->kennung = kennungText(identity.start);
    lauf->impfreihenfolge = utf8(impfreihenfolgeName(identity.order));
    lauf->regeln = utf8(regelnName(identity.rules));
    lauf->eingaben = inputDict(identity.inputs);
    addMeasures(lauf->eingaben, identity.inputs.Massnahmen);
    lauf->rows = std::move(rows);
    lauf->identity = identity;
    // Without a map both arrays keep their None. The map itself is moved last, because the two
    // lines before still read it.
    if (map) {
        lauf->karte = blockCountArray(*map);
        lauf->gitter = map->personsWeekIndex() >= 0 ? py::object(personArray(*map)) : py::none();
        lauf->map = std::move(map);
    }
    return lauf;
}

// `rows` and most of `identity` are left out because laufFromState derives them from the table,
// the inputs, the names and the Kennung. The start time and the grid size stand in no other entry
// and are written for themselves.
py::dict stateOf(const Lauf& lauf)
{
    py::dict state;
    state["art"] = "Lauf";
    state["format"] = StateFormat;
    state["tabelle"] = lauf.tabelle;
    state["spitzenwoche"] = lauf.spitzenwoche;
    state["seed"] = lauf.seed;
    state["kennung"] = lauf.kennung;
    state["impfreihenfolge"] = lauf.impfreihenfolge;
    state["regeln"] = lauf.regeln;
    state["eingaben"] = lauf.eingaben;
    state["gestartet"] = utf8(lauf.identity.started.toString(Qt::ISODateWithMs));
    state["karte"] = lauf.karte;
    state["gitter"] = lauf.gitter;
    state["gittergroesse"] = lauf.map ? lauf.map->gridSize() : 0;
    return state;
}

std::shared_ptr<Lauf> laufFromState(const py::dict& state)
{
    checkKind(state, "Lauf");
    auto lauf = std::make_shared<Lauf>();
    lauf->tabelle = item(state, "tabelle", "Lauf");
    lauf->spitzenwoche = item(state, "spitzenwoche", "Lauf").cast<std::int32_t>();
    lauf->seed = item(state, "seed", "Lauf");
    lauf->kennung = item(state, "kennung", "Lauf").cast<std::string>();
    lauf->impfreihenfolge = item(state, "impfreihenfolge", "Lauf").cast<std::string>();
    lauf->regeln = item(state, "regeln", "Lauf").cast<std::string>();
    lauf->eingaben = item(state, "eingaben", "Lauf").cast<py::dict>();
    lauf->karte = item(state, "karte", "Lauf");
    lauf->gitter = item(state, "gitter", "Lauf");
    lauf->rows = rowsOf(lauf->tabelle);

    TRunIdentity& identity = lauf->identity;
    // "massnahmen" is no entry of the input table and is parsed measure by measure; the other
    // keywords are looked up there as option names, "neu_infizierte" as "neu-infizierte".
    for (const auto& [keyword, value] : lauf->eingaben) {
        if (py::str(keyword).cast<std::string>() == "massnahmen") {
            for (const py::handle text : value) {
                auto measure =
                    parseMeasure(QString::fromStdString(py::str(text).cast<std::string>()));
                if (!std::holds_alternative<TMeasure>(measure))
                    notAState("Lauf");
                identity.inputs.Massnahmen.push_back(std::get<TMeasure>(measure));
            }
            continue;
        }
        const InputSpec* input = findInput(
            QString::fromStdString(py::str(keyword).cast<std::string>()).replace(u'_', u'-'));
        if (!input)
            notAState("Lauf");
        // Passes the value through the input's own rules again, so a state with a number outside
        // them is refused. A Python float goes in as double, anything else must convert to a whole
        // number.
        auto checked = checkInput(*input, py::isinstance<py::float_>(value)
                                              ? InputValue{value.cast<double>()}
                                              : InputValue{value.cast<std::int64_t>()});
        if (!std::holds_alternative<InputValue>(checked))
            notAState("Lauf");
        input->set(identity.inputs, std::get<InputValue>(checked));
    }
    const auto order = impfreihenfolgeFromName(QString::fromStdString(lauf->impfreihenfolge));
    const auto rules = regelnFromName(QString::fromStdString(lauf->regeln));
    const TKennungRead start = readKennung(lauf->kennung);
    // The names and the Kennung are read as optionals; they are tested together before the
    // dereferences below.
    if (!order || !rules || !start.state)
        notAState("Lauf");
    identity.order = *order;
    identity.rules = *rules;
    identity.start = *start.state;
    identity.started = QDateTime::fromString(
        QString::fromStdString(item(state, "gestartet", "Lauf").cast<std::string>()),
        Qt::ISODateWithMs);
    if (!lauf->karte.is_none())
        lauf->map = mapOf(lauf->karte, lauf->gitter,
                          item(state, "gittergroesse", "Lauf").cast<std::int64_t>());
    return lauf;
}

// No C++ side has to be rebuilt for a sweep: its frames and dicts are the whole result, so they go
// into the state as they are.
py::dict stateOf(const Reihe& reihe)
{
    py::dict state;
    state["art"] = "Reihe";
    state["format"] = StateFormat;
    state["laeufe"] = reihe.laeufe;
    state["zusammenfassung"] = reihe.zusammenfassung;
    state["wochen"] = reihe.wochen;
    state["seed"] = py::int_(reihe.seed);
    state["regeln"] = reihe.regeln;
    state["eingaben"] = reihe.eingaben;
    state["variiert"] = reihe.variiert;
    return state;
}

std::shared_ptr<Reihe> reiheFromState(const py::dict& state)
{
    checkKind(state, "Reihe");
    auto reihe = std::make_shared<Reihe>();
    reihe->laeufe = item(state, "laeufe", "Reihe");
    reihe->zusammenfassung = item(state, "zusammenfassung", "Reihe");
    reihe->wochen = item(state, "wochen", "Reihe");
    reihe->seed = item(state, "seed", "Reihe").cast<std::uint64_t>();
    reihe->regeln = item(state, "regeln", "Reihe").cast<std::string>();
    reihe->eingaben = item(state, "eingaben", "Reihe").cast<py::dict>();
    reihe->variiert = item(state, "variiert", "Reihe").cast<py::dict>();
    return reihe;
}

} // namespace vadaru::python
