// Sentence checks and dispatch: length, checksum, field split, talkers and
// the sentence table.
#include "nmea_test_util.h"

#include <gtest/gtest.h>

namespace {

// Whole lines are parsed, and the tests check the mask and whether the state changed at all. A
// line without a usable or known address gives 0, a known sentence that is refused or not decoded
// gives NMEA_ONLINE, and decoded data gives other bits. PGRME stands apart: it is decoded and
// changes the state, yet gives 0. kRmcBody has neither dollar sign nor checksum, so that cases can
// attach a right, wrong or cut-off one; the right one is 60.
const std::string kRmcBody = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230316,003.1,W";

struct SentenceCase {
    const char *name;
    std::string sentence;
    uint32_t mask;
    bool changes_state;
};

TEST(NmeaSentence, DispatchTable)
{
    // A line without an asterisk is accepted unchecked, and the hex digits may be lower case. The
    // GLL row has no time bit because a cleared state has no date. PGRMC ends in RMC, but its PG
    // must not be taken for a talker.
    const SentenceCase cases[] = {
        {"reference RMC", "$" + kRmcBody + "*60", 0x1000036A, true},
        {"reference RMC with CR LF", "$" + kRmcBody + "*60\r\n", 0x1000036A, true},
        {"no checksum", "$" + kRmcBody, 0x1000036A, true},
        {"lowercase checksum", "$GPGLL,4916.45,N,12311.12,W,225448,A*3d",
         NMEA_LATLON | NMEA_FIXSTATUS | NMEA_MODE, true},
        {"unknown sentence", nmea_with_checksum("GPXTE,A,A,0.67,L,N"), 0, false},
        {"proprietary unknown", nmea_with_checksum("PSTMCPU,54.57,-1,98"), 0, false},
        {"VTG known, not decoded", nmea_with_checksum("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"), NMEA_ONLINE,
         false},
        {"GSV not decoded in the recorder", nmea_with_checksum("GPGSV,1,1,01,02,60,319,36"), NMEA_ONLINE,
         false},
        {"GSA not decoded in the recorder",
         nmea_with_checksum("GPGSA,A,3,02,05,11,12,18,20,25,29,,,,,1.4,1.1,0.9"), NMEA_ONLINE, false},
        {"PGRME decoded as nothing", nmea_with_checksum("PGRME,7.6,M,41.7,M,42.4,M"), 0, true},
        {"PGRME too short", nmea_with_checksum("PGRME,7.6,M,41.7,M"), NMEA_ONLINE, false},
        {"PGRMC is not an RMC",
         nmea_with_checksum("PGRMC,A,218.8,100,6378137.000,298.257223563,"
                            "0.0,0.0,0.0,A,3,1,1,4,30"),
         NMEA_ONLINE, false},
        {"RMC with too few fields", nmea_with_checksum("GPRMC,123519,A,4807.038,N,01131.000,E"), NMEA_ONLINE,
         false},
        {"address too short", nmea_with_checksum("R,1,2,3,4,5,6,7,8"), 0, false},
        {"empty address", nmea_with_checksum(",1,2"), 0, false},
        {"no dollar", kRmcBody + "*60", 0, false},
        {"empty line", "", 0, false},
        {"dollar only", "$", 0, false},
    };
    for (const SentenceCase &c : cases) {
        gps_parser_t state = nmea_cleared_state();
        const gps_parser_t before = state;
        EXPECT_EQ(nmea_parse_sentence(c.sentence.c_str(), &state), c.mask) << c.name;
        EXPECT_EQ(!nmea_same_state(state, before), c.changes_state) << c.name;
    }
}

TEST(NmeaSentence, TagAndLengthOfTheLastDecodedSentence)
{
    gps_parser_t state = nmea_cleared_state();
    const std::string rmc = "$" + kRmcBody + "*60\r\n";
    nmea_parse_sentence(rmc.c_str(), &state);
    EXPECT_STREQ(state.tag, "RMC");
    // The length counts the dollar sign, the checksum and the line end.
    EXPECT_EQ(state.sentence_length, static_cast<int32_t>(rmc.size()));
    nmea_parse_sentence(nmea_with_checksum("PGRME,7.6,M,41.7,M,42.4,M").c_str(), &state);
    EXPECT_STREQ(state.tag, "PGRME");
    // Known but not decoded: the tag stays.
    nmea_parse_sentence(nmea_with_checksum("GPVTG,,T,,M,0.117,N,0.216,K,A").c_str(), &state);
    EXPECT_STREQ(state.tag, "PGRME");
}

TEST(NmeaSentence, EveryTalkerDecodesAlike)
{
    const char *talkers[] = {"GP", "GN", "GL", "GA", "GB", "BD"};
    gps_parser_t reference = nmea_cleared_state();
    nmea_parse_sentence(("$" + kRmcBody + "*60").c_str(), &reference);
    for (const char *talker : talkers) {
        gps_parser_t state = nmea_cleared_state();
        // substr(2) drops the GP so that another talker can take its place; the changed letters
        // need a new checksum.
        const std::string sentence = nmea_with_checksum(talker + kRmcBody.substr(2));
        EXPECT_EQ(nmea_parse_sentence(sentence.c_str(), &state), 0x1000036Au) << talker;
        // Equality of the whole state means that the talker leaves no trace, not even in the tag.
        // All talkers here have two letters, so sentence_length agrees too.
        EXPECT_TRUE(nmea_same_state(state, reference)) << talker;
    }
}

TEST(NmeaSentence, ChecksumMismatchOrGarbleIsRefused)
{
    // Once an asterisk is present, two correct hex digits must follow. In the glued row the line
    // is refused as a whole and the RMC inside it is not rescued. Blanks after the line end are
    // tolerated, other text is not.
    const SentenceCase cases[] = {
        {"wrong checksum", "$" + kRmcBody + "*61", NMEA_ONLINE, false},
        {"one digit flipped in the body",
         "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230317,003.1,W*60", NMEA_ONLINE, false},
        {"truncated checksum", "$" + kRmcBody + "*6", NMEA_ONLINE, false},
        {"empty checksum", "$" + kRmcBody + "*", NMEA_ONLINE, false},
        {"checksum not hex", "$" + kRmcBody + "*G0", NMEA_ONLINE, false},
        {"control character inside a checksummed line",
         "$GPRMC,123519,A,4807.038,N\x01,01131.000,E,022.4,084.4,230316,003.1,W*60", NMEA_ONLINE, false},
        {"text after a control character", "$" + kRmcBody + "\rGPGGA", NMEA_ONLINE, false},
        {"two sentences glued", "$GPGSA,A,1,,,,,,,,,,,,,,,*1E$" + kRmcBody + "*60", NMEA_ONLINE, false},
        {"trailing blanks after a line end", "$" + kRmcBody + "*60\r\n  ", 0x1000036A, true},
    };
    for (const SentenceCase &c : cases) {
        gps_parser_t state = nmea_cleared_state();
        const gps_parser_t before = state;
        EXPECT_EQ(nmea_parse_sentence(c.sentence.c_str(), &state), c.mask) << c.name;
        EXPECT_EQ(!nmea_same_state(state, before), c.changes_state) << c.name;
    }
}

// A valid RMC padded to the wanted length through the time fraction.
std::string rmc_of_length(size_t length)
{
    const std::string head = "GPRMC,123519.", tail = ",A,4807.038,N,01131.000,E,022.4,084.4,230316,,";
    // 1 is the dollar sign, 3 the asterisk and two hex digits. With 13 for head and 46 for tail
    // this makes 63, so a line of 164 gets 101 zeros. A length below fixed would wrap the unsigned
    // subtraction.
    const size_t fixed = 1 + head.size() + tail.size() + 3;
    return nmea_with_checksum(head + std::string(length - fixed, '0') + tail);
}

TEST(NmeaSentence, OverLongLinesAreRefused)
{
    gps_parser_t state = nmea_cleared_state();
    const std::string longest = rmc_of_length(NMEA_MAX_SENTENCE);
    // Pins the limit itself, so a changed NMEA_MAX_SENTENCE is noticed here.
    ASSERT_EQ(longest.size(), 164u);
    EXPECT_NE(nmea_parse_sentence(longest.c_str(), &state) & NMEA_LATLON, 0u);

    // The accepted line has filled state, so the refusals need a second one that is still cleared.
    gps_parser_t fresh = nmea_cleared_state();
    const gps_parser_t before = fresh;
    const std::string too_long = rmc_of_length(NMEA_MAX_SENTENCE + 1);
    EXPECT_EQ(nmea_parse_sentence(too_long.c_str(), &fresh), NMEA_ONLINE);
    EXPECT_TRUE(nmea_same_state(fresh, before));
    // The 164 limit counts the line end.
    EXPECT_EQ(nmea_parse_sentence((longest + "\n").c_str(), &fresh), NMEA_ONLINE);
    // The length has to be checked before the split, or thousands of fields would overrun an array
    // sized for the longest valid line.
    const std::string huge = "$GPRMC," + std::string(5000, ',');
    EXPECT_EQ(nmea_parse_sentence(huge.c_str(), &fresh), NMEA_ONLINE);
}

TEST(NmeaSentence, MostFieldsALineCanHold)
{
    // 163 commas: the field array must hold every one of them.
    gps_parser_t state = nmea_cleared_state();
    // The six characters of $GPGSV leave room for 158 commas.
    const std::string commas = "$GPGSV" + std::string(NMEA_MAX_SENTENCE - 6, ',');
    ASSERT_EQ(commas.size(), static_cast<size_t>(NMEA_MAX_SENTENCE));
    // The GUI's table is needed to reach the GSV decoder. NMEA_REJECTED is that decoder's answer,
    // so the line got through split and dispatch; a line refused earlier would give NMEA_ONLINE.
    EXPECT_EQ(nmea_parse_with(nmea_phrases_dashui, commas.c_str(), &state), NMEA_REJECTED);
}

TEST(NmeaSentence, TruncatedLinesFromACaptureChangeNothing)
{
    // Lines cut short by a receiver restart.
    const char *lines[] = {
        "$GPRMC,000344.03,A,4808.9992,N,4,02.3*05",
        "$GPRMC,000346.03,A,4808                              ",
        "$GPRMC,000428.00,,E,,,220899,,,N*40",
        "$GPRMC,000429.00,V,0000.0000,N,00000.000VTG,,T,,M,,N,,K,N*2C",
        "$GPGGA,235955.00,0000.0000,N,00000.0000,E,0,00,0.0,,M,,,,,,,,,,,*1E",
        "$GPN,00000.0000,E,0,00,0.0,,M,,M,,*5C",
    };
    for (const char *line : lines) {
        gps_parser_t state = nmea_cleared_state();
        // A real fix is in the state first, so a cut line that overwrites part of it is caught.
        nmea_parse_sentence(("$" + kRmcBody + "*60").c_str(), &state);
        const gps_parser_t before = state;
        const uint32_t mask = nmea_parse_sentence(line, &state);
        // Either result will do: an unknown address such as GPN gives 0, a known sentence that
        // fails its checksum NMEA_ONLINE.
        EXPECT_TRUE(mask == 0 || mask == NMEA_ONLINE) << line << " gave " << mask;
        EXPECT_TRUE(nmea_same_state(state, before)) << line;
    }
}

}  // namespace
