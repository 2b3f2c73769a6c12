// PNG reading and writing with libpng's simplified API.
#include "gfx/surface.h"

#include <png.h>

#include <cstring>

// Moves pixels between PNG files and 0xAARRGGBB words, in rows without padding. Both functions
// return false with the path and libpng's message in the error text, and loadPng() also turns down
// sizes outside 1 to 8192. After a failed load the image may already be resized, so its content
// must not be used.
bool loadPng(const std::string &path, MMSImage &img, std::string &error)
{
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) {
        error = path + ": " + pi.message;
        return false;
    }
    pi.format = PNG_FORMAT_BGRA;  // little endian 0xAARRGGBB words
    if (pi.width == 0 || pi.height == 0 || pi.width > 8192 || pi.height > 8192) {
        // Reading has begun but will not be finished, so libpng's state must be released here.
        png_image_free(&pi);
        error = path + ": implausible image size";
        return false;
    }
    img.w = int(pi.width);
    img.h = int(pi.height);
    img.px.assign(size_t(img.w) * size_t(img.h), 0);
    if (!png_image_finish_read(&pi, nullptr, img.px.data(), 0, nullptr)) {
        error = path + ": " + pi.message;
        png_image_free(&pi);
        return false;
    }
    return true;
}

bool savePng(const std::string &path, const uint32_t *argb, int w, int h, std::string &error)
{
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    pi.width = png_uint_32(w);
    pi.height = png_uint_32(h);
    pi.format = PNG_FORMAT_BGRA;
    // Stride 0 means tightly packed rows, so argb must hold w * h words.
    if (!png_image_write_to_file(&pi, path.c_str(), 0, argb, 0, nullptr)) {
        error = path + ": " + pi.message;
        return false;
    }
    return true;
}
