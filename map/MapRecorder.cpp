#include "MapRecorder.h"

namespace vadaru {

void MapRecorder::BeginTable(const QStringList& headers)
{
    m_map.start(m_population.gridSize());
    TForwardingSink::BeginTable(headers);
}

void MapRecorder::AddRow(const TWeekResult& row)
{
    TForwardingSink::AddRow(row);
    m_map.recordWeek(m_population);
    if (m_notify)
        m_notify();
}

void MapRecorder::EndTable(std::int32_t peakWeek)
{
    // The grid still holds the last week: the run resets it only at its start.
    if (m_map.weekCount() > 0) {
        m_map.recordPersons(m_population.gridView());
        if (m_notify)
            m_notify();
    }
    TForwardingSink::EndTable(peakWeek);
}

} // namespace vadaru
