// Takes the map of a run as it goes: a results sink that passes every report
// on to the sink it wraps and, after each week, counts the population's grid
// into a PopulationMap; when the run ends it keeps a copy of the last week's
// persons. Headless mode, the map window and the tests all record through
// it. Nothing is counted unless a recorder is put into the run.
//
// While a recorder exists, the population keeps its census per block, from
// which the weeks are taken; the last week's persons come from its grid and
// bitmap, read once. The map belongs to whoever made the recorder. When the
// map's memory cannot be had, the recorder stops the run and keeps the
// German message naming the map.
#pragma once

#include "map/PopulationMap.h"
#include "simulation/SimulationRun.h"

#include <QString>

#include <functional>
#include <optional>

namespace vadaru {

class MapRecorder : public TForwardingSink {
public:
    // Every week, or the last week only: then the weeks before cost nothing
    // and the last is counted from the grid once the run is over.
    enum class Weeks { Every, LastOnly };

    MapRecorder(TSimulationSink& inner, Population& population, PopulationMap& map,
                Weeks weeks = Weeks::Every)
        : TForwardingSink(inner), m_population(population), m_map(map), m_weeks(weeks)
    {
        if (m_weeks == Weeks::Every)
            m_population.setBlockCensus(true);
    }
    ~MapRecorder() override
    {
        if (m_weeks == Weeks::Every)
            m_population.setBlockCensus(false);
    }
    MapRecorder(const MapRecorder&) = delete;
    MapRecorder& operator=(const MapRecorder&) = delete;

    // Called after each week is counted, and once more when the persons of
    // the last week are kept; the window repaints there. With Weeks::LastOnly
    // only once, at the end.
    void setWeekRecorded(std::function<void()> notify) { m_notify = std::move(notify); }

    void BeginTable(const QStringList& headers) override;
    void AddRow(const TWeekResult& row) override;
    void EndTable(std::int32_t peakWeek) override;
    bool StopRequested() const override { return m_error || TForwardingSink::StopRequested(); }

    // Why the map of this run is incomplete, or nothing.
    const std::optional<QString>& error() const { return m_error; }

private:
    template <typename Record>
    void record(Record&& record);

    Population& m_population;
    PopulationMap& m_map;
    Weeks m_weeks;
    int m_weeksSeen = 0;
    std::function<void()> m_notify;
    std::optional<QString> m_error;
};

} // namespace vadaru
