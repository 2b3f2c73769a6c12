// The simulated unit's scan: libjpeg encodes the raw planes with the
// unit's quantisers and the standard Huffman tables; its own header is
// dropped, since the library in front of the unit writes that.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "jpu_sim.h"

namespace {

// Maps a zig-zag index to its row-by-row place in the 8x8 block: index 2 gives 8, the first cell
// of the second row. The job's quantisers come in zig-zag order, while libjpeg's quantval is
// indexed in natural order.
const uint8_t zigzag_to_natural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// mgr has to stay the first member: libjpeg hands back a pointer to it, and trap_error casts that
// pointer to the whole struct to reach jump.
struct error_trap_t {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The 1 makes setjmp in jpu_sim_encode come back
// non-zero, which selects its cleanup branch.
void trap_error(j_common_ptr cinfo) { longjmp(reinterpret_cast<error_trap_t *>(cinfo->err)->jump, 1); }

// Must run after jpeg_set_defaults and jpeg_set_colorspace, which fill in their own sampling
// factors and table numbers, and before jpeg_start_compress reads them. The tables come from
// libjpeg's pool and go with jpeg_destroy_compress.
void set_components(jpeg_compress_struct &c, const jpu_sim_job_t &job)
{
    const bool sub = job.format_code == 2;
    for (int i = 0; i < job.components; i++) {
        jpeg_component_info &comp = c.comp_info[i];
        // With format code 2 the first component is sampled 2x2 and the others 1x1, so a 16x16
        // block carries 16x16 luma and 8x8 samples per chroma plane.
        comp.h_samp_factor = comp.v_samp_factor = i == 0 && sub ? 2 : 1;
        comp.quant_tbl_no = i;
        comp.dc_tbl_no = comp.ac_tbl_no = i ? 1 : 0;
        JQUANT_TBL *table = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&c));
        for (int k = 0; k < 64; k++)
            table->quantval[zigzag_to_natural[k]] = job.quant[i][k];
        table->sent_table = FALSE;
        c.quant_tbl_ptrs[i] = table;
    }
}

// Rows of every plane for one call of jpeg_write_raw_data.
void point_rows(const jpu_sim_job_t &job, int first, int rows_y, JSAMPROW rows[3][16])
{
    for (int i = 0; i < job.components; i++) {
        int sub = i && job.format_code == 2 ? 2 : 1;
        // For first 16 and rows_y 16 in 4:2:0, luma gets rows 16 to 31 and chroma rows 8 to 15.
        int start = first / sub, count = rows_y / sub;
        for (int r = 0; r < count; r++)
            rows[i][r] = const_cast<JSAMPROW>(job.planes[i] + static_cast<size_t>(start + r) *
                                                                  static_cast<size_t>(job.strides[i]));
    }
}

// Holds nothing that needs destroying: libjpeg's errors jump out of it.
void run(jpeg_compress_struct &c, const jpu_sim_job_t &job, unsigned char **out, unsigned long *out_len)
{
    // jpeg_write_raw_data takes one full MCU row per call: 16 luma lines with 2x2 sampling, 8
    // without.
    const int group = job.format_code == 2 ? 16 : 8;
    JSAMPROW rows[3][16] = {};
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    jpeg_mem_dest(&c, out, out_len);
    c.image_width = static_cast<JDIMENSION>(job.width);
    c.image_height = static_cast<JDIMENSION>(job.height);
    c.input_components = job.components;
    c.in_color_space = job.components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, job.components == 1 ? JCS_GRAYSCALE : JCS_YCbCr);
    // Set after jpeg_set_defaults, which would put both this flag and the restart interval back to
    // zero.
    c.raw_data_in = TRUE;
    c.restart_interval = static_cast<unsigned int>(job.restart_interval);
    set_components(c, job);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < job.height; y += group) {
        point_rows(job, y, group, rows);
        jpeg_write_raw_data(&c, planes, static_cast<JDIMENSION>(group));
    }
    jpeg_finish_compress(&c);
}

// Offset of the SOS marker in a whole JPEG file, or 0.
size_t scan_offset(const uint8_t *file, size_t len)
{
    // Starts behind the two-byte SOI marker, so a real hit is at least 2 and 0 is free to mean not
    // found.
    size_t pos = 2;
    while (pos + 4 <= len && file[pos] == 0xFF) {
        if (file[pos + 1] == 0xDA)
            return pos;
        // The big-endian length counts its own two bytes but not the marker: a length of 0x0043
        // moves on by 69.
        pos += 2 + (static_cast<size_t>(file[pos + 2]) << 8 | file[pos + 3]);
    }
    return 0;
}

}  // namespace

bool jpu_sim_encode(const jpu_sim_job_t &job, uint8_t **scan, size_t *length)
{
    const int group = job.format_code == 2 ? 16 : 8;
    // libjpeg gets no padded rows, so both sides must be whole MCUs: a height of 1080 is refused
    // for code 2 (remainder 8) and taken for code 4.
    if ((job.format_code != 2 && job.format_code != 4) || job.width % group || job.height % group)
        return false;
    jpeg_compress_struct c{};
    error_trap_t trap{};
    c.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = trap_error;
    unsigned char *file = nullptr;
    unsigned long file_len = 0;
    // Armed before jpeg_create_compress, because that call can already raise an error.
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&c);
        free(file);
        return false;
    }
    jpeg_create_compress(&c);
    run(c, job, &file, &file_len);
    jpeg_destroy_compress(&c);
    size_t sos = scan_offset(file, file_len);
    if (!sos) {
        free(file);
        return false;
    }
    *length = file_len - sos;
    *scan = static_cast<uint8_t *>(malloc(*length));
    if (*scan)
        memcpy(*scan, file + sos, *length);
    free(file);
    return *scan != nullptr;
}
