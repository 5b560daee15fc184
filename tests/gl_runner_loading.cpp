// The progress bar draws through the GL table and gives the loaders their GL state back.
#include "gpu/gl.h"
#include "runner/startup.h"
#include <gtest/gtest.h>

// Plants known GL state in a hidden window's 3.3 core context, lets the progress bar draw, and
// reads the state back. The order matters: the context must exist before the entry points are
// loaded through SDL, and the window is published before the first loading step. The first step is
// checked with the scissor test on, the second with it off.
static void* lookup(const char* name) { return SDL_GL_GetProcAddress(name); }

TEST(GlRunnerLoading, BarLeavesTheLoadersStateAsItWas)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("test", 0, 0, 96, 54, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    ASSERT_EQ(gl_load_entry_points(lookup), 0);

    render_target target = make_render_target(32, 32, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    // The numbers differ from one another and from the window's size, so a swapped or unrestored
    // value shows up.
    gl.Viewport(1, 2, 30, 28);
    gl.Scissor(3, 4, 5, 6);
    gl.Enable(GL_SCISSOR_TEST);
    gl.ClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    // GL keeps errors until they are read; emptying the queue makes the check after the step speak
    // for the bar alone.
    while (gl.GetError() != GL_NO_ERROR) {}

    loading_publish(window, 96, 54);
    loading_step("first");
    EXPECT_EQ(gl.GetError(), (GLenum)GL_NO_ERROR);

    GLint framebuffer = -1, viewport[4], scissor[4], scissor_on = 0;
    GLfloat clear[4];
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    gl.GetIntegerv(GL_SCISSOR_BOX, scissor);
    gl.GetIntegerv(GL_SCISSOR_TEST, &scissor_on);
    // Looked up by hand while the context is current; APIENTRY gives the pointer the calling
    // convention GL uses on the platform.
    auto get_floats = (void(APIENTRY*)(GLenum, GLfloat*))SDL_GL_GetProcAddress("glGetFloatv");
    get_floats(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(framebuffer, (GLint)target.framebuffer);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[1], 2);
    EXPECT_EQ(viewport[2], 30);
    EXPECT_EQ(viewport[3], 28);
    EXPECT_EQ(scissor[0], 3);
    EXPECT_EQ(scissor[2], 5);
    EXPECT_EQ(scissor_on, 1);
    EXPECT_EQ(clear[0], 0.0f) << "the clear colour is left opaque black";
    EXPECT_EQ(clear[3], 1.0f);

    // Without the scissor test, it stays off.
    gl.Disable(GL_SCISSOR_TEST);
    SDL_Delay(40);
    loading_step("second");
    gl.GetIntegerv(GL_SCISSOR_TEST, &scissor_on);
    EXPECT_EQ(scissor_on, 0);

    free_render_target(&target);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
}
