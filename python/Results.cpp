#include "Results.h"

#include "PythonInputs.h"

namespace vadaru::python {

int Lauf::weekIndex(const py::object &woche) const {
  if (!map)
    throw InputError(
        QStringLiteral("Dieser Lauf hat keine Karte: vadaru.run(..., "
                       "karte=True) zeichnet sie auf."));
  if (map->weekCount() == 0)
    throw InputError(QStringLiteral("Dieser Lauf hat keine Woche simuliert."));
  if (woche.is_none())
    return map->weekCount() - 1;
  const auto week = woche.cast<std::int64_t>();
  if (week < 1 || week > map->weekCount())
    throw InputError(
        QStringLiteral("Die Karte hat die Wochen 1 bis %1, nicht %2.")
            .arg(map->weekCount())
            .arg(week));
  return static_cast<int>(week - 1);
}

} // namespace vadaru::python
