/*
 * Exercises the measure texts from parsing to effect: a text of key=value pairs becomes a TMeasure
 * or a German message, is written back in one canonical form, described in words, read from
 * semicolon-separated files and finally run week by week. Parsers return a variant, so a test has
 * to establish which alternative it holds before reading it. A MeasureSchedule keeps state between
 * calls: nextWeek gives the arguments for a week, weekDone then reports how that week went, and a
 * trigger met by the report acts from the following week on. Weeks count from 1 throughout.
 */
#include "inputs/MeasureText.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace vadaru;

namespace {

// Reports an unreadable text as a nonfatal failure and returns a default measure, so the calling
// test runs on. The ASSERT macros are no choice here because they return without a value and so
// need a void function.
TMeasure measureOf(const char* text)
{
    auto read = parseMeasure(QString::fromUtf8(text));
    if (const QString* message = std::get_if<QString>(&read)) {
        ADD_FAILURE() << text << ": " << message->toStdString();
        return {};
    }
    return std::get<TMeasure>(read);
}

// Twelve weeks of an epidemic that rises, falls and rises again; the new
// infections are ten times the incidence.
std::vector<TWeekSignal> course()
{
    std::vector<TWeekSignal> weeks;
    // The first entry is week 1: an incidence of 50 gives 500 new infections. The expected weeks
    // further down are worked out from these numbers, so changing one shifts many cases.
    for (const double incidence : {50, 120, 250, 300, 180, 90, 40, 30, 60, 220, 210, 100})
        weeks.push_back({static_cast<std::int32_t>(incidence * 10), incidence});
    return weeks;
}

// The weeks a single measure should act in, ascending and counted from 1. An empty list means it
// never comes into force.
struct WeeksCase {
    const char* measure;
    std::vector<std::int32_t> weeks;
};

class MeasureWeeks : public ::testing::TestWithParam<WeeksCase> {};

TEST_P(MeasureWeeks, ActInTheWeeksTheRulesSay)
{
    const TMeasureList list{measureOf(GetParam().measure)};
    // weeksInForce answers with one list of weeks per measure; with one measure given, front() is
    // its list.
    EXPECT_EQ(weeksInForce(list, course()).front(), GetParam().weeks);
}

// Comparisons are strict and a trigger acts a week late. With start above 200, end below 100 and
// repetition, week 3 (250) starts the measure in week 4, week 6 (90) is its last, and week 10
// (220) starts it again in 11. With dauer=1 instead, week 4 (300) meets the trigger while the
// measure is in force, which adds week 5. An end trigger counts only once the measure runs:
// inzidenz>0 already holds in week 1, yet week 2 is still in force.
INSTANTIATE_TEST_SUITE_P(
    Measures, MeasureWeeks,
    ::testing::Values(
        WeeksCase{"beginn=3;rate=2", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        WeeksCase{"beginn=3;dauer=2;rate=2", {3, 4}},
        WeeksCase{"beginn=3;ende=5;rate=2", {3, 4, 5}}, WeeksCase{"beginn=5;ende=5;rate=2", {5}},
        // The run has twelve weeks: a measure longer than that stops with it,
        // one that starts after it never acts.
        WeeksCase{"beginn=10;dauer=5;rate=2", {10, 11, 12}}, WeeksCase{"beginn=13;rate=2", {}},
        // Week 3 is the first above 200: from week 4 on.
        WeeksCase{"beginn=inzidenz>200;rate=2", {4, 5, 6, 7, 8, 9, 10, 11, 12}},
        WeeksCase{"beginn=inzidenz>300;rate=2", {}},
        WeeksCase{"beginn=inzidenz>1000;dauer=3;rate=2", {}},
        WeeksCase{"beginn=inzidenz<100;dauer=2;rate=2", {2, 3}},
        // New infections: 2500 in week 3 is not above 2500, week 4's 3000 is.
        WeeksCase{"beginn=neuinfektionen>2500;dauer=2;rate=2", {5, 6}},
        WeeksCase{"beginn=neuinfektionen<400;impfungen=0", {9, 10, 11, 12}},
        // Ended by a trigger: the week that meets it is the last.
        WeeksCase{"beginn=inzidenz>200;ende=inzidenz<100;rate=2", {4, 5, 6}},
        WeeksCase{"beginn=2;ende=inzidenz>0;rate=2", {2}},
        WeeksCase{"beginn=inzidenz>200;ende=inzidenz<100;rate=2;wiederholen=ja", {4, 5, 6, 11, 12}},
        WeeksCase{"beginn=inzidenz>200;dauer=1;rate=2;wiederholen=ja", {4, 5, 11, 12}},
        // Started by its trigger after the week its end names: never in force.
        WeeksCase{"beginn=inzidenz>200;ende=3;rate=2", {}},
        WeeksCase{"beginn=inzidenz>200;ende=5;rate=2;wiederholen=ja", {4, 5}}),
    [](const ::testing::TestParamInfo<WeeksCase>& param) {
        // GoogleTest allows only letters, digits and underscores in these names and wants them
        // unique, so the index serves where the measure's text could not.
        return "Case" + std::to_string(param.index);
    });

// Passing through must be exact, hence EXPECT_EQ on doubles. The rate -1.5 and the -7 vaccinations
// lie outside what a measure may set, but as plain arguments they must come back neither clamped
// nor rounded.
TEST(Measures, WithoutAMeasureInForceTheWeekKeepsItsArgumentsExactly)
{
    const TMeasureList list{measureOf("beginn=5;dauer=1;rate=*0,5")};
    MeasureSchedule schedule(list);
    for (const double rate : {3.5, -1.5, 1.5000001}) {
        // Each rate asks for week 1 again, so each gets a schedule that has not advanced yet.
        MeasureSchedule fresh(list);
        const TWeekArguments a = fresh.nextWeek(1, 123456, rate);
        EXPECT_EQ(a.vaccinations, 123456);
        EXPECT_EQ(a.rate, rate);
    }
    MeasureSchedule none({});
    EXPECT_EQ(none.nextWeek(1, -7, 3.5).vaccinations, -7);
}

// The combination rule: of the values in force the one started last wins
// (in the same week the later in the list), then every factor multiplies.
TEST(Measures, OverlapsCombineByTheStatedRule)
{
    // One list of measures, in list order because order breaks ties, and the arguments expected
    // for consecutive weeks from week 1.
    struct Case {
        std::vector<const char*> measures;
        std::vector<std::pair<double, std::int32_t>> weeks; // rate, vaccinations in weeks 1, 2, ...
    };
    // Every week starts from rate 3.5 and 1000 vaccinations. Two halvings give 1.75, then 0.875. A
    // value that ends uncovers the older one, so the rate goes 2, 1, 2, and swapping the two
    // measures changes nothing since their start weeks differ. Factors apply to the winning value
    // whatever the order: 2 times 0.5 is 1. Results are capped: 3.5 * 60 * 60 = 12600 becomes 100,
    // and 2000000000 * 1000 becomes 2147483647, the largest 32-bit value.
    const Case cases[] = {
        {{"beginn=2;rate=*0,5", "beginn=3;rate=*0,5"}, {{3.5, 1000}, {1.75, 1000}, {0.875, 1000}}},
        {{"beginn=2;rate=2", "beginn=3;dauer=1;rate=1"},
         {{3.5, 1000}, {2, 1000}, {1, 1000}, {2, 1000}}},
        {{"beginn=3;dauer=1;rate=1", "beginn=2;rate=2"},
         {{3.5, 1000}, {2, 1000}, {1, 1000}, {2, 1000}}},
        {{"beginn=2;rate=1", "beginn=2;rate=2"}, {{3.5, 1000}, {2, 1000}}},
        {{"beginn=1;rate=2", "beginn=2;rate=*0,5"}, {{2, 1000}, {1, 1000}}},
        {{"beginn=2;rate=*0,5", "beginn=1;rate=2;impfungen=*3"}, {{2, 3000}, {1, 3000}}},
        {{"beginn=2;dauer=1;impfungen=0"}, {{3.5, 1000}, {3.5, 0}, {3.5, 1000}}},
        {{"beginn=1;impfungen=500", "beginn=1;impfungen=*2,5"}, {{3.5, 1250}}},
        {{"beginn=1;rate=*60", "beginn=1;rate=*60"}, {{100, 1000}}},
        {{"beginn=1;impfungen=2000000000", "beginn=1;impfungen=*1000"}, {{3.5, 2147483647}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measures.front());
        TMeasureList list;
        for (const char* text : c.measures)
            list.push_back(measureOf(text));
        MeasureSchedule schedule(list);
        std::int32_t week = 0;
        for (const auto& [rate, vaccinations] : c.weeks) {
            ++week;
            // The base values are handed in afresh each week, so an effect of one week must not
            // leak into the next through them.
            const TWeekArguments a = schedule.nextWeek(week, 1000, 3.5);
            EXPECT_DOUBLE_EQ(a.rate, rate) << "week " << week;
            EXPECT_EQ(a.vaccinations, vaccinations) << "week " << week;
            // Closes the week before the next one is asked for. The zeros do not matter here, as
            // each of these measures begins in a fixed week and none has a trigger.
            schedule.weekDone(week, 0, 0.0);
        }
    }
}

// Week 4 reports 150, so the triggered measure starts in week 5, later than the other's week 3. It
// therefore wins with rate 1 although it stands first in the list: the actual start counts, not
// the position.
TEST(Measures, ATriggerStartedValueWinsOverAnEarlierOne)
{
    const TMeasureList list{measureOf("beginn=inzidenz>100;rate=1"), measureOf("beginn=3;rate=2")};
    MeasureSchedule schedule(list);
    const double incidences[] = {10, 10, 10, 150, 10, 10};
    std::vector<double> rates;
    for (std::int32_t w = 1; w <= 6; ++w) {
        rates.push_back(schedule.nextWeek(w, 0, 3.5).rate);
        // The array counts from 0 and weeks from 1, so week 4 reports incidences[3], the 150.
        schedule.weekDone(w, 0, incidences[w - 1]);
    }
    EXPECT_EQ(rates, (std::vector<double>{3.5, 3.5, 2, 2, 1, 1}));
    // Both measures were in force at some time, and the one that was overruled from week 5 on
    // still counts.
    EXPECT_EQ(schedule.measuresThatActed(), 2);
}

TEST(Measures, TextsReadBackExactly)
{
    // The canonical form has no spaces, a decimal point even where a comma was given, and a fixed
    // key order: beginn, dauer or ende, rate, impfungen, wiederholen. What equals the default is
    // left out, so wiederholen=nein disappears.
    const std::pair<const char*, const char*> cases[] = {
        {"beginn=10;dauer=6;rate=*0,5", "beginn=10;dauer=6;rate=*0.5"},
        {" beginn = 10 ; ende=16; rate=2.1 ;", "beginn=10;ende=16;rate=2.1"},
        {"rate=1,25;beginn=inzidenz > 200;ende=inzidenz<50;impfungen=0;wiederholen=ja",
         "beginn=inzidenz>200;ende=inzidenz<50;rate=1.25;impfungen=0;wiederholen=ja"},
        {"beginn=neuinfektionen<100000,5;impfungen=*2;wiederholen=nein",
         "beginn=neuinfektionen<100000.5;impfungen=*2"},
        {"beginn=1;rate=0", "beginn=1;rate=0"},
        {"beginn=1;rate=0,1", "beginn=1;rate=0.1"},
    };
    for (const auto& [given, canonical] : cases) {
        const TMeasure m = measureOf(given);
        EXPECT_EQ(measureText(m), QString::fromUtf8(canonical));
        // Reading the canonical text must give an equal measure, or writing and reading back would
        // change a schedule.
        EXPECT_EQ(measureOf(canonical), m);
        EXPECT_EQ(checkMeasure(m), std::nullopt);
    }
}

TEST(Measures, BadMeasuresAreRefusedWithAGermanReason)
{
    // Only a piece of each message is compared, enough to tell the reasons apart. A rate of 0 is a
    // legal value, while a factor of 0 is refused. Negative weeks get their own reason, distinct
    // from week 0, which is merely outside the range.
    const std::pair<const char*, const char*> cases[] = {
        {"beginn=3;ziel=2", "unbekanntes Ziel \"ziel\""},
        {"beginn=-2;rate=1", "beginn darf nicht negativ sein"},
        {"beginn=3;dauer=-1;rate=1", "dauer darf nicht negativ sein"},
        {"beginn=0;rate=1", "beginn ist eine Woche von 1 bis"},
        {"beginn=zehn;rate=1", "keine ganze Zahl"},
        {"beginn=10;ende=5;rate=1", "das Ende (Woche 5) liegt vor dem Beginn (Woche 10)"},
        {"beginn=1;rate=*0", "der Faktor bei rate ist \"0\""},
        {"beginn=1;rate=*-1", "der Faktor bei rate"},
        {"beginn=1;impfungen=*0", "der Faktor bei impfungen"},
        {"beginn=1;rate=101", "rate ist \"101\""},
        {"beginn=1;rate=-1", "rate ist \"-1\""},
        {"beginn=1;impfungen=1,5", "impfungen ist \"1,5\", erlaubt sind ganze Zahlen"},
        {"beginn=1;impfungen=-5", "impfungen ist \"-5\""},
        {"beginn=inzidenz>abc;rate=1", "die Schwelle \"abc\" ist keine Zahl"},
        {"beginn=inzidenz>;rate=1", "die Schwelle \"\" ist keine Zahl"},
        {"beginn=1;ende=inzidenz<-1;rate=1", "die Schwelle \"-1\""},
        {"beginn=1;rate=nan", "rate ist \"nan\""},
        {"beginn=1", "sie setzt nichts"},
        {"rate=1", "es fehlt beginn"},
        {"beginn=1;dauer=2;ende=3;rate=1", "dauer und ende schließen einander aus"},
        {"beginn=1;rate=1;wiederholen=ja", "wiederholen=ja geht nur mit einem Auslöser"},
        {"beginn=1;rate=1;wiederholen=oft", "wiederholen ist ja oder nein"},
        {"beginn=1;rate=1;rate=2", "rate steht zweimal da"},
        {"beginn 1", "hat nicht die Form SCHLÜSSEL=WERT"},
    };
    for (const auto& [text, reason] : cases) {
        auto read = parseMeasure(QString::fromUtf8(text));
        // Stops the test if the text was accepted after all; std::get on the wrong alternative
        // would throw.
        ASSERT_TRUE(std::holds_alternative<QString>(read)) << text;
        const QString message = std::get<QString>(read);
        // The message opens by quoting the measure as it was given, not in canonical form.
        EXPECT_TRUE(message.startsWith(
            QStringLiteral("Ungültige Maßnahme \"%1\": ").arg(QString::fromUtf8(text))))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(reason))) << message.toStdString();
    }
    EXPECT_TRUE(std::holds_alternative<QString>(parseMeasure(QStringLiteral("  "))));
    // Control characters from outside are not passed on into a message.
    auto control = parseMeasure(QStringLiteral("beginn=1;\x1b[2Jrate=1"));
    // The ESC character sits between two otherwise valid parts, so the text is refused and the
    // message, which quotes it, has to replace the character.
    ASSERT_TRUE(std::holds_alternative<QString>(control));
    EXPECT_FALSE(std::get<QString>(control).contains(QChar(0x1b)));
}

// A fault names the keys it lies in, so that a table of measures can mark
// the cells: the wrong value's key, the keys at odds, the keys missing.
TEST(Measures, AFaultNamesTheKeysItConcerns)
{
    // The order of the keys is part of the comparison: for wiederholen without a trigger it is
    // wiederholen, then beginn. A measure that sets nothing names both keys that could fill the
    // gap. An unknown key gives an empty list, since it matches no known column.
    const std::pair<const char*, QStringList> cases[] = {
        {"beginn=3;rate=*0", {"rate"}},
        {"beginn=3;rate=1;rate=2", {"rate"}},
        {"beginn=inzidenz>viel;rate=1", {"beginn"}},
        {"beginn=10;ende=5;rate=1", {"beginn", "ende"}},
        {"beginn=1;dauer=2;ende=3;rate=1", {"dauer", "ende"}},
        {"beginn=1;rate=1;wiederholen=ja", {"wiederholen", "beginn"}},
        {"dauer=2;rate=1", {"beginn"}},
        {"beginn=1", {"rate", "impfungen"}},
        {"beginn=3;ziel=2", {}},
    };
    for (const auto& [text, keys] : cases) {
        const auto fault = measureFault(QString::fromUtf8(text));
        ASSERT_TRUE(fault.has_value()) << text;
        EXPECT_EQ(fault->keys, keys) << text;
        // The same reason parseMeasure gives, without the measure's text.
        EXPECT_EQ(std::get<QString>(parseMeasure(QString::fromUtf8(text))),
                  QStringLiteral("Ungültige Maßnahme \"%1\": %2")
                      .arg(QString::fromUtf8(text), fault->reason));
    }
    EXPECT_FALSE(measureFault(QStringLiteral("beginn=3;rate=*0,5")).has_value());
}

// Setting a field does not validate it: a factor of 0 goes in, and only checkMeasure reports it.
// Code that builds measures this way has to call the check itself.
TEST(Measures, AMeasureBuiltElsewhereIsCheckedByTheSameRules)
{
    TMeasure m = measureOf("beginn=2;dauer=3;rate=*0,5");
    setMeasureField(m, MeasureField::Rate, 0.0);
    ASSERT_TRUE(checkMeasure(m).has_value());
    EXPECT_TRUE(checkMeasure(m)->contains(QStringLiteral("der Faktor bei rate")));
    setMeasureField(m, MeasureField::Rate, 0.25);
    // 5e9 is beyond the 32-bit range and must still be refused after passing through the setter.
    setMeasureField(m, MeasureField::Beginn, 5e9);
    EXPECT_TRUE(checkMeasure(m).has_value());
    setMeasureField(m, MeasureField::Beginn, 7);
    EXPECT_EQ(checkMeasure(m), std::nullopt);
    // Only the number was replaced. The rate is still a factor, which the asterisk shows, and the
    // dauer is untouched.
    EXPECT_EQ(measureText(m), QStringLiteral("beginn=7;dauer=3;rate=*0.25"));
    // This measure begins in a fixed week, so there is no threshold to vary, whereas its dauer can
    // be varied.
    EXPECT_TRUE(checkVariedField(m, MeasureField::Schwelle).has_value());
    EXPECT_EQ(checkVariedField(m, MeasureField::Dauer), std::nullopt);
    EXPECT_TRUE(measureFieldIsWhole(m, MeasureField::Dauer));
    EXPECT_FALSE(measureFieldIsWhole(m, MeasureField::Rate));
}

// The wording follows the effect: a trigger reads "nach der ersten Woche" because the measure
// starts a week later. The rate comes before the vaccinations even though the second text names
// them the other way round, and decimals use the comma.
TEST(Measures, DescriptionsInGerman)
{
    EXPECT_EQ(measureDescription(measureOf("beginn=10;dauer=6;rate=*0,5")),
              QStringLiteral("ab Woche 10, 6 Wochen: Reproduktionsrate × 0,5"));
    EXPECT_EQ(measureDescription(measureOf(
                  "beginn=inzidenz>200;ende=inzidenz<50;impfungen=0;rate=2,5;wiederholen=ja")),
              QStringLiteral(
                  "nach der ersten Woche mit Inzidenz über 200, bis zur ersten Woche mit "
                  "Inzidenz unter 50, wiederholbar: Reproduktionsrate 2,5, Impfungen/Woche 0"));
}

TEST(Measures, AScheduleFileInItsLayout)
{
    // Mixes what spreadsheets and editors leave behind: a byte order mark, CRLF next to LF,
    // comment lines and a blank line. An empty cell counts as a key not given, so "10;6;;*0,5;;"
    // has neither ende nor impfungen.
    const QByteArray bytes = "\xEF\xBB\xBF# Schulen zu, dann Impfpause\r\n"
                             "beginn;dauer;ende;rate;impfungen;wiederholen\r\n"
                             "\r\n"
                             "10;6;;*0,5;;\r\n"
                             "inzidenz>200;;inzidenz<50;2;;ja\r\n"
                             "# eine Pause\n"
                             "20;1;;;0\n";
    auto read = parseMeasureFile(bytes, QStringLiteral("plan.csv"));
    // The streamed std::get runs only when the assertion fails, which is when the variant holds
    // the message; evaluated on success it would throw.
    ASSERT_TRUE(std::holds_alternative<TMeasureList>(read))
        << std::get<QString>(read).toStdString();
    const TMeasureList& list = std::get<TMeasureList>(read);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], measureOf("beginn=10;dauer=6;rate=*0,5"));
    EXPECT_EQ(list[1], measureOf("beginn=inzidenz>200;ende=inzidenz<50;rate=2;wiederholen=ja"));
    EXPECT_EQ(list[2], measureOf("beginn=20;dauer=1;impfungen=0"));
}

TEST(Measures, BadScheduleFilesAreRefusedNamingTheLine)
{
    QByteArray tooMany = "beginn;rate\n";
    for (int i = 1; i <= MaxMeasures + 1; ++i)
        tooMany += QByteArray::number(i) + ";2\n";
    const std::pair<QByteArray, const char*> cases[] = {
        {"", "enthält keine Maßnahme"},
        {"# nur ein Kommentar\nbeginn;rate\n\n", "enthält keine Maßnahme"},
        {QByteArray("beginn;rate\n1;2\0\n", 17), "ist keine Textdatei"},
        {"beginn;rate\n1;\xff\xfe\n", "ist keine Textdatei"},
        {"beginn;farbe\n1;rot\n", "Zeile 1: unbekannte Spalte \"farbe\""},
        {"beginn;rate;rate\n", "Zeile 1: die Spalte rate steht zweimal da"},
        {"beginn;rate\n1;2;3\n", "Zeile 2: mehr Zellen (3) als Spalten (2)"},
        {"beginn;rate\n1;2\n\n5;*0\n", "Zeile 4: Ungültige Maßnahme \"beginn=5;rate=*0\""},
        {tooMany, "Zeile 102: Zu viele Maßnahmen: höchstens 100."},
    };
    for (const auto& [bytes, reason] : cases) {
        auto read = parseMeasureFile(bytes, QStringLiteral("plan.csv"));
        ASSERT_TRUE(std::holds_alternative<QString>(read)) << reason;
        const QString message = std::get<QString>(read);
        EXPECT_TRUE(message.contains(QString::fromUtf8(reason))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("plan.csv"))) << message.toStdString();
    }
}

TEST(Measures, AHugeScheduleFileIsRefusedBeforeItIsRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("riesig.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the reported length has to be large, as the refusal depends on the size and not on the
    // content.
    ASSERT_TRUE(file.resize(100LL * 1024 * 1024)); // sparse: no 100 MB written
    file.close();
    auto read = readMeasureFile(path);
    ASSERT_TRUE(std::holds_alternative<QString>(read));
    EXPECT_TRUE(std::get<QString>(read).contains(QStringLiteral("zu groß")))
        << std::get<QString>(read).toStdString();
}

} // namespace

namespace {

// Guards the example shipped with the sources: whoever adds or removes a measure there has to
// adjust the count. VADARU_SOURCE_DIR must expand to a string literal, because it is joined with
// the literal next to it.
TEST(Measures, TheSampleScheduleReads)
{
    auto read = readMeasureFile(QStringLiteral(VADARU_SOURCE_DIR "/examples/massnahmen.csv"));
    ASSERT_TRUE(std::holds_alternative<TMeasureList>(read))
        << std::get<QString>(read).toStdString();
    EXPECT_EQ(std::get<TMeasureList>(read).size(), 3u);
}

} // namespace
