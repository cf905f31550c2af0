// The observed series a fit is scored against: weekly new infections read
// from a file a user brings. It takes the program's own table exports (CSV
// with German or C number conventions, the tab-separated headless table and
// clipboard text, weeks written "7:" or "7") and a plain file with the two
// columns Woche and Neuinfektionen. Every file is outside input: its size is
// bounded before it is read, and text from it appears in messages only with
// control characters replaced. No windows.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vadaru {

// New infections of consecutive weeks, the first of them firstWeek.
struct ObservedSeries {
    std::int32_t firstWeek = 1;
    std::vector<std::int64_t> newInfections;

    std::int32_t lastWeek() const
    {
        return firstWeek + static_cast<std::int32_t>(newInfections.size()) - 1;
    }
    std::int64_t at(std::int32_t week) const
    {
        return newInfections[static_cast<std::size_t>(week - firstWeek)];
    }
};

// The largest data file read; a weekly series is a few kilobytes.
inline constexpr qint64 MaxDataFileBytes = 4 * 1024 * 1024;

// Reads the series from a file's bytes. The header line names the columns
// (Woche and Neuinfektionen, others are passed over); the rows may come in
// any order, a table sorted by a header click included, but every week from
// the first to the last must be there once. The German message names the
// line and the reason: `shownName` is the file as the message shows it.
std::variant<ObservedSeries, QString> parseObservedSeries(const QByteArray& bytes,
                                                          const QString& shownName);

// Reads the file by the one rule for files from outside (OutsideFile.h: at
// most MaxDataFileBytes, regular files and FIFOs only) and parses it.
std::variant<ObservedSeries, QString> readObservedSeries(const QString& fileName);

// A text from a file as a message shows it: made printable and cut after
// 60 characters (plainDisplayText).
QString shownText(const QString& text);

// The weeks a fit compares: those of the series between first and last
// (both optional: the series' own ends), of which the last `heldBack` are
// not fitted but scored afterwards as a check, and only weeks a run of
// `runWeeks` weeks has.
struct FitWeeks {
    std::int32_t first = 0; // first fitted week
    std::int32_t last = 0;  // last fitted week
    std::int32_t heldFirst = 0;
    std::int32_t heldLast = -1; // held-back weeks: heldFirst..heldLast, empty when below
    std::int32_t dataLast = 0;  // the last week of the data that was asked for
    bool hasHeldBack() const { return heldLast >= heldFirst; }
};
std::variant<FitWeeks, QString> chooseFitWeeks(const ObservedSeries& series,
                                               std::optional<std::int32_t> first,
                                               std::optional<std::int32_t> last,
                                               std::int32_t heldBack, std::int32_t runWeeks);

} // namespace vadaru
