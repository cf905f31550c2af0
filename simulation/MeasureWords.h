// Measures written out: as the text the command line reads back exactly
// (the run's identity carries it), and in German words for the run's data.
// Reading a measure is the inputs' job (inputs/MeasureText.h).
#pragma once

#include "simulation/Measures.h"

#include <QString>

namespace vadaru {

// The measure as "beginn=10;dauer=6;rate=*0.5": the keys in a fixed order,
// numbers with "." as decimal point, no blanks, so that it stays one word
// of a command line and reads back as the same measure.
QString measureText(const TMeasure& measure);

// One measure in German words: "ab Woche 10, 6 Wochen: Reproduktionsrate × 0,5".
QString measureDescription(const TMeasure& measure);

} // namespace vadaru
