// ARGB pixel buffers and the drawing operations of the compositor.
#pragma once

#include "mms/mmsfbbase.h"

#include <cstdint>
#include <string>
#include <vector>

struct MMSImage {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> px;  // 0xAARRGGBB, not premultiplied
};

struct Surface {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> px;
    void resize(int width, int height)
    {
        w = width;
        h = height;
        px.assign(size_t(width) * size_t(height), 0xff000000u);
    }
};

MMSFBRectangle intersect(const MMSFBRectangle &a, const MMSFBRectangle &b);
uint32_t blendPixel(uint32_t dst, uint32_t src);
void fillRect(Surface &s, const MMSFBRectangle &r, const MMSFBRectangle &clip, uint32_t argb);
// Stretches the image over dst (nearest pixel) and blends it in.
void drawImage(Surface &s, const MMSImage &img, const MMSFBRectangle &dst, const MMSFBRectangle &clip);

// PNG files.  Errors come back as text for the caller's error line.
bool loadPng(const std::string &path, MMSImage &img, std::string &error);
bool savePng(const std::string &path, const uint32_t *argb, int w, int h, std::string &error);

// Text with FreeType; one face for the whole framework.
bool fontOpen(const std::string &path, std::string &error);
enum TextAlign { TEXT_LEFT, TEXT_CENTER, TEXT_RIGHT };
void drawText(Surface &s, const MMSFBRectangle &box, const MMSFBRectangle &clip, const std::string &text,
              int pixelSize, uint32_t argb, TextAlign align);
