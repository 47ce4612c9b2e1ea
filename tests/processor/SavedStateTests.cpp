// The state a host keeps in its project: exact bytes, round trips, and bad blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "processor/PluginProcessor.h"

using tarv::test::setParameter;

namespace
{
    // Returns the processor's state exactly as a host would store it, header and all.
    juce::MemoryBlock save (TarvproAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** Magic, length, text, terminating zero: the block a host hands back. */
    juce::MemoryBlock wrapBytes (const char* text, size_t size)
    {
        // The stream overwrites the fresh block rather than appending; writeInt writes
        // little-endian, so the block is four magic bytes, a four-byte length, the text and one
        // zero, e.g. 11 bytes with a length of 2 for the text "ab".
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) size);
        out.write (text, size);
        // The length field counts the text only, not this terminating zero.
        out.writeByte (0);
        return block;
    }

    juce::MemoryBlock wrap (const juce::String& xmlText)
    {
        // Uses the UTF-8 byte count, not the character count, so "é" adds two bytes to the length.
        return wrapBytes (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    }

    /** Bytes as they are, not read as a string first. */
    juce::MemoryBlock wrapText (const char* text)
    {
        // strlen stops at the first zero byte, so text with an embedded zero must go through
        // wrapBytes with an explicit size, as the NUL-led case does.
        return wrapBytes (text, std::strlen (text));
    }

    void restore (TarvproAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // Reads the real value from the parameter's atomic, not the normalised one, so "q" set to 0.5
    // reads 20.
    float raw (TarvproAudioProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

    juce::String textOf (const juce::MemoryBlock& block)
    {
        // Skips the 8-byte header and drops the final zero, taking size - 9 bytes; a block of 8
        // bytes or fewer gives an empty string.
        return block.getSize() > 8 ? juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9) : juce::String();
    }

    // Records the index of every parameterValueChanged call, then forwards it so the base class
    // still reacts to the change.
    struct RecordingProcessor : TarvproAudioProcessor
    {
        void parameterValueChanged (int index, float value) override
        {
            calls.push_back (index);
            TarvproAudioProcessor::parameterValueChanged (index, value);
        }

        std::vector<int> calls;
    };

    // What a fresh processor saves: the parameters listed in byte order of id, so upper-case
    // "Fc01" precedes "boostcut", each with its real default, such as "fc" 10.0, "q" 5.0 and
    // "gain" 0.9f widened to double.
    const char* const freshText =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state>"
        "<PARAM id=\"Fc01\" value=\"0.0\"/><PARAM id=\"Fc02\" value=\"0.0\"/><PARAM id=\"Fc03\" value=\"0.0\"/>"
        "<PARAM id=\"Fc04\" value=\"0.0\"/><PARAM id=\"Fc05\" value=\"0.0\"/><PARAM id=\"Fc06\" value=\"0.0\"/>"
        "<PARAM id=\"Fc07\" value=\"0.0\"/><PARAM id=\"Fc08\" value=\"0.0\"/><PARAM id=\"Fc09\" value=\"0.0\"/>"
        "<PARAM id=\"Fc10\" value=\"0.0\"/><PARAM id=\"boostcut\" value=\"0.0\"/><PARAM id=\"channelid\" value=\"0.0\"/>"
        "<PARAM id=\"difficulty\" value=\"0.0\"/><PARAM id=\"fc\" value=\"10.0\"/>"
        "<PARAM id=\"gain\" value=\"0.8999999761581421\"/><PARAM id=\"numslaves\" value=\"0.0\"/>"
        "<PARAM id=\"q\" value=\"5.0\"/><PARAM id=\"scheme\" value=\"0.0\"/><PARAM id=\"source\" value=\"0.0\"/>"
        "<PARAM id=\"t01\" value=\"0.0\"/><PARAM id=\"t02\" value=\"0.0\"/><PARAM id=\"t03\" value=\"0.0\"/>"
        "<PARAM id=\"t04\" value=\"0.0\"/><PARAM id=\"t05\" value=\"0.0\"/><PARAM id=\"t06\" value=\"0.0\"/>"
        "<PARAM id=\"t07\" value=\"0.0\"/><PARAM id=\"t08\" value=\"0.0\"/><PARAM id=\"t09\" value=\"0.0\"/>"
        "<PARAM id=\"t10\" value=\"0.0\"/><PARAM id=\"t11\" value=\"0.0\"/><PARAM id=\"t12\" value=\"0.0\"/>"
        "<PARAM id=\"t13\" value=\"0.0\"/><PARAM id=\"target\" value=\"0.0\"/><PARAM id=\"yours\" value=\"0.0\"/>"
        "</state>";
}

TEST (SavedState, AFreshProcessorSavesTheseExactBytes)
{
    TarvproAudioProcessor p;
    const auto block = save (p);

    // Compares the whole block, then checks the header fields on their own, so a mismatch shows
    // which part differs.
    EXPECT_EQ (block, wrap (freshText));
    ASSERT_GE (block.getSize(), 9u);
    EXPECT_EQ (juce::String ((const char*) block.getData(), 4), "VC2!");
    // The little-endian length at bytes 4 to 7 equals the size less the 8 header bytes and the 1
    // terminating zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4), block.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);
}

TEST (SavedState, SaveRestoreSaveIsByteIdentical)
{
    TarvproAudioProcessor source;
    // setParameter takes normalised values: Fc03 at 0.75 is +6 dB in -12 to 12, and q at 0.5 is 20
    // in 2 to 38.
    setParameter (source, "Fc03", 0.75f);
    setParameter (source, "t03", 1.0f);
    setParameter (source, "scheme", 1.0f);
    setParameter (source, "gain", 0.3f);
    setParameter (source, "t12", 1.0f);
    setParameter (source, "q", 0.5f);

    const auto first = save (source);
    // Two saves with no change in between must match byte for byte.
    EXPECT_EQ (first, save (source)) << "saving twice without a change";
    // gain holds 0.3f, written with the sixteen significant digits valueToStateText gives values
    // that are not whole.
    EXPECT_TRUE (textOf (first).contains ("<PARAM id=\"gain\" value=\"0.3000000119209290\"/>")) << textOf (first);
    EXPECT_TRUE (textOf (first).contains ("<PARAM id=\"q\" value=\"20.0\"/>")) << textOf (first);

    TarvproAudioProcessor copy;
    restore (copy, first);
    // A fresh processor restored from the block saves it back byte for byte, so nothing is lost or
    // reordered in the round trip.
    EXPECT_EQ (save (copy), first);

    EXPECT_EQ (raw (copy, "Fc03"), 6.0f);
    EXPECT_EQ (raw (copy, "t12"), 1.0f);
    EXPECT_EQ (raw (copy, "q"), 20.0f);
    EXPECT_NEAR (raw (copy, "gain"), 0.3f, 1e-7);
}

TEST (SavedState, RestoringNotifiesOnlyChangesAndRefreshesTheUserEqualiser)
{
    TarvproAudioProcessor source;
    setParameter (source, "Fc02", 0.0f);   // -12 dB
    setParameter (source, "t02", 1.0f);
    setParameter (source, "Fc10", 1.0f);   // +12 dB, switched off

    RecordingProcessor p;
    // Preparing first, then clearing the record, leaves only the notifications the restore itself
    // sends.
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    p.calls.clear();
    restore (p, save (source));

    // Sorted because only which parameters changed is checked, not their order: Fc02 is index 1,
    // Fc10 index 9, and t02 index 11, after the ten Fc parameters and t01.
    std::sort (p.calls.begin(), p.calls.end());
    EXPECT_EQ (p.calls, (std::vector<int> { 1, 9, 11 }));

    // Band 2 of both user banks cuts 12 dB at 62.5 Hz although "yours" stays at its default; band
    // 10 stays flat at 16 kHz because t10 is off, whatever its +12 dB.
    EXPECT_NEAR (tarv::test::measureGainDb (*p.yoursLeft[1], 48000.0, 62.5), -12.0, 0.1);
    EXPECT_NEAR (tarv::test::measureGainDb (*p.yoursRight[1], 48000.0, 62.5), -12.0, 0.1);
    EXPECT_NEAR (tarv::test::measureGainDb (*p.yoursLeft[9], 48000.0, 16000.0), 0.0, 0.1);
}

TEST (SavedState, ForeignRootsAndMissingOrOddValuesAreTakenAsTheyCome)
{
    TarvproAudioProcessor p;
    setParameter (p, "Fc07", 0.25f); // -6 dB, missing below: it must keep this
    setParameter (p, "Fc06", 0.0f);  // -12 dB already, so -40 below changes nothing...
    save (p);                        // ...once the tree holds it

    // The root is not "state" and carries an attribute and an unknown child; the values test
    // clamping (99 to 12), text that is no number ("abc"), a repeated id, and a value below the
    // range.
    restore (p, wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <project kind=\"old\">"
                      "<PARAM id=\"Fc05\" value=\"99.0\"/><PARAM id=\"fc\" value=\"abc\"/>"
                      "<PARAM id=\"q\" value=\"9\"/><PARAM id=\"q\" value=\"30\"/>"
                      "<PARAM id=\"Fc06\" value=\"-40.0\"/>"
                      "<extra note=\"kept\"/></project>"));

    EXPECT_EQ (raw (p, "Fc05"), 12.0f);
    // "fc" ends at 1.0, the lower end of its range, after the non-numeric "abc".
    EXPECT_EQ (raw (p, "fc"), 1.0f);
    EXPECT_EQ (raw (p, "q"), 30.0f) << "a later child with the same id wins";
    EXPECT_EQ (raw (p, "Fc07"), -6.0f);

    // The next save keeps the foreign root, its attribute and the unknown child.
    const auto text = textOf (save (p));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <project kind=\"old\">")) << text;
    EXPECT_TRUE (text.contains ("<extra note=\"kept\"/>"));
    EXPECT_TRUE (text.contains ("<PARAM id=\"Fc07\" value=\"-6.0\"/>")) << "a parameter the block lacked keeps its value in the next save\n" << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"Fc06\" value=\"-12.0\"/>")) << "a parameter's value, not the text it came with\n" << text;

    // ...so restoring that block later does not lose it, and saves it alike.
    TarvproAudioProcessor later;
    // Fc07 starts at +12 dB here, so reading -6 proves the value came from the block.
    setParameter (later, "Fc07", 1.0f);
    restore (later, save (p));
    EXPECT_EQ (raw (later, "Fc07"), -6.0f);
    EXPECT_EQ (save (later), save (p));
}

TEST (SavedState, BadBlocksChangeNothing)
{
    TarvproAudioProcessor p;
    setParameter (p, "Fc01", 1.0f);
    setParameter (p, "difficulty", 1.0f);
    // The reference block that every bad case must leave unchanged, with Fc01 at +12 dB.
    const auto before = save (p);

    // Copies the block and replaces the four length bytes after the magic with the given int,
    // leaving the text as it was.
    auto withLength = [] (juce::MemoryBlock b, int length)
    {
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        return b;
    };

    // A valid block that sets Fc01 to -3 dB; the length cases damage it, and the end of the test
    // restores it whole.
    const auto good = wrap ("<state><PARAM id=\"Fc01\" value=\"-3.0\"/></state>");
    auto wrongMagic = good;
    // Only the first magic byte changes; the length and text stay valid.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    // Each block is too short, has a bad header, or carries text the processor must refuse; after
    // each, the save must equal the reference block byte for byte.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "zero length", withLength (good, 0) },
        { "negative length", withLength (good, -5) },
        { "empty text", wrap ("") },
        { "NUL-led text", wrapBytes ("\0<state><PARAM id=\"Fc01\" value=\"3.0\"/></state>", 47) },
        { "unmatched tags", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\"></STATE>") },
        { "unclosed root", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\"/>") },
        { "broken tag", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\"</state>") },
        { "not XML at all", wrap ("just some words") },
        { "raw garbage", juce::MemoryBlock ("VC2!\xff\xff\xff\x7f<<<<", 12) },
        // Names the framework reads and writes back, which XML does not allow.
        { "a root named by a digit", wrap ("<8><PARAM id=\"Fc01\" value=\"3.0\"/></8>") },
        { "an element named from \"-\"", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\"/><-a></-a></state>") },
        { "an element named from \".\"", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\"/><.b/></state>") },
        { "an attribute named by a digit", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\" 9x=\"1\"/></state>") },
        // Characters XML does not allow, raw or as references: the framework
        // reads them, and writes them back as references no XML reader takes.
        { "&#1; in an attribute", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\" note=\"x&#1;y\"/></state>") },
        { "&#x1F; in the root's attribute", wrap ("<state a=\"&#x1F;\"><PARAM id=\"Fc01\" value=\"3.0\"/></state>") },
        { "&#8; in text", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\"/>&#8;</state>") },
        { "&#xB; and &#12;, spaces elsewhere", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\" v=\"&#xB;&#12;\"/></state>") },
        { "&#xFFFE;", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\" note=\"&#xFFFE;\"/></state>") },
        { "&#65535;", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\" note=\"&#65535;\"/></state>") },
        { "&#0;", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\" note=\"&#0;\"/></state>") },
        { "a surrogate's reference", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\" note=\"&#xD800;\"/></state>") },
        { "a reference beyond U+10FFFF", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\" note=\"&#1114112;\"/></state>") },
        { "a raw U+0001 in an attribute", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\" note=\"x\x01y\"/></state>") },
        { "a raw U+001F in text", wrap ("<state><PARAM id=\"Fc01\" value=\"3.0\"/>\x1f</state>") },
        { "a raw escape in a comment", wrap ("<state><!-- \x1b --><PARAM id=\"Fc01\" value=\"3.0\"/></state>") },
        { "a raw form feed between attributes", wrap ("<state><PARAM id=\"Fc01\"\x0cvalue=\"3.0\"/></state>") },
        { "a raw U+FFFE", wrapText ("<state><PARAM id=\"Fc01\" value=\"3.0\" note=\"\xef\xbf\xbe\"/></state>") },
        { "a raw U+FFFF in CDATA", wrapText ("<state><PARAM id=\"Fc01\" value=\"3.0\"/><![CDATA[\xef\xbf\xbf]]></state>") },
    };

    for (const auto& c : cases)
    {
        restore (p, c.block);
        EXPECT_EQ (save (p), before) << c.what;
        restore (p, before); // so that one block taken shows alone
    }

    // Null data with a nonzero size must also leave the state as it was.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (save (p), before) << "null data";

    // A length beyond the data is cut to what is there.
    restore (p, withLength (good, 100000));
    // Fc01 reading -3 shows the text was read in full despite the inflated length.
    EXPECT_EQ (raw (p, "Fc01"), -3.0f);

    // Names and characters XML allows restore, and save back as the text shown
    // (the framework writes every character beyond ASCII as a reference).
    struct Allowed
    {
        const char* text;
        const char* saved;
    };

    // Each case gives text to restore and a fragment its save must contain: "&#x9;" comes back as
    // "&#9;", "&#x20;" as a plain space, and the root's own text and comment in the last case are
    // not saved.
    const Allowed allowed[] = {
        { "<_root :a=\"1\"><PARAM id=\"Fc01\" value=\"3.0\" x.y-z_9:w=\"2\"/></_root>", "<_root :a=\"1\"><PARAM id=\"Fc01\" value=\"3.0\" x.y-z_9:w=\"2\"/>" },
        { "<:r><b8.-_:/><PARAM id=\"Fc01\" value=\"3.0\"/></:r>", "<:r><b8.-_:/><PARAM" },
        { "<state><PARAM id=\"Fc01\" value=\"3.0\"/><Z/></state>", "<Z/>" },
        { "<state><PARAM id=\"Fc01\" value=\"3.0\" n=\"a&amp;b&lt;c&#233;&#x9;&#xA;&#xD;\"/></state>", "n=\"a&amp;b&lt;c&#233;&#9;&#10;&#13;\"" },
        { "<state><PARAM id=\"Fc01\" value=\"3.0\" n=\"\xc3\xa9\xe2\x82\xac\t\"/></state>", "n=\"&#233;&#8364;&#9;\"" },
        // The edges of XML's characters; U+007F and U+0085 are allowed too.
        { "<state><PARAM id=\"Fc01\" value=\"3.0\" n=\"&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;&#x7F;&#x85;\"/></state>",
          "n=\" &#55295;&#57344;&#65533;&#65536;&#1114111;&#127;&#133;\"" },
        { "<state><PARAM id=\"Fc01\" value=\"3.0\" n=\"\xef\xbf\xbd\xf4\x8f\xbf\xbf\x7f\xc2\x85\"/></state>",
          "n=\"&#65533;&#1114111;&#127;&#133;\"" },
        { "<state>&#x9;&#233;\r\n<PARAM id=\"Fc01\" value=\"3.0\"/><!-- \xc3\xa9 --></state>", "<state><PARAM" },
    };

    for (const auto& a : allowed)
    {
        // A fresh instance for each case, so Fc01 at 3 can only come from the text.
        TarvproAudioProcessor restored;
        restore (restored, wrapText (a.text));
        EXPECT_EQ (raw (restored, "Fc01"), 3.0f) << a.text;

        const auto saved = save (restored);
        EXPECT_TRUE (textOf (saved).contains (a.saved)) << a.text << "\n" << textOf (saved);

        // A second restore and save must give the same bytes, so the written references read back
        // as they were written.
        TarvproAudioProcessor other;
        restore (other, saved);
        EXPECT_EQ (save (other), saved) << a.text << "\n" << textOf (saved);
    }
}

TEST (SavedState, ValuesAreWrittenInFixedNotationWithTheDecimalsOfTheirMagnitude)
{
    // The cases show the rule: the whole numbers shown take a single ".0"; other values get
    // sixteen significant digits, so 0.25 has sixteen decimals, 12.25 fourteen and 0.001 eighteen;
    // 1e7 switches to "1.0e7".
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0.0" },
        { -12.0, "-12.0" },
        { 10.0, "10.0" },
        { 5.0, "5.0" },
        { 0.25, "0.2500000000000000" },
        { (double) 0.3f, "0.3000000119209290" },
        { (double) 0.9f, "0.8999999761581421" },
        { 0.1, "0.1000000000000000" },
        { -0.5, "-0.5000000000000000" },
        { 2.5, "2.500000000000000" },
        { 12.25, "12.25000000000000" },
        { 0.05, "0.05000000000000000" },
        { 0.001, "0.001000000000000000" },
        { 123456.5, "123456.5000000000" },
        { 1.0e7, "1.0e7" },
    };

    for (auto [value, text] : cases)
        EXPECT_EQ (TarvproAudioProcessor::valueToStateText (value), juce::String (text)) << value;

    // And in a real save: "gain" is the one parameter that holds other than whole numbers.
    TarvproAudioProcessor p;
    // gain's range is 0 to 1, so normalised 0.25 is saved as the real value 0.25.
    setParameter (p, "gain", 0.25f);
    EXPECT_TRUE (textOf (save (p)).contains ("<PARAM id=\"gain\" value=\"0.2500000000000000\"/>")) << textOf (save (p));
}

// Damaged or hostile blocks, from the faults fuzzing found in the framework's
// readers and in ours: each returns (a loop would time the test out), restores
// nothing, and leaves an instance that plays finite audio and saves a sound block.
TEST (SavedState, HostileBlocksRestoreNothingAndLeaveTheInstanceSound)
{
    struct Case
    {
        const char* what;
        std::string text; // inside the "VC2!" wrapper
        bool refused;     // false: it parses, but its values are not numbers
    };

    // Each text is written raw after the header; the first four cases and the repeated attribute
    // are refused outright, while the two NaN cases parse but carry nothing to apply.
    const Case cases[] = {
        { "processing instruction, then text (endless loop)", "<a><?b?>c", true },
        { "invalid UTF-8 (over-read)", "<e>\xff", true },
        { "character reference cut off (over-read)", "<s>&#x", true },
        { "exponent beyond an int (overflow)", "<state><PARAM id=\"fc\" value=\"1e9999999999\"/></state>", true },
        { "not a number", "<state><PARAM id=\"scheme\" value=\"nan\"/><PARAM id=\"Fc03\" value=\"NaN\"/></state>", false },
        { "not a number, for ids we do not know", "<state><PARAM id=\"zz\" value=\"nan\"/><PARAM value=\"-NaN\"/><x value=\"nan\"/></state>", false },
        { "an attribute given twice (a value saved under another id)", "<state><PARAM id=\"Fc01\" id=\"fc\" value=\"3.0\"/></state>", true },
    };

    // A prepared instance with values away from their defaults, so a restore that applied anything
    // would show in the snapshot.
    TarvproAudioProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    setParameter (p, "Fc03", 0.75f);
    setParameter (p, "t03", 1.0f);
    setParameter (p, "gain", 0.3f);
    setParameter (p, "q", 0.5f);

    // Snapshot of every parameter's normalised value, compared exactly before and after each
    // block.
    auto values = [&p]
    {
        std::vector<float> v;

        for (auto* parameter : p.getParameters())
            v.push_back (parameter->getValue());

        return v;
    };

    for (const auto& c : cases)
    {
        const auto before = values();
        // Saved before the restore, so a refused block can be checked to leave the stored bytes
        // unchanged as well.
        const auto savedBefore = save (p);

        restore (p, wrapBytes (c.text.data(), c.text.size()));

        EXPECT_EQ (values(), before) << c.what;

        // Only refused blocks must also save the earlier bytes; for the two that parse, only the
        // values are held fixed.
        if (c.refused)
        {
            EXPECT_EQ (save (p), savedBefore) << c.what;
        }

        juce::AudioBuffer<float> buffer (2, 512);
        // Noise in -1 to 1 from a fixed seed, the same on every run, goes through a real
        // processBlock on the instance that took the block.
        juce::Random random (1);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << c.what;

        // The next save holds numbers only and restores as it is.
        const auto saved = save (p);
        const auto text = textOf (saved);
        // The check ignores case, so "NaN", "-nan" and "INF" all fail it.
        EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf")) << c.what << "\n" << text;

        // The save must also restore into a fresh instance and save back byte for byte.
        TarvproAudioProcessor other;
        restore (other, saved);
        EXPECT_EQ (save (other), saved) << c.what;
    }
}

// Invalid UTF-8 in a block that is well-formed apart from it: the framework's
// reader would take its values, and must not.
TEST (SavedState, InvalidUtf8AnywhereRestoresNothing)
{
    const char* const invalid[] = {
        "\x80",             // a continuation byte alone
        "\xc0\xaf",         // an overlong "/"
        "\xed\xa0\x80",     // a surrogate
        "\xf4\x90\x80\x80", // beyond U+10FFFF
        "\xe2\x82",         // a sequence cut short
        "\xfe",             // a byte UTF-8 never uses
    };

    for (auto* bytes : invalid)
    {
        // Each bad sequence is tried inside an attribute value and inside a comment; the rest of
        // the block stays well-formed and would set Fc03 to +6.
        for (const auto& text : { std::string ("<state><PARAM id=\"Fc03\" value=\"6.0\" note=\"") + bytes + "\"/></state>",
                                  std::string ("<state><PARAM id=\"Fc03\" value=\"6.0\"/><!-- ") + bytes + " --></state>" })
        {
            // The trace shows the text as hex, since the bytes under test do not print.
            SCOPED_TRACE (juce::String::toHexString (text.data(), (int) text.size()).toStdString());
            TarvproAudioProcessor p;
            // Reference save of the fresh state, which the refused block must leave unchanged.
            const auto before = save (p);

            restore (p, wrapBytes (text.data(), text.size()));

            // Fc03 starts at 0 in a fresh processor, so a reading of +6 would show the block was
            // applied.
            EXPECT_EQ (raw (p, "Fc03"), 0.0f);
            EXPECT_EQ (save (p), before);
        }
    }

    // The same block with valid text there restores.
    TarvproAudioProcessor p;
    // fromUTF8 builds a valid "é" and "€", and wrap measures them in UTF-8 bytes, so only the
    // validity of the bytes differs from the cases above.
    restore (p, wrap (juce::String::fromUTF8 ("<state><PARAM id=\"Fc03\" value=\"6.0\" note=\"\xc3\xa9\xe2\x82\xac\"/></state>")));
    EXPECT_EQ (raw (p, "Fc03"), 6.0f);
}

// A number beyond its parameter's range ends at the range end, however far
// beyond it lies; NaN is not a number and leaves the parameter as it was.
TEST (SavedState, NumbersBeyondTheRangeEndThereAndNaNKeepsTheParameter)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };

    // Ranges as the expected values show them: Fc03 -12 to 12, q 2 to 38, channelid up to 8; 1e39
    // overflows float and 1e400 overflows double, yet both still end at the range end.
    const Case cases[] = {
        { "Fc03", "99.0", 12.0f },
        { "Fc03", "1e30", 12.0f },
        { "Fc03", "1e39", 12.0f },
        { "Fc03", "-1e39", -12.0f },
        { "Fc03", "1e400", 12.0f },
        { "Fc03", "inf", 12.0f },
        { "Fc03", "-inf", -12.0f },
        { "Fc03", "+INF", 12.0f },
        { "q", "1e39", 38.0f },
        { "q", "-inf", 2.0f },
        { "channelid", "inf", 8.0f },
        { "Fc03", "nan", 6.0f },
        { "Fc03", "-NaN", 6.0f },
        { "q", "nan", 10.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " = " + c.text);
        TarvproAudioProcessor p;
        // Fc03 is set to +6 and q to 10 first, so the NaN cases show a kept value rather than the
        // default.
        setParameter (p, "Fc03", p.parameters.getParameter ("Fc03")->convertTo0to1 (6.0f));
        setParameter (p, "q", p.parameters.getParameter ("q")->convertTo0to1 (10.0f));

        restore (p, wrap (juce::String ("<state><PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/></state>"));
        EXPECT_EQ (raw (p, c.id), c.expected);

        // What the next save holds restores to the same value.
        const auto saved = save (p);
        // The clamped value must survive a restore into a fresh instance, and that instance must
        // save the same bytes.
        TarvproAudioProcessor other;
        restore (other, saved);
        EXPECT_EQ (raw (other, c.id), c.expected);
        EXPECT_EQ (save (other), saved);
    }
}

// A host may hand a parameter a value that is not a number: the save still holds
// a number for it (its default), which restores, and the audio stays finite.
TEST (SavedState, AParameterAHostSetToNaNSavesItsDefault)
{
    for (auto* id : { "Fc03", "fc", "q", "channelid", "gain", "yours" })
    {
        SCOPED_TRACE (id);
        TarvproAudioProcessor p;
        p.setRateAndBufferSizeDetails (48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        auto* parameter = p.parameters.getParameter (id);
        // NaN is passed as the normalised value.
        parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

        const auto saved = save (p);
        const auto text = textOf (saved);
        // The expected text is the default in real units as valueToStateText writes it, e.g. "5.0"
        // for q, whose normalised default of 3/36 maps into 2 to 38.
        const auto defaultText = TarvproAudioProcessor::valueToStateText (parameter->convertFrom0to1 (parameter->getDefaultValue()));
        EXPECT_TRUE (text.contains (juce::String ("<PARAM id=\"") + id + "\" value=\"" + defaultText + "\"/>")) << text;
        EXPECT_FALSE (text.containsIgnoreCase ("nan")) << text;

        TarvproAudioProcessor other;
        restore (other, saved);
        EXPECT_EQ (save (other), saved);

        // One sample of 0.5 on the left channel and zeros elsewhere go through the instance that
        // holds the NaN; every output sample must be finite.
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
}
