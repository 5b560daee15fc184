// What scene tests share: the scenes' start-up (value noise, fonts, the points data, the canvases) once per
// suite, and the length of a bar and a beat in the scenes' single precision.
#pragma once
#include <gtest/gtest.h>
#include "draw/font.h"
#include "scenes/points.h"
#include "scenes/scene.h"

const float BAR = (float)SCENE_SECONDS_PER_BAR;
const float BEAT = (float)SCENE_SECONDS_PER_BEAT;

class SceneFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        noise_init();
        ASSERT_EQ(fonts_init(), 0);
        ASSERT_EQ(points_init(), 0);
        ASSERT_EQ(scene_canvases_init(), 0);
    }
};
