// PNG files of canvases and RGBA pictures, through stb_image_write (developer tools and test fixtures).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "draw/png.h"

int canvas_write_png(const canvas* c, const char* path)
{
    if (!c || !c->px || !path) return 1;
    return stbi_write_png(path, c->w, c->h, 4, c->px, c->w * 4) ? 0 : 1;
}

int grey_write_png(const unsigned char* pixels, int width, int height, const char* path)
{
    if (!pixels || !path || width <= 0 || height <= 0) return 1;
    return stbi_write_png(path, width, height, 1, pixels, width) ? 0 : 1;
}
