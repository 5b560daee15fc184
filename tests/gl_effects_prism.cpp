// The prism scene's layer under a real (software) OpenGL context: the risograph print gives paper where
// there is no ink, the key colour where the key is solid, dots of ink where a plate is inked.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cmath>
#include <vector>
#include "draw/canvas.h"
#include "gpu/gl.h"
#include "effects/effect_draw.h"
#include "effects/effect_gpu.h"
#include "scenes/scene.h"

namespace {

const float PAPER[3] = {0.969f, 0.941f, 0.902f};
const float KEY[3] = {0.169f, 0.145f, 0.251f};
const int W = 160, H = 90;

class Riso : public ::testing::Test {
protected:
    static SDL_Window* window;
    static SDL_GLContext context;
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("riso", 0, 0, 64, 36, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        ASSERT_NE(context, nullptr) << SDL_GetError();
        ASSERT_EQ(gl_load_entry_points((gl_lookup_fn)SDL_GL_GetProcAddress), 0);
        gl_init_state();
        ASSERT_EQ(build_shared_programs(), 0);
        make_layer_textures();
    }
    static void TearDownTestSuite() {
        free_target_pool();
        effect_gpu_forget();
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // Draws a uniform ink canvas as the prism layer and reads the picture back as floats (rows bottom first).
    std::vector<float> print(rgba ink, float snare = 0) {
        canvas* c = canvas_create(PRISM_W, PRISM_H);
        canvas_fill(c, ink, BLEND_NORMAL);
        draw_request r = {};
        r.effect = -1;
        r.canvas = c;
        r.prism_layer = 1;
        r.picture_width = W;
        r.picture_height = H;
        r.snare = snare;
        int flip = -1;
        draw_layer(r, TARGET_PICTURE, &flip);
        EXPECT_EQ(flip, 0) << "the print is stored bottom row first like every target";
        render_target* t = pooled_target(W, H, TARGET_PICTURE);
        std::vector<unsigned char> bytes((size_t)W * H * 4);
        gl.BindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
        gl.ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        EXPECT_EQ(gl.GetError(), (GLenum)GL_NO_ERROR);
        canvas_free(c);
        std::vector<float> out(bytes.size());
        for (size_t i = 0; i < bytes.size(); i++) out[i] = bytes[i] / 255.0f;
        return out;
    }
};
SDL_Window* Riso::window = nullptr;
SDL_GLContext Riso::context = nullptr;

}  // namespace

TEST_F(Riso, UniformsAreThere) {
    GLuint p = prism_program.program;
    ASSERT_NE(p, 0u);
    EXPECT_GE(gl.GetUniformLocation(p, "uD"), 0);
    EXPECT_GE(prism_program.R, 0);
    EXPECT_GE(gl.GetUniformLocation(p, "uMis"), 0);
}

TEST_F(Riso, NoInkIsGrainyPaper) {
    std::vector<float> px = print(rgba{0, 0, 0, 1});
    for (int i = 0; i < W * H; i++) {
        const float* p = &px[(size_t)i * 4];
        float grain = p[0] / PAPER[0];
        ASSERT_GT(grain, 0.93f) << i;
        ASSERT_LT(grain, 1.02f) << i;
        // Grain scales all three channels alike: the colour is the paper's, nothing printed on it.
        for (int ch = 1; ch < 3; ch++) ASSERT_NEAR(p[ch], PAPER[ch] * grain, 2.5f / 255.0f) << i << " channel " << ch;
        ASSERT_EQ(p[3], 1.0f);
    }
}

TEST_F(Riso, SolidKeyIsTheKeyColour) {
    std::vector<float> px = print(rgba{0, 0, 1, 1}, 0.6f);
    for (int i = 0; i < W * H; i++)
        for (int ch = 0; ch < 3; ch++) {
            // 92 % key over the paper: within the paper's 8 % share of the key colour.
            float v = px[(size_t)i * 4 + ch];
            ASSERT_GT(v, 0.92f * KEY[ch] + 0.08f * PAPER[ch] * 0.93f - 2.0f / 255.0f) << i;
            ASSERT_LT(v, 0.92f * KEY[ch] + 0.08f * PAPER[ch] * 1.02f + 2.0f / 255.0f) << i;
        }
}

TEST_F(Riso, InkedPlatesPrintDots) {
    std::vector<float> rose = print(rgba{0.5f, 0, 0, 1});
    std::vector<float> blue = print(rgba{0, 0.5f, 0, 1});
    int rose_dots = 0, blue_dots = 0, paper_rose = 0;
    for (int i = 0; i < W * H; i++) {
        const float* r = &rose[(size_t)i * 4];
        const float* b = &blue[(size_t)i * 4];
        if (r[1] < 0.8f * PAPER[1]) rose_dots++;       // rose ink takes green away
        if (r[1] > 0.9f) paper_rose++;                 // and leaves paper between the dots
        if (b[0] < 0.8f * PAPER[0]) blue_dots++;       // blue ink takes red away
        ASSERT_GT(r[0], 0.85f) << "rose keeps the red";
    }
    EXPECT_GT(rose_dots, W * H / 5);
    EXPECT_GT(paper_rose, W * H / 10);
    EXPECT_GT(blue_dots, W * H / 5);
}
