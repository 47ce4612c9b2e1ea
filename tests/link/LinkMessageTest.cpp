// The text form of a link message: written exactly as C's "%f" writes, read
// back without ever going past the received bytes.

#include <gtest/gtest.h>

#include "RawPeer.h"
#include "link/LinkMessage.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
    // Formats into a stack buffer of maxTextLength and builds the string from the length format
    // returns. Every vector passed here holds 40 values.
    std::string formatted (const std::vector<float>& values)
    {
        char text[LinkMessage::maxTextLength];
        return { text, LinkMessage::format (values.data(), text) };
    }

    std::vector<float> parsed (const std::string& bytes, bool* hadTag = nullptr)
    {
        // An exact-size heap copy, so that reading one byte too far is caught.
        std::vector<char> exact (bytes.begin(), bytes.end());
        // Prefilled with -1, so a slot that parse leaves alone would show. The tests that expect
        // 0.0f in missing slots therefore prove that parse writes those zeros itself.
        std::vector<float> values (40, -1.0f);
        const auto tag = LinkMessage::parse (exact.data(), exact.size(), values.data());

        // The tag that parse returns is only reported when the caller asks for it.
        if (hadTag != nullptr)
            *hadTag = tag;

        return values;
    }

    float number (const std::string& token)
    {
        // The token goes in as a begin and end pointer pair, so the reading cannot rely on a
        // terminating NUL.
        return LinkMessage::parseNumber (token.data(), token.data() + token.size());
    }
}

TEST (LinkMessageText, IsExactlyPrintfFixedForEveryKindOfValue)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Covers signed zeros, infinities and NaNs of both signs, FLT_MAX, 2^24 and values that round
    // at the sixth decimal, such as 0.0000005f and 0.9999999f. rawpeer::text is the reference the
    // output must match byte for byte.
    std::vector<float> values = { -54321.0f, 0.0f, -0.0f, 1.0f, 0.4f, 3334.0f, 1.0e-7f, 0.0000005f, 123456.789f,
                                  FLT_MAX, -FLT_MAX, inf, -inf, std::nanf (""), -std::nanf (""), 16777216.0f,
                                  -12.0f, 12.0f, 0.9999999f, 31.75f };
    // Pads the vector to the full 40 slots with 2.5.
    values.resize (40, 2.5f);

    EXPECT_EQ (formatted (values), rawpeer::text (values));
}

TEST (LinkMessageText, ResetMessageReadsAsOnTheWire)
{
    auto values = rawpeer::blankMessage();
    values[30] = 1.0f;
    values[31] = 3334.0f;
    values[39] = 2.0f;

    // Slot 0 is the tag, slots 1 to 9 hold 1, and slots 30, 31 and 39 hold the values set above.
    // That is 1 + 9 + 20 + 2 + 7 + 1 = 40 numbers, followed by a closing "null" token in place of
    // a forty-first.
    std::string expected = "-54321.000000,";
    for (int i = 1; i <= 9; ++i)
        expected += "1.000000,";
    for (int i = 10; i <= 29; ++i)
        expected += "0.000000,";
    expected += "1.000000,3334.000000,";
    for (int i = 32; i <= 38; ++i)
        expected += "0.000000,";
    expected += "2.000000,null";

    EXPECT_EQ (formatted (values), expected);

    bool tag = false;
    // Reading the wire text back must give exactly the same 40 floats, and the trailing "null"
    // must not stop the tag from being recognised.
    EXPECT_EQ (parsed (expected, &tag), values);
    EXPECT_TRUE (tag);
}

TEST (LinkMessageText, QOfPointFourTravelsAsSixDecimalsAndArrivesUnchanged)
{
    auto values = rawpeer::blankMessage();
    values[34] = 0.4f;
    const auto text = formatted (values);

    EXPECT_NE (text.find (",0.400000,"), std::string::npos);
    // "0.400000" has to read back as the very float 0.4f, not as a neighbouring one.
    EXPECT_EQ (parsed (text)[34], 0.4f);
}

TEST (LinkMessageText, NumbersReadLikeTheFrameworksConversion)
{
    // Tokens whose reading the framework's String::getFloatValue defines.
    const char* tokens[] = { "-54321", "-54321.", "-54321.000000000", "  \t-54321.000000", "-54321.5", "", "abc", "12abc",
                             "+5", ".5", "5.", "1e3", "1E-2", "1e", "1e+", "-", ".", "0x10", "007", "-0.000000",
                             "340282346638528859811704183484516925440.000000", "3.4028236e38", "1e39", "-1e39",
                             "nan", "-nan", "NaN", "inf", "-inf", "Infinity", "1e-50", "2.5 3" };

    for (auto* token : tokens)
    {
        // The framework's conversion is the reference. NaN is checked with isnan because NaN never
        // compares equal.
        const auto expected = juce::String (token).getFloatValue();
        const auto actual = number (token);

        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (actual)) << token;
        else
            EXPECT_EQ (actual, expected) << token;
    }
}

TEST (LinkMessageText, HostileNumbersStayBounded)
{
    const auto inf = std::numeric_limits<float>::infinity();

    // Lengths and exponents that no fixed-size reading could hold.
    EXPECT_EQ (number ("1" + std::string (100000, '0')), inf);
    EXPECT_EQ (number ("-1" + std::string (100000, '0') + ".5"), -inf);
    EXPECT_EQ (number ("0." + std::string (100000, '0') + "1"), 0.0f);
    EXPECT_EQ (number ("1e99999999999999999999999999"), inf);
    EXPECT_EQ (number ("1e-99999999999999999999999999"), 0.0f);
    EXPECT_EQ (number ("0e99999999999999999999999999"), 0.0f);
    // 100000 nines times 10^-100000 is just below 1, and it must round to 1.0f.
    EXPECT_EQ (number (std::string (100000, '9') + "e-100000"), 1.0f);
}

TEST (LinkMessageText, SplitsAtCommasAndFillsWhatIsMissing)
{
    bool tag = false;

    // With only three tokens, slots 3 to 39 must come out as 0, not the -1 prefill.
    auto few = parsed ("-54321,1,2", &tag);
    EXPECT_TRUE (tag);
    EXPECT_EQ (few[1], 1.0f);
    EXPECT_EQ (few[2], 2.0f);
    for (int i = 3; i < 40; ++i)
        EXPECT_EQ (few[(size_t) i], 0.0f);

    std::string many = "-54321";
    // 1000 tokens go into a 40-slot vector. Parse has to stop at slot 39 and drop the rest.
    for (int i = 1; i < 1000; ++i)
        many += "," + std::to_string (i);
    auto values = parsed (many, &tag);
    EXPECT_TRUE (tag);
    EXPECT_EQ (values[39], 39.0f);

    // Empty tokens count like any other.
    values = parsed ("-54321,,7", &tag);
    EXPECT_EQ (values[1], 0.0f);
    EXPECT_EQ (values[2], 7.0f);
}

TEST (LinkMessageText, TextWithoutTheTagIsRefused)
{
    const std::string cases[] = { "", std::string ("\0-54321,1", 9), "-54321.5,1", ",-54321", "null", "garbage,garbage",
                                  "nan,1,2", "-54321.01", std::string (1, '\xf0') };

    for (const auto& text : cases)
    {
        // Starts at true, so a passing case shows that parse actively reported the tag as missing.
        bool tag = true;
        parsed (text, &tag);
        EXPECT_FALSE (tag) << text;
    }
}

TEST (LinkMessageText, TextEndsAtItsFirstNul)
{
    bool tag = false;
    // The 13 bytes hold a NUL right after "5". Everything past it is ignored, so slot 2 stays 0.
    const auto values = parsed (std::string ("-54321,5\0,6,7", 13), &tag);

    EXPECT_TRUE (tag);
    EXPECT_EQ (values[1], 5.0f);
    EXPECT_EQ (values[2], 0.0f);
}

TEST (LinkMessageText, BytesThatAreNotTextNeverReadPastTheEnd)
{
    // Truncated multi-byte sequences at the very end, bytes above 127 inside
    // numbers: the exact-size buffer makes any over-read visible.
    const struct
    {
        std::string text;
        bool tag;
        float second;
    } cases[] = { { "-54321,1\xc3", true, 1.0f },
                  { "-54321,\xf0", true, 0.0f },
                  { "-54321,1\xe2\x82", true, 1.0f },
                  { "\xff\xfe,-54321", false, -54321.0f },
                  { "-54321,1\x80" "5,2", true, 1.0f } };

    for (const auto& c : cases)
    {
        bool tag = false;
        const auto values = parsed (c.text, &tag);
        EXPECT_EQ (tag, c.tag) << c.text;
        EXPECT_EQ (values[1], c.second) << c.text;
    }
}

TEST (LinkMessageText, WholeNumbersTruncateTowardZeroAndHostileOnesStayInRange)
{
    EXPECT_EQ (LinkMessage::toInt (2.9f), 2);
    EXPECT_EQ (LinkMessage::toInt (-2.9f), -2);
    // A NaN becomes 0, and infinities must come out as large values of the right sign.
    EXPECT_EQ (LinkMessage::toInt (std::nanf ("")), 0);
    EXPECT_GT (LinkMessage::toInt (std::numeric_limits<float>::infinity()), 1000000);
    EXPECT_LT (LinkMessage::toInt (-1.0e30f), -1000000);
}
