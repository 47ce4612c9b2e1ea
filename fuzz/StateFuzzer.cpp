// Fuzzes the saved state a host hands back. Each input is a whole block as
// setStateInformation receives it. After it: the next save must be XML 1.0 as
// a strict reader (expat) has it, pass our own check of a block, hold a finite
// number for every parameter and no other value that is not a number, and
// restore, in another instance, to the same bytes; a block of audio must come
// out finite.

#include "FuzzSupport.h"

#include "processor/StateBlockCheck.h"

#include <climits>

#include <expat.h>

namespace
{
    using tarv::fuzz::fail;

    struct Instances
    {
        Instances()
        {
            // Every input starts from the same used instance, so a finding
            // reproduces on its own.
            auto& p = host.processor;

            for (auto [id, value] : { std::pair { "Fc02", 0.25f }, { "t02", 1.0f }, { "Fc09", 1.0f }, { "gain", 0.3f },
                                      { "yours", 1.0f }, { "fc", 0.5f }, { "q", 0.75f }, { "difficulty", 1.0f } })
                TarvproAudioProcessor::setAndNotify (*p.parameters.getParameter (id), value);

            p.getStateInformation (start);
        }

        tarv::fuzz::PreparedProcessor host;
        std::unique_ptr<TarvproAudioProcessor> checker = tarv::fuzz::makeProcessorWithoutLinkPort();
        juce::MemoryBlock start;
    };

    /** The save's text is a well-formed XML 1.0 document of XML's characters
        only, as a reader that takes nothing else has it: the framework's own
        reader takes far more, and our check of a block looks only for what
        that reader needs. */
    void checkStrictXml (const juce::MemoryBlock& saved)
    {
        if (saved.getSize() < 9)
            fail ("the save is shorter than a block");

        const auto* text = static_cast<const char*> (saved.getData()) + 8;
        const auto length = (int) saved.getSize() - 9;
        const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate (nullptr), XML_ParserFree);

        if (parser == nullptr)
            fail ("no XML reader");

        if (XML_Parse (parser.get(), text, length, XML_TRUE) != XML_STATUS_OK)
        {
            std::fprintf (stderr, "saved:\n%.*s\nexpat: %s at byte %ld\n", length, text,
                          XML_ErrorString (XML_GetErrorCode (parser.get())), (long) XML_GetCurrentByteIndex (parser.get()));
            fail ("the save is not XML 1.0");
        }
    }

    /** The save is well-formed as our own check has it; every parameter's node
        holds a finite number; other nodes keep what they came with, but never a
        value that is not a number. */
    void checkSavedValues (TarvproAudioProcessor& p, const juce::MemoryBlock& saved)
    {
        if (! isReadableStateBlock (saved.getData(), (int) saved.getSize()))
            fail ("the save is not a block that a restore takes");

        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

        if (xml == nullptr)
            fail ("the save does not read back as XML");

        for (auto* child : xml->getChildIterator())
        {
            const auto text = child->getStringAttribute ("value");

            if (p.parameters.getParameter (child->getStringAttribute ("id")) == nullptr)
            {
                if (child->hasAttribute ("value") && std::isnan (text.getDoubleValue()))
                    fail ("the save holds a value that is not a number");

                continue;
            }

            if (text.isEmpty() || text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf")
                || ! std::isfinite ((float) text.getDoubleValue()))
                fail ("the save holds a parameter value that is not a finite number");
        }
    }

    Instances& instance()
    {
        static Instances instances;
        return instances;
    }
}

// Made before the first input, so that waiting for the link ports' lock is not
// taken for a slow input.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& instances = instance();
    auto& p = instances.host.processor;

    p.setStateInformation (instances.start.getData(), (int) instances.start.getSize());
    p.setStateInformation (data, (int) std::min (size, (size_t) INT_MAX));

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    checkStrictXml (saved);
    checkSavedValues (p, saved);

    instances.checker->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    instances.checker->getStateInformation (again);

    if (again != saved)
    {
        std::fprintf (stderr, "saved:\n%s\nrestored and saved again:\n%s\n",
                      saved.toString().toRawUTF8() + 8, again.toString().toRawUTF8() + 8);
        fail ("the save does not restore to the same bytes");
    }

    tarv::fuzz::playBlockAndCheck (p);
    return 0;
}
