// The library's own state and the unit's registers, shared by its units
// (tables, Huffman loader, header writer, encoder instance, entry point).
#pragma once

#include <array>
#include <cstdint>

#include "hal/velko/jpu/jpu_enc.h"
#include "proto/jpu_regs.h"

constexpr int JPU_HUFF_TABLES = 4;  // DC 0, AC 0, DC 1, AC 1
constexpr int JPU_HUFF_VALUES = 162;
constexpr int JPU_HUFF_COUNTS = 256;  // 16 used
constexpr int JPU_QUANT_TABLES = 4;
constexpr int JPU_COMPONENTS = 4;

// One component: index, horizontal and vertical sampling, quantisation,
// DC and AC table.
struct jpu_component_t {
    uint8_t index, h, v, quant, dc, ac;
};

// The instance's copy of its parameters.
struct jpu_enc_open_t {
    uint32_t out_phys;
    uint32_t out_size;
    int32_t width;
    int32_t height;
    int32_t format;
    int32_t restart_interval;
    int32_t zero[2];
    int32_t option;
    int32_t quant_selector;
    uint8_t huff_val[JPU_HUFF_TABLES][JPU_HUFF_VALUES];
    uint8_t huff_bits[JPU_HUFF_TABLES][JPU_HUFF_COUNTS];
    uint8_t quant[JPU_QUANT_TABLES][64];
    jpu_component_t comp[JPU_COMPONENTS];
};

struct jpu_inst_t {
    jpu_enc_open_t open;
    uint32_t out_start, out_end, out_write;
    int32_t format;
    int32_t width, height;
    int32_t aligned_width, aligned_height;
    int32_t restart_interval;
    int rotation_on, mirror_on, mirror_dir, rotation;
    uint16_t header_counter;
    int prepared;
    // The unit's block description.
    int comp_count, blocks_per_mcu, format_code, block_pattern, block_rest;
};

struct jpu_pool_t {
    int in_use;
    jpu_inst_t inst;
};

struct jpu_handle_t {
    int in_use;
    jpu_inst_t *inst;
    intptr_t phys_minus_virt;
};

// Argument of the header command.
struct jpu_header_param_t {
    int32_t zero0;
    uint8_t *buf;
    uint32_t size;  // replaced by the header length
    int32_t zero1;
    int dqt_one_segment;
    int dht_one_segment;
    int no_app9;
    int pad;
};

extern volatile uint8_t *gVirtualRegBaseAddr;
extern jpu_copy_fn jpu_memcpy;
extern jpu_fill_fn jpu_memset;
extern jpu_wait_fn jpu_interrupt;
extern jpu_pool_t jpu_codecInstPool;
extern jpu_inst_t *jpu_running;
extern jpu_handle_t jpu_handle;

void jpu_write_reg(uint32_t offset, uint32_t value);
uint32_t jpu_read_reg(uint32_t offset);

// Default tables.
extern const uint8_t cDefHuffBits[JPU_HUFF_TABLES][16];
extern const uint8_t cDefHuffVal[JPU_HUFF_TABLES][JPU_HUFF_VALUES];
extern const uint8_t jpu_quant_defaults[2][64];
extern const jpu_component_t jpu_component_tables[5][JPU_COMPONENTS];
// [format][selector][component table][coefficient]: the first word of each
// 8-byte entry is the value the unit multiplies by.
using jpu_qmat_t = std::array<std::array<std::array<std::array<std::array<uint32_t, 2>, 64>, 3>, 4>, 5>;
extern const jpu_qmat_t QMAT_DATA_TAB;

// Inner operations; each answers a result code.
int jpu_reset_pool(void);
int jpu_open_encoder(jpu_inst_t **inst, const jpu_enc_open_t *param);
int jpu_prepare_encoder(jpu_inst_t *inst, const void *output);
int jpu_set_option(jpu_inst_t *inst, int command, void *arg);
int jpu_start_encoding(jpu_inst_t *inst, const jpu_frame_param_t *planes);
int jpu_finish_encoding(jpu_inst_t *inst, jpu_output_t *output);
int jpu_close_encoder(jpu_inst_t *inst);

int jpu_make_header(jpu_inst_t *inst, jpu_header_param_t *param);
// 0, or JPU_RET_INVALID_PARAM for a table that cannot be loaded.
int jpu_load_huffman(const jpu_inst_t *inst);
int jpu_load_quant(const jpu_inst_t *inst);

enum jpu_option_t {
    JPU_OPT_ROTATION_ON = 0,
    JPU_OPT_ROTATION_OFF = 1,
    JPU_OPT_MIRROR_ON = 2,
    JPU_OPT_MIRROR_OFF = 3,
    JPU_OPT_MIRROR_DIR = 4,
    JPU_OPT_ROTATION_ANGLE = 5,
    JPU_OPT_HEADER = 10,
};
