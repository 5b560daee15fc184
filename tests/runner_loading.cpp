// Esc and closing the window while loading end the process at once with exit code 0.
#include "diagnostics/guard.h"
#include "runner/startup.h"
#include <gtest/gtest.h>

// Every test starts with SDL's event queue running and a known activity text, so the message
// printed on exit can be matched exactly.
class RunnerLoadingDeath : public testing::Test {
protected:
    void SetUp() override
    {
        // In this style the child process runs the test binary afresh, SetUp included, so SDL is
        // initialised in the child itself and not inherited through a fork.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        set_activity("building kifs");
    }
    void TearDown() override { SDL_Quit(); }

    static void push(Uint32 type, SDL_Keycode key)
    {
        SDL_Event e;
        // SDL_PushEvent copies the event into the queue, so a local is enough; zeroing keeps stray
        // stack bytes out of the fields not set here.
        SDL_zero(e);
        e.type = type;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
    }
};

TEST_F(RunnerLoadingDeath, EscapeEndsWithZero)
{
    // The a key is queued ahead of Esc: it must neither end the process nor keep the Esc behind it
    // from being seen.
    EXPECT_EXIT(
        {
            push(SDL_KEYDOWN, SDLK_a);
            push(SDL_KEYDOWN, SDLK_ESCAPE);
            loading_pump();
        },
        testing::ExitedWithCode(0), "\\(Esc while loading: building kifs\\)");
}

TEST_F(RunnerLoadingDeath, CloseEndsWithZero)
{
    EXPECT_EXIT(
        {
            push(SDL_QUIT, 0);
            loading_step("kifs");
        },
        testing::ExitedWithCode(0), "\\(closed while loading: kifs\\)");
}

TEST_F(RunnerLoadingDeath, OtherKeysAreDroppedAndLoadingGoesOn)
{
    push(SDL_KEYDOWN, SDLK_SPACE);
    push(SDL_KEYDOWN, SDLK_RIGHT);
    loading_activity("waiting for the driver");
    SDL_Event e;
    // SDL_PeepEvents does not pump by itself. Peeking then finds no key press, which shows that
    // loading_activity took both off the queue.
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 0);
    EXPECT_STREQ(activity, "waiting for the driver");
}
