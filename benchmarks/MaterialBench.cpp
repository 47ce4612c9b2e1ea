// Loading a five-minute stereo 44.1 kHz WAV file the way the file dialog's
// completion does (decode, hand over to the processor), against decoding it
// with a bare AudioFormatReader::read into a buffer of its own.
// Targets: "time_vs_bare" at most 1.2; "peak_vs_decoded" (the process's peak
// resident memory during one load, over the decoded size) at most 2.1.
// The refusal of a 44-byte header stating 1 GiB of samples, against the same
// bare read: "time_vs_bare" and "peak_vs_decoded" both far below 0.01.
// Loading a five-minute VBR MP3 file (lame -V 2) the same way, against
// mpg123's own decode of it to floats in memory (mpg123_read in a loop):
// "time_vs_bare" at most 1.2.

#include <benchmark/benchmark.h>

#include "editor/PluginEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace
{
    constexpr int sampleRate = 44100;
    constexpr int lengthInFrames = 5 * 60 * sampleRate;
    constexpr double decodedBytes = (double) lengthInFrames * 2 * sizeof (float);

    /** Writes a five-minute stereo 16-bit WAV file, a second at a time, each
        second's samples as `fill` leaves them in the buffer it is given. */
    void writeFiveMinutes (const juce::File& file, const std::function<void (juce::AudioBuffer<float>&, int second)>& fill)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(),
                                                                              sampleRate, 2, 16, {}, 0));
        juce::AudioBuffer<float> chunk (2, sampleRate);

        for (int second = 0; second < lengthInFrames / sampleRate; ++second)
        {
            fill (chunk, second);
            writer->writeFromAudioSampleBuffer (chunk, 0, chunk.getNumSamples());
        }
    }

    /** The benchmark's file, written once per run and removed at exit: the same second of noise over and over. */
    const juce::File& testFile()
    {
        static juce::TemporaryFile file (".wav");
        static const bool written = []
        {
            juce::Random random (3);

            writeFiveMinutes (file.getFile(), [&random] (juce::AudioBuffer<float>& chunk, int second)
            {
                for (int c = 0; c < 2 && second == 0; ++c)
                    for (int i = 0; i < chunk.getNumSamples(); ++i)
                        chunk.setSample (c, i, random.nextFloat() - 0.5f);
            });

            return true;
        }();

        juce::ignoreUnused (written);
        return file.getFile();
    }

    /** Reads one "Vm..." line of /proc/self/status, in bytes. */
    double statusBytes (const std::string& key)
    {
        std::ifstream status ("/proc/self/status");

        for (std::string line; std::getline (status, line);)
            if (line.rfind (key + ":", 0) == 0)
                return std::stod (line.substr (key.size() + 1)) * 1024.0;

        return 0.0;
    }

    /** Starts a new peak: the kernel's high-water mark drops to the current resident size. */
    double resetPeak()
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
        return statusBytes ("VmRSS");
    }

    double secondsOf (const std::function<void()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    void bareRead()
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (testFile()));
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[lengthInFrames - 1]);
    }

    void bareReadBench (benchmark::State& state)
    {
        double peak = 0.0;

        for (auto _ : state)
        {
            const auto before = resetPeak();
            bareRead();
            peak = juce::jmax (peak, statusBytes ("VmHWM") - before);
        }

        state.counters["peak_vs_decoded"] = peak / decodedBytes;
    }

    /** The completion's path on `url` in each iteration, timed against `bare`, a
        bare decode run just before it of a file that decodes to `decoded` bytes;
        `check` names what went wrong, if anything. */
    void againstBareRead (benchmark::State& state, const juce::URL& url, const std::function<void()>& bare, double decoded,
                          const std::function<const char* (TarvproAudioProcessor&, bool loaded)>& check)
    {
        TarvproAudioProcessor processor;
        TarvproAudioProcessorEditor editor (processor);

        double loadSeconds = 0.0, bareSeconds = 0.0, peak = 0.0;

        for (auto _ : state)
        {
            // The processor lets go of the previous file, so that each load starts from the same place.
            processor.installFile (nullptr, nullptr, 0);
            bareSeconds += secondsOf (bare);

            const auto before = resetPeak();
            bool loaded = false;
            const auto seconds = secondsOf ([&] { loaded = editor.loadAudioFile (url); });
            peak = juce::jmax (peak, statusBytes ("VmHWM") - before);

            if (const auto* error = check (processor, loaded))
                state.SkipWithError (error);

            loadSeconds += seconds;
            state.SetIterationTime (seconds);
        }

        state.counters["time_vs_bare"] = loadSeconds / bareSeconds;
        state.counters["peak_vs_decoded"] = peak / decoded;
        state.counters["peak_bytes"] = peak;
    }

    void completionPathBench (benchmark::State& state)
    {
        againstBareRead (state, juce::URL (testFile()), bareRead, decodedBytes, [] (TarvproAudioProcessor& processor, bool loaded) {
            return loaded && processor.fileLength.load() == (juce::uint64) lengthInFrames ? nullptr : "the file did not load";
        });
    }

    /** A WAV header alone, 16-bit stereo, whose data chunk states 1 GiB. */
    const juce::File& damagedFile()
    {
        static juce::TemporaryFile file (".wav");
        static const bool written = []
        {
            juce::MemoryOutputStream out;
            out.write ("RIFF", 4);
            out.writeInt (36 + (1 << 30));
            out.write ("WAVEfmt ", 8);
            out.writeInt (16);
            out.writeShort (1);
            out.writeShort (2);
            out.writeInt (sampleRate);
            out.writeInt (sampleRate * 4);
            out.writeShort (4);
            out.writeShort (16);
            out.write ("data", 4);
            out.writeInt (1 << 30);
            return file.getFile().replaceWithData (out.getData(), out.getDataSize());
        }();

        juce::ignoreUnused (written);
        return file.getFile();
    }

    /** The completion's path refusing a damaged file. */
    void refusalBench (benchmark::State& state)
    {
        againstBareRead (state, juce::URL (damagedFile()), bareRead, decodedBytes, [] (TarvproAudioProcessor&, bool loaded) {
            return loaded ? "the damaged file loaded" : nullptr;
        });
    }

    //==============================================================================
    /** Five minutes of something like music, coded by lame at -V 2 (varying bit
        rate) once per run: chords whose notes come and go over quiet noise, for
        frames of every size. Does not exist when lame could not be run. */
    const juce::File& mp3File()
    {
        static juce::TemporaryFile wavFile (".wav"), file (".mp3");
        static const bool written = []
        {
            juce::Random random (5);

            writeFiveMinutes (wavFile.getFile(), [&random] (juce::AudioBuffer<float>& chunk, int second)
            {
                const double notes[] = { 220.0, 277.18, 329.63, 440.0, 554.37, 659.26 };

                for (int c = 0; c < 2; ++c)
                {
                    for (int i = 0; i < sampleRate; ++i)
                    {
                        const auto t = (double) (second * sampleRate + i) / sampleRate;
                        double sum = 0.0;

                        for (int n = 0; n < 6; ++n)
                            sum += 0.08 * std::max (0.0, std::sin (0.3 * t * (n + 1) + c)) * std::sin (2.0 * juce::MathConstants<double>::pi * notes[n] * t);

                        chunk.setSample (c, i, (float) sum + 0.02f * (random.nextFloat() - 0.5f));
                    }
                }
            });

            juce::ChildProcess lame;
            return lame.start (juce::StringArray { "lame", "--quiet", "-V", "2", wavFile.getFile().getFullPathName(),
                                                   file.getFile().getFullPathName() })
                && lame.waitForProcessToFinish (10 * 60 * 1000) && lame.getExitCode() == 0;
        }();

        juce::ignoreUnused (written);
        return file.getFile();
    }

    /** mpg123's own decode of the MP3 file, to floats at its rate and in its
        channels, into a block of memory as large as the drawer's two arrays. */
    void bareMpg123Decode()
    {
        auto* handle = mpg123_new (nullptr, nullptr);
        mpg123_format_none (handle);
        mpg123_format (handle, sampleRate, MPG123_STEREO, MPG123_ENC_FLOAT_32);

        const auto capacity = (size_t) (decodedBytes + 64 * 1152 * 2 * sizeof (float));
        auto* decoded = static_cast<unsigned char*> (std::calloc (capacity, 1));
        size_t filled = 0, done = 0;
        auto result = mpg123_open (handle, mp3File().getFullPathName().toRawUTF8());

        // The first read only tells the format.
        for (; (result == MPG123_OK || result == MPG123_NEW_FORMAT) && filled < capacity; filled += done)
            result = mpg123_read (handle, decoded + filled, capacity - filled, &done);

        benchmark::DoNotOptimize (decoded[filled / 2]);
        std::free (decoded);
        mpg123_delete (handle);
    }

    void completionPathMp3Bench (benchmark::State& state)
    {
        if (! mp3File().existsAsFile() || mp3File().getSize() == 0)
        {
            state.SkipWithError ("lame, which codes the MP3 file, could not be run");
            return;
        }

        againstBareRead (state, juce::URL (mp3File()), bareMpg123Decode, decodedBytes, [] (TarvproAudioProcessor& processor, bool loaded) {
            // lame's Info tag states its delay and padding, which are trimmed.
            return loaded && processor.fileLength.load() == (juce::uint64) lengthInFrames ? nullptr : "the MP3 file did not load whole";
        });
    }
}

BENCHMARK (bareReadBench)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (completionPathBench)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10);
BENCHMARK (refusalBench)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10);
BENCHMARK (completionPathMp3Bench)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10);
