// The PNG reader of stb_image, compiled into the including file as static functions (each test file that
// reads pictures includes it once).
#pragma once
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>
