// Tests' reading of a JPEG file with libjpeg: its size, its pixels in the
// colour space asked for (3 bytes a pixel) and whether libjpeg warned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <jpeglib.h>

struct decoded_jpeg {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    long warnings = 0;
    std::vector<uint8_t> pixels;

    // Needs x below width and y below height, as nothing is checked here. In an image 10 wide, (2,
    // 1) starts at byte (10 + 2) * 3 = 36.
    const uint8_t *at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

inline decoded_jpeg decode_jpeg(const void *data, size_t len, J_COLOR_SPACE space)
{
    decoded_jpeg d;
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, static_cast<const unsigned char *>(data), len);
    if (jpeg_read_header(&c, TRUE) == JPEG_HEADER_OK) {
        c.out_color_space = space;
        jpeg_start_decompress(&c);
        d.width = static_cast<int>(c.output_width);
        d.height = static_cast<int>(c.output_height);
        // The component count stored in the file, which can differ from the 3 bytes a pixel
        // written to pixels.
        d.components = c.num_components;
        d.pixels.resize(static_cast<size_t>(d.width) * d.height * 3);
        while (c.output_scanline < c.output_height) {
            // libjpeg advances output_scanline with each row read, so the target row moves along
            // with it.
            JSAMPROW row = d.pixels.data() + c.output_scanline * static_cast<size_t>(d.width) * 3;
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        d.ok = true;
    }
    // Warnings mark damage that libjpeg decoded past, so ok can be true with a count above zero.
    d.warnings = err.num_warnings;
    jpeg_destroy_decompress(&c);
    return d;
}
