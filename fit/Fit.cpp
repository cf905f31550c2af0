/*
 * Fits chosen inputs of a simulation to an observed weekly series by running the simulation
 * repeatedly and comparing new infections week by week. Text such as "NAME=VON:BIS" becomes a
 * FreeValue, checkFitPlan settles the plan and the weeks to compare, and runFit hands both to a
 * FitSearch. The search works in a unit cube with one coordinate per free value: spread starting
 * points, then a local simplex search, then probes around the best point, with evaluate as the one
 * way to a loss. Each trial goes through valuesOf and fitInputs, so the search, the checks and the
 * report agree on what a point means. The functions at the end turn the finished result into a
 * progress line, an answer text, a repeat command and a CSV table.
 */
#include "fit/Fit.h"

#include "table/GridExport.h"
#include "common/NumberText.h"
#include "simulation/RunIdentity.h"
#include "common/SaveFile.h"
#include "sweep/Sweep.h"
#include "chart/XYGrafikUnit.h"

#include <nlopt.hpp>

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace vadaru {

namespace {

// The smallest simulated mean a deviance divides by: a week without new
// infections in every run would otherwise make any observed case infinitely
// unlikely.
constexpr double SmallestPoissonMean = 0.5;

// Collects a run's new infections of every week; weeks after an early end
// had none.
class SeriesSink : public TSimulationSink {
public:
    // The series is zero-filled to its full length up front, so weeks for which no row arrives
    // count as zero in the mean and the loss.
    explicit SeriesSink(std::int32_t weeks) : m_weeks(static_cast<std::size_t>(weeks), 0) {}
    void ShowStatus(const QString&) override {}
    void BeginTable(const QStringList&) override {}
    void AddRow(const TWeekResult& row) override
    {
        // Weeks count from 1, the vector from 0; the week of a row must lie within the length
        // given to the constructor.
        m_weeks[static_cast<std::size_t>(row.Week - 1)] = row.Census.NewInfections;
        m_rows.push_back(row);
    }
    void WeekDone() override {}
    void EndTable(std::int32_t peakWeek) override { m_peakWeek = peakWeek; }
    void ShowCurves(const TRunCurves&) override {}
    // Handed out as a mutable reference so that evaluate can move the series out once it has added
    // it to the mean.
    std::vector<std::int32_t>& weeks() { return m_weeks; }
    std::vector<TWeekResult>& rows() { return m_rows; }
    std::int32_t peakWeek() const { return m_peakWeek; }

private:
    std::vector<std::int32_t> m_weeks;
    std::vector<TWeekResult> m_rows;
    std::int32_t m_peakWeek = 1;
};

// The i-th point (from 1) of the Halton sequence in d dimensions: spread
// evenly over the unit cube and the same on every machine.
std::vector<double> haltonPoint(std::int64_t index, std::size_t dimensions)
{
    static constexpr std::array<std::int64_t, 12> Primes{2,  3,  5,  7,  11, 13,
                                                         17, 19, 23, 29, 31, 37};
    std::vector<double> point(dimensions);
    for (std::size_t d = 0; d < dimensions; ++d) {
        const std::int64_t base = Primes[d % Primes.size()];
        double fraction = 1.0;
        double value = 0.0;
        // Mirrors the digits of the index in this base behind the point. Index 5 in base 2 has the
        // digits 1, 0, 1 from the lowest up, giving 0.5 + 0 + 0.125 = 0.625. Index 0 would give
        // the corner of the cube, which is why the search counts from 1.
        for (std::int64_t i = index; i > 0; i /= base) {
            fraction /= static_cast<double>(base);
            value += fraction * static_cast<double>(i % base);
        }
        point[d] = value;
    }
    return point;
}

QString valueText(bool whole, double value, const QLocale& locale)
{
    // Whole values are rounded before the cast, which alone would cut 2.9999 down to 2.
    if (whole)
        return locale.toString(static_cast<qlonglong>(std::llround(value)));
    return locale.toString(value, 'g', 6);
}

using Phase = FitTrial::Phase;

// The search over the unit cube, one coordinate per free value.
class FitSearch {
public:
    // Builds the populations once, to be reused by all trials. With sharedResets every run of a
    // trial has a population of its own, used again by the run of the same number in the next
    // trial; otherwise a single one serves all runs in turn.
    FitSearch(const FitPlan& plan, const FitWeeks& weeks, const std::atomic<bool>& stop,
              const std::function<void(const FitProgress&)>& progress)
        : m_plan(plan), m_weeks(weeks), m_stop(stop), m_progress(progress),
          m_start(std::chrono::steady_clock::now())
    {
        const std::size_t populations =
            plan.sharedResets ? static_cast<std::size_t>(plan.runsPerTrial) : 1;
        for (std::size_t i = 0; i < populations; ++i) {
            // The generator must exist before the population that is built on it. Both sit behind
            // unique_ptr, so their addresses stay the same while the vectors grow.
            m_randoms.push_back(std::make_unique<Random>());
            m_populations.push_back(std::make_unique<Population>(*m_randoms.back(), plan.gridSize));
            if (plan.threads > 0)
                m_populations.back()->setThreadCount(plan.threads);
            m_populations.back()->setImpfreihenfolge(plan.order);
            m_populations.back()->setRegeln(plan.rules);
        }
        m_result.weeks = weeks;
    }

    // Carries out the whole search. It moves the result out at the end, so an object can run only
    // once.
    std::variant<FitResult, QString> run()
    {
        const std::size_t d = m_plan.free.size();
        // The space-filling start: the given start (the middle where none
        // is given) and Halton points, a third of the budget at most.
        const std::int64_t globalTrials =
            std::clamp<std::int64_t>(6 * static_cast<std::int64_t>(d) + 2, 1,
                                     std::max<std::int64_t>(m_plan.maxTrials / 3, 1));
        std::vector<double> start(d);
        for (std::size_t i = 0; i < d; ++i) {
            const FreeValue& free = m_plan.free[i];
            // Maps the given start into the unit cube, the inverse of valuesOf: a start of 2
            // within 1 to 6 becomes 0.2. The division needs lower < upper, which withBounds
            // ensures.
            start[i] = free.start ? (*free.start - free.lower) / (free.upper - free.lower) : 0.5;
        }
        m_phase = Phase::Start;
        evaluate(start);
        // With two free values and 30 trials globalTrials is the smaller of 14 and 10, so the
        // start is followed by nine Halton points. With a budget of one or two trials only the
        // start is evaluated here.
        for (std::int64_t i = 1; i < globalTrials && going(); ++i)
            evaluate(haltonPoint(i, d));
        if (m_error)
            return *m_error;

        m_phase = Phase::Local;
        // Skipped when the starting points have used up the budget or the run was stopped;
        // m_bestPoint is set whenever this branch is entered.
        if (going()) {
            nlopt::opt local(nlopt::LN_SBPLX, static_cast<unsigned>(d));
            local.set_lower_bounds(std::vector<double>(d, 0.0));
            local.set_upper_bounds(std::vector<double>(d, 1.0));
            // First steps of a tenth of each value's range. Since all coordinates run from 0 to 1,
            // inputs of very different size get steps of equal weight.
            local.set_initial_step(std::vector<double>(d, 0.1));
            // The search ends when its steps fall to about a thousandth of a value's range.
            local.set_xtol_abs(1e-3);
            // NLopt counts every call, including those evaluate answers from m_seen without a
            // simulation, so its limit is set well above the budget. The real budget is kept by
            // going(). The cap is there because NLopt takes an int.
            local.set_maxeval(static_cast<int>(
                std::min<std::int64_t>(m_plan.maxTrials * 20, std::numeric_limits<int>::max())));
            local.set_min_objective(
                [](unsigned, const double* x, double*, void* data) {
                    // NLopt calls through a plain function pointer, so the lambda captures nothing
                    // and the object travels in the data argument.
                    auto* self = static_cast<FitSearch*>(data);
                    const std::vector<double> point(x, x + self->m_plan.free.size());
                    const double loss = self->evaluate(point);
                    // Checked after the trial, so the last one allowed is still recorded. NLopt
                    // passes the exception on out of optimize, where it is caught as a normal end.
                    if (!self->going())
                        throw nlopt::forced_stop();
                    return loss;
                },
                this);
            // Starts from the best point so far, not from the last. What optimize leaves in x and
            // value is not read: evaluate has already noted the best trial, which also holds when
            // the search ends by an exception.
            std::vector<double> x = m_bestPoint;
            double value = 0.0;
            try {
                local.optimize(x, value);
            } catch (const nlopt::forced_stop&) {
            } catch (const std::runtime_error&) {
                // A roundoff limit ends the local search where it is.
            }
        }
        if (m_error)
            return *m_error;
        // Must come after the local search, since it measures the loss around the final best
        // point, and before finish, which puts its messages among the warnings.
        probeTradeOffs();
        if (m_error)
            return *m_error;
        finish();
        return std::move(m_result);
    }

private:
    bool going() const
    {
        // Decides whether another trial may run. An error or a stop ends everything. The budget
        // and the limit on repeats apply only outside the probes; the latter ends a search that
        // keeps landing on values already tried, which would otherwise add no trials and never
        // reach the budget.
        return !m_error && !m_stopped &&
               (m_probing ||
                (static_cast<std::int64_t>(m_result.trials.size()) < m_plan.maxTrials &&
                 m_repeats < 20 * m_plan.maxTrials));
    }

    // Two values trade off when the loss around the best point rises little
    // along a line between them: the data fix a combination of the two, not
    // each. The curvature of the loss in the two values (central differences
    // of a twentieth of the bounds' width, in trials of their own beyond the
    // budget) gives their correlation as a quadratic model sees it, the
    // measure calibration tools report.
    void probeTradeOffs()
    {
        constexpr double Step = 0.05;
        constexpr double StrongCorrelation = 0.9;
        const std::size_t d = m_plan.free.size();
        // One value has no partner to trade off with, and without any trial there is no centre.
        if (d < 2 || m_bestPoint.empty() || m_stopped)
            return;
        // Copies, because a probe with a lower loss becomes the new best trial and changes
        // m_bestPoint and m_bestLoss. The differences below are only meaningful around one fixed
        // centre with its own loss.
        const std::vector<double> centre = m_bestPoint;
        const double f0 = m_bestLoss;
        // Lifts the budget in going(), which is usually used up by now; without it the probes
        // would get m_bestLoss back instead of a loss of their own.
        m_probing = true;
        m_phase = Phase::Probe;
        // Evaluates the centre moved by da in value a and db in value b. Passing d as b means that
        // no second value moves.
        const auto at = [&](std::size_t a, double da, std::size_t b, double db) {
            std::vector<double> x = centre;
            x[a] += da;
            if (b < d)
                x[b] += db;
            return evaluate(x);
        };
        const QLocale locale;
        for (std::size_t a = 0; a < d && going(); ++a) {
            // Both probes, at plus and minus Step, must lie inside the cube. Outside it valuesOf
            // would pull them back to the bound, and the two steps would no longer be equal.
            if (centre[a] < Step || centre[a] > 1.0 - Step)
                continue; // on a bound: that warning says more
            for (std::size_t b = a + 1; b < d && going(); ++b) {
                if (centre[b] < Step || centre[b] > 1.0 - Step)
                    continue;
                // Second differences, left undivided by the squared step: that factor is the same
                // in haa, hbb and hab and cancels in r. The single-value probes return for every
                // partner b, but after the first time they come from m_seen and cost no
                // simulation.
                const double haa = (at(a, Step, d, 0) - 2 * f0 + at(a, -Step, d, 0));
                const double hbb = (at(b, Step, d, 0) - 2 * f0 + at(b, -Step, d, 0));
                const double hab = (at(a, Step, b, Step) - at(a, Step, b, -Step) -
                                    at(a, -Step, b, Step) + at(a, -Step, b, -Step)) /
                                   4.0;
                // If the probes were cut short, some of the numbers above are only m_bestLoss as a
                // filler. Without positive curvature in both values the loss is no bowl here, and
                // the root below would be of a negative number or the division by zero.
                if (!going() || haa <= 0.0 || hbb <= 0.0)
                    continue;
                // With haa = 4, hbb = 1 and hab = -1.9 this is 1.9 / 2 = 0.95: the loss rises
                // least when both values move the same way, hence the minus sign.
                const double r = -hab / std::sqrt(haa * hbb);
                if (std::abs(r) < StrongCorrelation)
                    continue;
                // Differences over a finite step are not an exact quadratic model, so r can come
                // out beyond 1 in size; the message shows it cut to the range of a correlation.
                const double shown = std::clamp(r, -1.0, 1.0);
                m_tradeOffs << QStringLiteral(
                                   "%1 und %2 gleichen einander aus: um den besten Versuch "
                                   "ändert sich der Fehler kaum, wenn %3 (Korrelation %4). Die "
                                   "Daten legen nur eine Verbindung der beiden fest. Halten Sie "
                                   "einen der beiden fest oder nehmen Sie mehr Wochen hinzu.")
                                   .arg(m_plan.free[a].name(), m_plan.free[b].name(),
                                        shown > 0 ? QStringLiteral("beide zusammen steigen "
                                                                   "oder fallen")
                                                  : QStringLiteral("der eine steigt und der "
                                                                   "andere fällt"),
                                        locale.toString(shown, 'f', 2));
            }
        }
        m_probing = false;
    }

    // The values a point stands for, as the runs take them.
    std::vector<double> valuesOf(std::span<const double> point) const
    {
        std::vector<double> values(point.size());
        for (std::size_t i = 0; i < point.size(); ++i) {
            const FreeValue& free = m_plan.free[i];
            // A coordinate outside the cube counts as the bound, so a run gets no value beyond the
            // bounds given.
            const double x = std::clamp(point[i], 0.0, 1.0);
            double v = free.lower + x * (free.upper - free.lower);
            if (free.isWhole(m_plan.fixed.Massnahmen))
                v = std::round(v);
            // Clamped once more because the rounding and the floating-point sum above can end
            // slightly past a bound. With bounds 1 to 6, the middle 0.5 gives 3.5 and, for a whole
            // input, 4.
            values[i] = std::clamp(v, free.lower, free.upper);
        }
        return values;
    }

    // Returns the loss at a point, running the simulation only for values not seen before, and
    // records the trial, the best so far and the progress. When the search may not go on it
    // returns m_bestLoss as a filler, so callers must ask going() before they rely on the number.
    double evaluate(std::span<const double> point)
    {
        if (!going())
            return m_bestLoss;
        // Looked at only between trials: a trial that has begun is finished with all its runs, so
        // the time limit can be overrun by about one trial.
        if (m_stop.load() || timeUp()) {
            m_stopped = true;
            // A stop by the caller takes precedence; the time limit is named as the cause only
            // when the flag is not set.
            m_result.timedOut = !m_stop.load();
            return m_bestLoss;
        }
        const std::vector<double> values = valuesOf(point);
        // Whole inputs round many points onto one; the search's points are
        // not new trials then.
        if (const auto seen = m_seen.find(values); seen != m_seen.end()) {
            // The lookup goes by the rounded values, not the point: for a whole input within 1 to
            // 6, the coordinates 0.5 and 0.6 both mean 4. Repeats do not count against the budget,
            // only against the limit in going().
            ++m_repeats;
            return seen->second;
        }
        const TSimulationInputs inputs = fitInputs(m_plan, values);
        const auto k = static_cast<std::size_t>(m_plan.runsPerTrial);
        std::vector<std::vector<std::int32_t>> runs;
        std::vector<std::vector<TWeekResult>> tables;
        std::vector<std::int32_t> peaks;
        std::vector<double> mean(static_cast<std::size_t>(inputs.Wochen), 0.0);
        for (std::size_t j = 0; j < k; ++j) {
            const std::size_t p = m_plan.sharedResets ? j : 0;
            // Run j starts from the same seed in every trial, so two trials differ by their values
            // and not by the luck of the draw. This is also what lets m_seen stand in for a new
            // simulation, and what finish relies on to name the start of the best run.
            m_randoms[p]->setSeed(m_plan.seed + j);
            SeriesSink sink(inputs.Wochen);
            std::optional<QString> error;
            try {
                error = RunSimulation(inputs, sink, *m_populations[p]);
            } catch (const std::bad_alloc&) {
                error = outOfMemoryMessage();
            }
            if (error) {
                // One failed run ends the whole fit: going() is false from here on, and run()
                // returns the message instead of a result.
                m_error = *error;
                return m_bestLoss;
            }
            // The mean is taken before the series is moved out of the sink in the next step; the
            // other way round it would read an emptied vector.
            for (std::size_t w = 0; w < mean.size(); ++w)
                mean[w] += sink.weeks()[w] / static_cast<double>(k);
            runs.push_back(std::move(sink.weeks()));
            tables.push_back(std::move(sink.rows()));
            peaks.push_back(sink.peakWeek());
        }
        FitTrial trial;
        trial.values = values;
        trial.phase = m_phase;
        // The loss compares the data with the mean of the runs; it is not the mean of the single
        // runs' losses.
        trial.loss = fitLoss(m_plan.loss, m_plan.series, m_weeks.first, m_weeks.last, mean);
        // Reported only. The choice of the best trial looks at loss alone, so the held-back weeks
        // remain a test of the fit; NaN stands for no such weeks.
        trial.heldBackLoss =
            m_weeks.hasHeldBack()
                ? fitLoss(m_plan.loss, m_plan.series, m_weeks.heldFirst, m_weeks.heldLast, mean)
                : std::numeric_limits<double>::quiet_NaN();
        // The first of equal losses stays the best, so the answer does not
        // depend on anything but the order of the trials.
        if (m_result.trials.empty() || trial.loss < m_bestLoss) {
            // The first trial is taken whatever its loss, so that a best point exists as soon as
            // there is a trial.
            m_bestLoss = trial.loss;
            m_bestPoint.assign(point.begin(), point.end());
            // The index the trial will have: it is appended further down, so the current size is
            // right only before that.
            m_result.best = m_result.trials.size();
            m_result.bestRuns = runs;
            // Full tables are kept for the best trial only; those of other trials are dropped, so
            // memory for them does not grow with the number of trials.
            m_bestTables = std::move(tables);
            m_bestPeaks = std::move(peaks);
        }
        m_seen[values] = trial.loss;
        m_result.trials.push_back(std::move(trial));
        if (m_progress)
            m_progress({static_cast<std::int64_t>(m_result.trials.size()), m_plan.maxTrials,
                        m_bestLoss, elapsed(), m_probing});
        // Read from the list, since the local trial has been moved into it.
        return m_result.trials.back().loss;
    }

    std::chrono::seconds elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                m_start);
    }
    bool timeUp() const
    {
        // Without maxSeconds there is no time limit.
        return m_plan.maxSeconds && std::chrono::steady_clock::now() - m_start >=
                                        std::chrono::seconds(*m_plan.maxSeconds);
    }

    // Fills in what the report needs about the best trial and chooses one of its runs to show and
    // repeat.
    void finish()
    {
        m_result.stopped = m_stopped;
        // Happens when the stop came before the first trial. The result then has no best trial,
        // and nothing below may index the list.
        if (m_result.trials.empty())
            return;
        const FitTrial& best = m_result.trials[m_result.best];
        m_result.bestInputs = fitInputs(m_plan, best.values);
        double closest = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < m_result.bestRuns.size(); ++j) {
            const std::vector<std::int32_t>& run = m_result.bestRuns[j];
            const std::vector<double> weeks(run.begin(), run.end());
            // The mean of several runs is not a run anyone can repeat, so the run whose own series
            // lies closest to the data represents the trial. Of equal runs the first is taken.
            const double loss =
                fitLoss(m_plan.loss, m_plan.series, m_weeks.first, m_weeks.last, weeks);
            if (loss < closest) {
                closest = loss;
                m_result.bestRun = j;
            }
        }
        // Rebuilds the starting state from the seed evaluate gave this run, seed + bestRun. A
        // change to the seeding there must be made here too, or the identity and the repeat
        // command would name another run.
        m_result.bestRunStart = Random(m_plan.seed + m_result.bestRun).state();
        m_result.bestTable = m_bestTables[m_result.bestRun];
        m_result.bestPeakWeek = m_bestPeaks[m_result.bestRun];
        warn();
    }

    void warn()
    {
        const FitTrial& best = m_result.trials[m_result.best];
        const QLocale locale;
        for (std::size_t i = 0; i < m_plan.free.size(); ++i) {
            const FreeValue& free = m_plan.free[i];
            const bool whole = free.isWhole(m_plan.fixed.Massnahmen);
            // A whole value warns only on the bound itself, as its neighbour is a full step away.
            // Others warn within a hundredth of the range: for 1 to 6 that is 0.05, so 1.04 counts
            // as on the bound.
            const double tolerance = whole ? 0.5 : 0.01 * (free.upper - free.lower);
            const QString name = free.name();
            if (best.values[i] - free.lower <= tolerance)
                m_result.warnings << QStringLiteral(
                                         "%1 endet an der Untergrenze %2: der beste Wert liegt "
                                         "vielleicht darunter. Senken Sie die Untergrenze "
                                         "(--frei %1=VON:BIS) und passen Sie erneut an.")
                                         .arg(name, valueText(whole, free.lower, locale));
            else if (free.upper - best.values[i] <= tolerance)
                m_result.warnings << QStringLiteral(
                                         "%1 endet an der Obergrenze %2: der beste Wert liegt "
                                         "vielleicht darüber. Heben Sie die Obergrenze "
                                         "(--frei %1=VON:BIS) und passen Sie erneut an.")
                                         .arg(name, valueText(whole, free.upper, locale));
        }

        for (const QString& warning : m_tradeOffs)
            m_result.warnings << warning;

        // The standard rule's extra attempt needs a fraction above 0.5; the
        // epidemiological rules have no such steps. A measure's rate steps
        // the same way.
        const auto freesRate = [](const FreeValue& free) {
            // A free value without an input belongs to a measure and is told by its field.
            return free.input
                       ? QLatin1String(free.input->name) == QLatin1String("reproduktionsrate")
                       : free.field == MeasureField::Rate;
        };
        if (m_plan.rules == Regeln::Standard &&
            std::any_of(m_plan.free.begin(), m_plan.free.end(), freesRate))
            m_result.warnings << QStringLiteral(
                "Unter der Standardregel wirkt der Nachkommaanteil der Reproduktionsrate "
                "erst über 0,5 (2,0, 2,25 und 2,5 verlaufen gleich): der Fehler ist dort in "
                "Stufen flach, und ein Wert in diesen Stufen ist nur eine von vielen "
                "gleich guten Antworten. Mit --regeln epidemiologisch gibt es diese Stufen "
                "nicht.");
        // The last week that entered either loss: the end of the held-back weeks if there are any,
        // else the end of the fitted ones.
        const std::int32_t compared = m_weeks.hasHeldBack() ? m_weeks.heldLast : m_weeks.last;
        if (m_weeks.dataLast > compared)
            m_result.warnings << QStringLiteral(
                                     "Die Daten reichen bis Woche %1, der Lauf nur bis Woche %2: "
                                     "die Wochen danach wurden nicht verglichen. Geben Sie "
                                     "--wochen %1 an, um alle zu vergleichen.")
                                     .arg(m_weeks.dataLast)
                                     .arg(compared);
    }

    // The plan, the weeks, the stop flag and the callback are held by reference and must outlive
    // the search; runFit keeps them alive for the length of run().
    const FitPlan& m_plan;
    const FitWeeks& m_weeks;
    const std::atomic<bool>& m_stop;
    const std::function<void(const FitProgress&)>& m_progress;
    std::chrono::steady_clock::time_point m_start;
    // Declared before the populations built on them, so they are destroyed after them.
    std::vector<std::unique_ptr<Random>> m_randoms;
    std::vector<std::unique_ptr<Population>> m_populations;
    // Loss by the values as simulated. The lookup needs exact equality, which holds because equal
    // points go through the same arithmetic in valuesOf.
    std::map<std::vector<double>, double> m_seen;
    std::int64_t m_repeats = 0;
    Phase m_phase = Phase::Start;
    bool m_probing = false;
    QStringList m_tradeOffs;
    bool m_stopped = false;
    std::optional<QString> m_error;
    // Infinite until the first trial, which is also what evaluate returns if it is stopped before
    // then.
    double m_bestLoss = std::numeric_limits<double>::infinity();
    std::vector<double> m_bestPoint;
    std::vector<std::vector<TWeekResult>> m_bestTables;
    std::vector<std::int32_t> m_bestPeaks;
    FitResult m_result;
};

} // namespace

QString phaseName(FitTrial::Phase phase)
{
    switch (phase) {
    case FitTrial::Phase::Start:
        return QStringLiteral("Start");
    case FitTrial::Phase::Local:
        return QStringLiteral("lokal");
    case FitTrial::Phase::Probe:
        return QStringLiteral("Prüfung");
    }
    return {};
}

QString fitLossName(FitLoss loss)
{
    return loss == FitLoss::Poisson ? QStringLiteral("poisson") : QStringLiteral("log-quadrat");
}

// Compares with the names fitLossName gives, so the two cannot drift apart; the match is exact,
// and any other text gives nothing.
std::optional<FitLoss> fitLossByName(const QString& name)
{
    for (const FitLoss loss : {FitLoss::LogSquared, FitLoss::Poisson})
        if (name == fitLossName(loss))
            return loss;
    return std::nullopt;
}

// Mean loss per week over first to last, both included and counted from 1. Dividing by the number
// of weeks makes the fitted and the held-back stretch comparable although their lengths differ.
// Needs first <= last and a simulated value for each week up to last.
double fitLoss(FitLoss loss, const ObservedSeries& series, std::int32_t first, std::int32_t last,
               std::span<const double> simulated)
{
    double sum = 0.0;
    for (std::int32_t w = first; w <= last; ++w) {
        const auto y = static_cast<double>(series.at(w));
        const double mu = simulated[static_cast<std::size_t>(w - 1)];
        if (loss == FitLoss::LogSquared) {
            // The added 1 keeps weeks with zero cases finite. Observed 9 against simulated 4 gives
            // ln(10 / 5) = 0.693, squared 0.48: ratios count, not absolute gaps.
            const double d = std::log1p(y) - std::log1p(mu);
            sum += d * d;
        } else {
            const double m = std::max(mu, SmallestPoissonMean);
            // The Poisson deviance. Observed 10 against a mean of 8 gives 2 * (10 * ln 1.25 - 2),
            // about 0.46. For zero cases the logarithm term is left out, as its limit is 0, and 2
            // * m remains. Observed 3 against a mean of 0 uses 0.5 and gives about 5.75 instead of
            // infinity.
            sum += 2.0 * ((y > 0.0 ? y * std::log(y / m) : 0.0) - (y - m));
        }
    }
    return sum / static_cast<double>(last - first + 1);
}

QString FreeValue::name() const
{
    return input ? QString::fromLatin1(input->name) : measureValueName(measure, field);
}

bool FreeValue::isWhole(std::span<const TMeasure> measures) const
{
    if (input)
        return input->kind == InputKind::Whole;
    // A measure the schedule does not have gives false instead of an access past the end; a
    // negative index becomes a huge one in the cast and fails the same test.
    return static_cast<std::size_t>(measure) < measures.size() &&
           measureFieldIsWhole(measures[static_cast<std::size_t>(measure)], field);
}

namespace {

// The bounds and the start read, in order, put into `free` when they are
// in order.
std::variant<FreeValue, QString> withBounds(FreeValue free, const std::vector<double>& numbers,
                                            const QStringList& parts)
{
    // Expects two or three numbers; both callers have checked the count of parts, and numbers and
    // parts match one to one.
    free.lower = numbers[0];
    free.upper = numbers[1];
    // Written as a negation so that NaN is refused along with equal and reversed bounds. Equal
    // bounds would make run() divide by zero when it scales the start.
    if (!(free.lower < free.upper))
        return QStringLiteral("--frei %1: Die Untergrenze %2 muss unter der Obergrenze %3 "
                              "liegen.")
            .arg(free.name(), parts[0].trimmed(), parts[1].trimmed());
    if (numbers.size() == 3) {
        // A start exactly on a bound is accepted.
        if (numbers[2] < free.lower || numbers[2] > free.upper)
            return QStringLiteral("--frei %1: Der Startwert %2 liegt nicht zwischen %3 und %4.")
                .arg(free.name(), parts[2].trimmed(), parts[0].trimmed(), parts[1].trimmed());
        free.start = numbers[2];
    }
    return free;
}

// A measure's value: numbers as the command line writes them; whether the
// measure has that value and what it takes is known only with the schedule
// (checkFitPlan).
std::variant<FreeValue, QString> parseFreeMeasureValue(const MeasureValueName& name,
                                                       const QString& text,
                                                       const QStringList& parts,
                                                       const QString& form)
{
    FreeValue free;
    free.measure = name.measure;
    free.field = name.field;
    if (parts.size() < 2 || parts.size() > 3)
        return QStringLiteral("--frei: \u201E%1\u201C hat nicht die Form %2.")
            .arg(shownText(text), form);
    std::vector<double> numbers;
    for (const QString& part : parts) {
        const auto number = parseRealNumber(part);
        if (!number)
            return QStringLiteral("--frei %1: \u201E%2\u201C ist keine Zahl.")
                .arg(free.name(), shownText(part.trimmed()));
        numbers.push_back(*number);
    }
    return withBounds(free, numbers, parts);
}

} // namespace

// Reads one free value: "reproduktionsrate=1:6:2" gives the bounds 1 and 6 and the start 2. The
// name is looked up before the form is judged, so an unknown name is reported as such even when
// the numbers are missing too.
std::variant<FreeValue, QString> parseFreeValue(const QString& text)
{
    const qsizetype equals = text.indexOf(u'=');
    const QString name = equals < 0 ? text : text.left(equals);
    const QStringList parts = equals < 0 ? QStringList() : text.mid(equals + 1).split(u':');
    const QString form = QStringLiteral("--frei NAME=VON:BIS oder NAME=VON:BIS:START");
    if (const auto measureValue = measureValueByName(name))
        return parseFreeMeasureValue(*measureValue, text, parts, form);
    const InputSpec* input = findInput(name.trimmed());
    if (!input) {
        QStringList names;
        for (const InputSpec& declared : inputSpecs())
            if (QLatin1String(declared.name) != QLatin1String("wochen"))
                names << QLatin1String(declared.name);
        QStringList fields;
        // Runs through the fields by number up to Schwelle; a field added to the enum after it
        // would be absent from this message.
        for (int f = 0; f <= static_cast<int>(MeasureField::Schwelle); ++f)
            fields << measureFieldName(static_cast<MeasureField>(f));
        names << QStringLiteral("massnahmeN.%1").arg(fields.join(u'|'));
        return QStringLiteral("--frei: Unbekannte Eingabe \u201E%1\u201C (frei sein können: %2).")
            .arg(shownText(name), names.join(QStringLiteral(", ")));
    }
    // The length of the run decides which weeks exist to compare, so trials with different lengths
    // would not have comparable losses.
    if (QLatin1String(input->name) == QLatin1String("wochen"))
        return QStringLiteral("--frei: Die Dauer kann nicht angepasst werden; sie legt fest, "
                              "welche Wochen verglichen werden (--wochen).");
    if (parts.size() < 2 || parts.size() > 3)
        return QStringLiteral("--frei: \u201E%1\u201C hat nicht die Form %2.")
            .arg(shownText(text), form);
    std::vector<double> numbers;
    for (const QString& part : parts) {
        // Each bound and the start go through the input's own reader, so a number that reader
        // refuses is refused here with its message.
        auto read = readInput(*input, part);
        if (const QString* message = std::get_if<QString>(&read))
            return QStringLiteral("--frei: %1").arg(*message);
        const InputValue value = std::get<InputValue>(read);
        numbers.push_back(std::holds_alternative<double>(value)
                              ? std::get<double>(value)
                              : static_cast<double>(std::get<std::int64_t>(value)));
    }
    FreeValue free;
    free.input = input;
    return withBounds(free, numbers, parts);
}

// Puts one value per free value, in the order of plan.free, into a copy of the fixed inputs; all
// else stays as the plan has it. checkFitPlan, evaluate and finish all use it, so what is checked
// is what runs.
TSimulationInputs fitInputs(const FitPlan& plan, std::span<const double> values)
{
    TSimulationInputs inputs = plan.fixed;
    for (std::size_t i = 0; i < plan.free.size(); ++i) {
        const FreeValue& free = plan.free[i];
        if (!free.input) {
            const bool whole = free.isWhole(plan.fixed.Massnahmen);
            // Indexes the schedule without a test: checkFreeMeasureValues must have confirmed
            // beforehand that the measure exists.
            setMeasureField(inputs.Massnahmen[static_cast<std::size_t>(free.measure)], free.field,
                            whole ? std::round(values[i]) : values[i]);
        } else if (free.input->kind == InputKind::Whole) {
            free.input->set(inputs, InputValue{std::llround(values[i])});
        } else {
            free.input->set(inputs, InputValue{values[i]});
        }
    }
    return inputs;
}

namespace {

// Each measure's value set free names a measure of the schedule and a value
// it has, with whole bounds where it takes whole numbers, and both bounds
// make a sound measure.
std::optional<QString> checkFreeMeasureValues(const FitPlan& plan)
{
    const TMeasureList& measures = plan.fixed.Massnahmen;
    for (const FreeValue& free : plan.free) {
        if (free.input)
            continue;
        const auto found = measureWithField(QStringLiteral("--frei ") + free.name(), measures,
                                            free.measure, free.field);
        if (const QString* message = std::get_if<QString>(&found))
            return *message;
        const TMeasure& measure = *std::get<const TMeasure*>(found);
        const bool whole = free.isWhole(measures);
        const QLocale locale;
        for (const double bound : {free.lower, free.upper}) {
            if (whole && bound != std::round(bound))
                return QStringLiteral("--frei %1: nur ganze Zahlen.").arg(free.name());
            // Each bound is tried on a copy with the measure's other fields as scheduled, so the
            // plan stays unchanged. Combinations of several free values are left to the corners in
            // checkFitPlan.
            TMeasure bounded = measure;
            setMeasureField(bounded, free.field, bound);
            if (auto error = checkMeasure(bounded))
                return QStringLiteral("--frei %1 mit %2: %3")
                    .arg(free.name(), valueText(whole, bound, locale), *error);
        }
    }
    return std::nullopt;
}

} // namespace

std::variant<FitWeeks, QString> checkFitPlan(const FitPlan& plan)
{
    if (plan.free.empty())
        return QStringLiteral("Eine Anpassung braucht mindestens einen freien Wert: --frei "
                              "NAME=VON:BIS (etwa --frei reproduktionsrate=1:6).");
    // Compared by name, which covers inputs and measure values alike. Given twice, the later value
    // would overwrite the earlier in fitInputs and one coordinate of the search would have no
    // effect.
    for (std::size_t i = 0; i < plan.free.size(); ++i)
        for (std::size_t j = i + 1; j < plan.free.size(); ++j)
            if (plan.free[i].name() == plan.free[j].name())
                return QStringLiteral("--frei %1 ist zweimal angegeben.").arg(plan.free[i].name());
    // Must precede the corners below, since fitInputs indexes the schedule by the measure numbers
    // confirmed here.
    if (auto error = checkFreeMeasureValues(plan))
        return *error;
    // The run refuses inputs by bounds that grow one way along each input,
    // so the corners of the box of free values are the ones to check.
    {
        Random random;
        const Population population(random, plan.gridSize);
        // One corner per combination of lower and upper bounds, two to the power of the free
        // values, capped at 4096 so that the check stays short.
        const std::size_t corners = std::size_t{1} << std::min<std::size_t>(plan.free.size(), 12);
        for (std::size_t corner = 0; corner < corners; ++corner) {
            std::vector<double> values;
            // Bit k of the corner's number picks the bound of value k: with two values, corner 1
            // is the upper bound of the first and the lower of the second.
            for (std::size_t k = 0; k < plan.free.size(); ++k)
                values.push_back((corner >> k) & 1 ? plan.free[k].upper : plan.free[k].lower);
            if (auto error = checkInputs(fitInputs(plan, values), population))
                return QStringLiteral("Die Grenzen der freien Werte enthalten Eingaben, die "
                                      "nicht simuliert werden können: %1")
                    .arg(*error);
        }
    }
    auto weeks = chooseFitWeeks(plan.series, plan.firstWeek, plan.lastWeek, plan.heldBack,
                                plan.fixed.Wochen);
    if (const QString* message = std::get_if<QString>(&weeks))
        return *message;
    // Asked before the first simulation, so that a long fit does not end with a result it cannot
    // write.
    for (const auto* name : {&plan.trialsFile, &plan.csvFile}) {
        if (*name) {
            if (auto error = checkOutputTarget(**name))
                return *error;
        }
    }
    if (plan.pngFile) {
        // Checked under the name pngFileName makes of it, and compared under the same name below.
        if (auto error = checkOutputTarget(pngFileName(*plan.pngFile)))
            return *error;
    }
    // Names that differ as text may still be one file: the later save would
    // replace the earlier.
    std::vector<NamedOutput> outputs;
    if (plan.trialsFile)
        outputs.push_back({QStringLiteral("--versuchstabelle"), *plan.trialsFile});
    if (plan.csvFile)
        outputs.push_back({QStringLiteral("--csv"), *plan.csvFile});
    if (plan.pngFile)
        outputs.push_back({QStringLiteral("--png"), pngFileName(*plan.pngFile)});
    if (auto error = sameFileMessage(outputs))
        return *error;
    if (auto error = overReadFileMessage(outputs, plan.readFiles))
        return *error;
    return weeks;
}

std::variant<FitResult, QString> runFit(const FitPlan& plan, const std::atomic<bool>& stop,
                                        const std::function<void(const FitProgress&)>& progress)
{
    // Has to live as long as the search, which refers to the weeks inside it.
    auto weeks = checkFitPlan(plan);
    if (const QString* message = std::get_if<QString>(&weeks))
        return *message;
    // Catches what the handler in evaluate does not: building the populations, and the growth of
    // the lists of trials and tables.
    try {
        FitSearch search(plan, std::get<FitWeeks>(weeks), stop, progress);
        return search.run();
    } catch (const std::bad_alloc&) {
        return outOfMemoryMessage();
    }
}

QString fitProgressLine(const FitProgress& progress)
{
    // The probes come after the budget: "Versuch 38 von 30" would read as a
    // count gone wrong.
    QString line =
        progress.probing
            ? QStringLiteral("Versuch %1, Prüfung, ob Werte einander ausgleichen")
                  .arg(progress.trial)
            : QStringLiteral("Versuch %1 von %2").arg(progress.trial).arg(progress.maxTrials);
    // Before the first trial the best loss is still infinite and would say nothing.
    if (progress.trial > 0)
        line += QStringLiteral(" · bisher bester Fehler %1")
                    .arg(QLocale().toString(progress.bestLoss, 'g', 4));
    if (!progress.probing && progress.trial > 0 && progress.trial < progress.maxTrials) {
        // Scales the time so far to the trials left: 60 seconds for 10 of 30 trials give 60 * 20 /
        // 10 = 120, shown as 2:00. Multiplying first keeps the whole-number division from losing
        // most of the precision; the test above rules out a division by zero.
        const std::int64_t left =
            progress.elapsed.count() * (progress.maxTrials - progress.trial) / progress.trial;
        line += QStringLiteral(" · noch etwa %1:%2 min")
                    .arg(left / 60)
                    .arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    return line;
}

QString fitRepeatCommand(const FitPlan& plan, const FitResult& result)
{
    // Repeats the single run closest to the data, from its own starting state, so its series can
    // differ from the mean the reported loss belongs to.
    return repeatCommand(
        TRunIdentity{result.bestInputs, plan.order, plan.rules, result.bestRunStart, {}});
}

// One line per item, label and value parted by a tab. Needs a result with at least one trial; a
// fit stopped before its first has no best trial to describe.
QString fitAnswerText(const FitPlan& plan, const FitResult& result)
{
    const QLocale locale;
    QString text;
    const FitTrial& best = result.trials[result.best];
    for (std::size_t i = 0; i < plan.free.size(); ++i)
        text += QStringLiteral("%1\t%2\n")
                    .arg(plan.free[i].name(), valueText(plan.free[i].isWhole(plan.fixed.Massnahmen),
                                                        best.values[i], locale));
    text += QStringLiteral("Fehler (%1, Wochen %2 bis %3)\t%4\n")
                .arg(fitLossName(plan.loss))
                .arg(result.weeks.first)
                .arg(result.weeks.last)
                .arg(locale.toString(best.loss, 'g', 6));
    if (result.weeks.hasHeldBack())
        text += QStringLiteral("Fehler zurückgehalten (Wochen %1 bis %2)\t%3\n")
                    .arg(result.weeks.heldFirst)
                    .arg(result.weeks.heldLast)
                    .arg(locale.toString(best.heldBackLoss, 'g', 6));
    // Trials are stored from 0 and shown from 1, as in the first column of fitTrialsCsv. The count
    // includes the probes and can therefore exceed the budget.
    text += QStringLiteral("Versuche\t%1 (bester: %2)\n")
                .arg(result.trials.size())
                .arg(result.best + 1);
    text += QStringLiteral("Kennung des besten Laufs\t%1\n")
                .arg(QString::fromLatin1(kennungText(result.bestRunStart)));
    text += QStringLiteral("Wiederholen\t%1\n").arg(fitRepeatCommand(plan, result));
    for (const QString& warning : result.warnings)
        text += QStringLiteral("Warnung\t%1\n").arg(warning);
    return text;
}

QString fitTrialsCsv(const FitPlan& plan, const FitResult& result)
{
    const QLocale locale;
    // A cell holds a number, its decimal places and a text; headings and phase names fill the
    // text, the other cells leave it empty.
    SweepTableRow header{{0, 0, QStringLiteral("Versuch")}, {0, 0, QStringLiteral("Phase")}};
    for (const FreeValue& free : plan.free)
        header.push_back({0, 0, free.name()});
    header.push_back({0, 0, QStringLiteral("Fehler")});
    // The same condition adds the cell in each row below; the two must stay alike or the columns
    // would shift.
    if (result.weeks.hasHeldBack())
        header.push_back({0, 0, QStringLiteral("Fehler zurückgehalten")});
    QString text = csvLine(header, locale);
    for (std::size_t t = 0; t < result.trials.size(); ++t) {
        const FitTrial& trial = result.trials[t];
        SweepTableRow row{{static_cast<double>(t + 1), 0, {}}, {0, 0, phaseName(trial.phase)}};
        // Values follow in the order of the headings, whole ones without decimals and others with
        // four places.
        for (std::size_t i = 0; i < plan.free.size(); ++i)
            row.push_back(
                {trial.values[i], plan.free[i].isWhole(plan.fixed.Massnahmen) ? 0 : 4, {}});
        row.push_back({trial.loss, 6, {}});
        if (result.weeks.hasHeldBack())
            row.push_back({trial.heldBackLoss, 6, {}});
        text += csvLine(row, locale);
    }
    return text;
}

} // namespace vadaru
