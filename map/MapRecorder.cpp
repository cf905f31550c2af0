/*
 * Fills a PopulationMap while a run reports its weeks, forwarding each report to the wrapped sink.
 * BeginTable resets the error and the map, AddRow counts a week, and EndTable adds the last
 * persons. The counting goes through record, which turns a failed allocation into m_error; from
 * then on it does nothing and StopRequested returns true.
 */
#include "map/MapRecorder.h"

#include "common/NumberText.h"

#include <new>

namespace vadaru {

template <typename Record>
void MapRecorder::record(Record&& record)
{
    if (m_error)
        return;
    try {
        record();
    } catch (const std::bad_alloc&) {
        const double weekMB = static_cast<double>(m_map.blocksPerSide()) * m_map.blocksPerSide() *
                              MapStateCount / 1e6;
        // Four persons share a byte: a grid 10000 wide needs 25 MB.
        const double personsMB = static_cast<double>(m_map.gridSize()) * m_map.gridSize() / 4e6;
        m_error = QStringLiteral("Nicht genug Arbeitsspeicher für die Karte (etwa %1 MB je Woche "
                                 "und %2 MB für die letzte Woche).")
                      .arg(formatNumber(u"%.1n", weekMB), formatNumber(u"%.1n", personsMB));
        return;
    }
    // Outside the try block, so that memory running out in the callback is not reported as the
    // map's.
    if (m_notify)
        m_notify();
}

void MapRecorder::BeginTable(const QStringList& headers)
{
    m_error.reset();
    m_weeksSeen = 0;
    m_map.start(m_population.gridSize());
    TForwardingSink::BeginTable(headers);
}

void MapRecorder::AddRow(const TWeekResult& row)
{
    TForwardingSink::AddRow(row);
    ++m_weeksSeen;
    if (m_weeks == Weeks::Every)
        record([this] { m_map.recordWeek(m_population); });
}

void MapRecorder::EndTable(std::int32_t peakWeek)
{
    // The grid still holds the last week: the run resets it only at its start.
    if (m_weeks == Weeks::LastOnly && m_weeksSeen > 0)
        record([this] { m_map.recordLastWeek(m_population.gridView(), m_weeksSeen); });
    else if (m_map.weekCount() > 0)
        record([this] { m_map.recordPersons(m_population.gridView()); });
    TForwardingSink::EndTable(peakWeek);
}

} // namespace vadaru
