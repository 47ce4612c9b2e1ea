#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
    // Under Xvfb with no window manager some property changes fail harmlessly;
    // Xlib's default handler would end the process.
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

    /** CTest counts a program whose cases were skipped as passed: each skipped
        case and its reason go to the file TARV_SKIPPED_LOG names, which the
        test command lists after its summary. */
    class SkipRecorder : public ::testing::EmptyTestEventListener
    {
    public:
        explicit SkipRecorder (const char* path) : log (path, std::ios::app) {}

    private:
        void OnTestPartResult (const ::testing::TestPartResult& result) override
        {
            if (result.skipped())
            {
                reason = result.message();
                std::replace (reason.begin(), reason.end(), '\n', ' ');
            }
        }

        void OnTestStart (const ::testing::TestInfo&) override { reason.clear(); }

        void OnTestEnd (const ::testing::TestInfo& info) override
        {
            if (! info.result()->Skipped())
                return;

            log << info.test_suite_name() << "." << info.name() << ": "
                << (reason.empty() ? "no reason given" : reason) << std::endl;
        }

        std::ofstream log;
        std::string reason;
    };
}

int main (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);

    ::testing::InitGoogleTest (&argc, argv);

    if (const auto* path = std::getenv ("TARV_SKIPPED_LOG"); path != nullptr && *path != '\0')
        ::testing::UnitTest::GetInstance()->listeners().Append (new SkipRecorder (path));

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
