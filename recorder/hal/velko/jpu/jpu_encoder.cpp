// The one encoder instance: open, prepare, options, start and finish of a
// frame, close.  Each operation first checks that it was given the pool's
// instance.
#include "hal/velko/jpu/jpu_state.h"

#include "platform/platform.h"

// Keeps the unit's single encoder instance and drives its registers relative to
// gVirtualRegBaseAddr. An instance is opened (zeroed, parameters copied, sides aligned), prepared
// (block layout chosen by format), started and finished, in that order. jpu_running names the
// instance from a start until its frame is finished or given up, and blocks another start, a
// prepare or a close meanwhile. The register base and the copy and fill callbacks must be set
// before the pool is reset or an instance opened.
volatile uint8_t *gVirtualRegBaseAddr;
jpu_copy_fn jpu_memcpy;
jpu_fill_fn jpu_memset;
jpu_wait_fn jpu_interrupt;
jpu_pool_t jpu_codecInstPool;
jpu_inst_t *jpu_running;

void jpu_write_reg(uint32_t offset, uint32_t value)
{
    plat_reg_write32(reinterpret_cast<volatile uint32_t *>(gVirtualRegBaseAddr + offset), value);
}

uint32_t jpu_read_reg(uint32_t offset)
{
    return *reinterpret_cast<volatile uint32_t *>(gVirtualRegBaseAddr + offset);
}

namespace {

bool is_pool_instance(const jpu_inst_t *inst) { return inst && inst == &jpu_codecInstPool.inst; }

int32_t align_up(int32_t value, int32_t step) { return (value + step - 1) / step * step; }

// For 4:2:0 the 6 blocks, 3 components, pattern 10 and rest 5 make 0x63A55; for grey the values 1,
// 1, 5 and 0 make 0x11500. The fields are filled in by jpu_prepare_encoder.
uint32_t block_word(const jpu_inst_t *inst)
{
    return static_cast<uint32_t>(inst->comp_count << 12 | inst->blocks_per_mcu << 16 |
                                 inst->block_pattern << 8 | inst->block_rest << 4 | inst->block_rest);
}

int pattern_of(int format)
{
    static const int pattern[5] = {10, 9, 6, 5, 5};
    return pattern[format];
}

// Quarter turns go in bits 0 and 1, the mirror direction in bits 2 and 3, and bit 4 is set if
// either switch is on: 90 degrees with direction 2 gives 1 + 8 + 16 = 25.
uint32_t orientation_flags(const jpu_inst_t *inst)
{
    uint32_t flags = 0;
    if (inst->rotation_on)
        flags |= static_cast<uint32_t>(inst->rotation / 90);
    if (inst->mirror_on)
        flags |= static_cast<uint32_t>(inst->mirror_dir) << 2;
    if (inst->rotation_on || inst->mirror_on)
        flags |= 16;
    return flags;
}

void program_buffer(const jpu_inst_t *inst)
{
    // The scan goes 600 bytes in, but the write pointer below is set to out_start;
    // jpu_finish_encoding subtracts that same start and adds the 600 back.
    jpu_write_reg(JPU_REG_SCAN_START, inst->out_start + JPU_HEADER_SPACE);
    jpu_write_reg(JPU_REG_BUF_END, inst->out_end);
    jpu_write_reg(JPU_REG_BUF_WRITE, inst->out_start);
    jpu_write_reg(JPU_REG_R210, inst->out_start);
    jpu_write_reg(JPU_REG_R22C, 0);
    jpu_write_reg(JPU_REG_R21C, 64);
    jpu_write_reg(JPU_REG_R214, inst->out_start);
    jpu_write_reg(JPU_REG_R218, 0);
    jpu_write_reg(JPU_REG_R110, 0);
    jpu_write_reg(JPU_REG_R114, 0);
    jpu_write_reg(JPU_REG_R140, 0);
    jpu_write_reg(JPU_REG_R144, 127);
    jpu_write_reg(JPU_REG_R148, 64);
    jpu_write_reg(JPU_REG_R14C, 64);
    jpu_write_reg(JPU_REG_R010, 24);
}

void program_picture(jpu_inst_t *inst, const jpu_frame_param_t *planes)
{
    jpu_write_reg(JPU_REG_SIZE, static_cast<uint32_t>(inst->aligned_height | inst->aligned_width << 16));
    jpu_write_reg(JPU_REG_ORIENT, orientation_flags(inst));
    if (inst->rotation_on && (inst->rotation == 90 || inst->rotation == 270)) {
        if (inst->format == JPU_FORMAT_422 || inst->format == JPU_FORMAT_422_V)
            inst->format = inst->format == JPU_FORMAT_422 ? JPU_FORMAT_422_V : JPU_FORMAT_422;
        inst->block_pattern = pattern_of(inst->format);
        jpu_write_reg(JPU_REG_BLOCKS, block_word(inst));
    }
    jpu_write_reg(JPU_REG_Y, planes->y_phys);
    jpu_write_reg(JPU_REG_CB, planes->cb_phys);
    jpu_write_reg(JPU_REG_CR, planes->cr_phys);
    jpu_write_reg(JPU_REG_Y_STRIDE, static_cast<uint32_t>(inst->aligned_width));
    const bool half =
        inst->format == JPU_FORMAT_420 || inst->format == JPU_FORMAT_422 || inst->format == JPU_FORMAT_GREY;
    // A luma stride of 1920 gives 960 for the halved formats, and a non-zero option doubles it to
    // 1920.
    uint32_t chroma = static_cast<uint32_t>(half ? inst->aligned_width / 2 : inst->aligned_width);
    jpu_write_reg(JPU_REG_C_STRIDE, inst->open.option ? chroma * 2 : chroma);
}

}  // namespace

int jpu_reset_pool(void)
{
    // Needs jpu_memset to be set. Clearing in_use lets the next open succeed even if the last
    // instance was not closed.
    jpu_memset(&jpu_codecInstPool, 0, sizeof jpu_codecInstPool);
    return 0;
}

int jpu_open_encoder(jpu_inst_t **out, const jpu_enc_open_t *param)
{
    // Buffer sizes run from 1024 to 16776192 bytes (16383 x 1024) in steps of 1024, and sides from
    // 16 to 8192. The format is not tested here, so the caller must have done it.
    if (!out || !param || param->out_phys % 8 || param->out_size % 1024 || param->out_size < 1024 ||
        param->out_size > 0xFFFC00 || param->width < 16 || param->width > 8192 || param->height < 16 ||
        param->height > 8192)
        return JPU_RET_INVALID_PARAM;
    if (jpu_codecInstPool.in_use)
        return JPU_RET_FAILURE;
    jpu_codecInstPool.in_use = 1;
    jpu_inst_t *inst = &jpu_codecInstPool.inst;
    // Zeroing resets prepared, the options and the header counter from an earlier use.
    jpu_memset(inst, 0, sizeof *inst);
    // A copy, because enc_init's parameter structure lives on its stack and ends with the call.
    jpu_memcpy(&inst->open, param, sizeof *param);
    inst->out_start = inst->out_write = param->out_phys;
    inst->out_end = param->out_phys + param->out_size;
    inst->format = param->format;
    inst->width = param->width;
    inst->height = param->height;
    const bool wide = param->format == JPU_FORMAT_420 || param->format == JPU_FORMAT_422;
    const bool tall = param->format == JPU_FORMAT_420 || param->format == JPU_FORMAT_422_V;
    // 1920 x 1080 becomes 1920 x 1088 in 4:2:0 but stays 1920 x 1080 in 4:2:2, where the height
    // goes in steps of 8.
    inst->aligned_width = align_up(param->width, wide ? 16 : 8);
    inst->aligned_height = align_up(param->height, tall ? 16 : 8);
    inst->restart_interval = param->restart_interval;
    jpu_write_reg(JPU_REG_BUF_WRITE, inst->out_start);
    *out = inst;
    return 0;
}

int jpu_prepare_encoder(jpu_inst_t *inst, const void *output)
{
    if (!is_pool_instance(inst))
        return JPU_RET_INVALID_HANDLE;
    if (!output)
        return JPU_RET_INVALID_PARAM;
    if (inst->prepared)
        return JPU_RET_ALREADY_PREPARED;
    if (jpu_running)
        return JPU_RET_FRAME_NOT_COMPLETE;
    static const int blocks[5] = {6, 4, 4, 3, 1};
    static const int codes[5] = {2, 3, 3, 4, 4};
    const bool grey = inst->format == JPU_FORMAT_GREY;
    // jpu_make_header takes its number of components and tables from this, so prepare has to come
    // before the header.
    inst->comp_count = grey ? 1 : 3;
    inst->blocks_per_mcu = blocks[inst->format];
    inst->format_code = codes[inst->format];
    inst->block_pattern = pattern_of(inst->format);
    inst->block_rest = grey ? 0 : 5;
    inst->prepared = 1;
    return 0;
}

int jpu_set_option(jpu_inst_t *inst, int command, void *arg)
{
    if (!is_pool_instance(inst))
        return JPU_RET_INVALID_HANDLE;
    // Only the angle and direction commands read arg as an int; the header command takes a
    // jpu_header_param_t and the on/off switches ignore it.
    const int *value = static_cast<const int *>(arg);
    switch (command) {
    case JPU_OPT_ROTATION_ON:
    case JPU_OPT_ROTATION_OFF: inst->rotation_on = command == JPU_OPT_ROTATION_ON; return 0;
    case JPU_OPT_MIRROR_ON:
    case JPU_OPT_MIRROR_OFF: inst->mirror_on = command == JPU_OPT_MIRROR_ON; return 0;
    case JPU_OPT_MIRROR_DIR:
        if (!value || *value < 0 || *value > 3)
            return JPU_RET_INVALID_PARAM;
        inst->mirror_dir = *value;
        return 0;
    // After prepare the block layout is fixed, so 90 and 270, which can change it, are refused; 0
    // and 180 still pass.
    case JPU_OPT_ROTATION_ANGLE:
        if (!value || *value % 90 || *value < 0 || *value > 270 ||
            (inst->prepared && (*value == 90 || *value == 270)))
            return JPU_RET_INVALID_PARAM;
        inst->rotation = *value;
        return 0;
    case JPU_OPT_HEADER: return jpu_make_header(inst, static_cast<jpu_header_param_t *>(arg));
    default: return JPU_RET_INVALID_COMMAND;
    }
}

int jpu_start_encoding(jpu_inst_t *inst, const jpu_frame_param_t *planes)
{
    if (!is_pool_instance(inst))
        return JPU_RET_INVALID_HANDLE;
    if (!planes)
        return JPU_RET_INVALID_PARAM;
    if (jpu_running)
        return JPU_RET_FRAME_NOT_COMPLETE;
    program_buffer(inst);
    jpu_write_reg(JPU_REG_BLOCKS, block_word(inst));
    jpu_write_reg(JPU_REG_R020, 0);
    jpu_write_reg(JPU_REG_OPTION, static_cast<uint32_t>(inst->open.option));
    jpu_write_reg(JPU_REG_RESTART, static_cast<uint32_t>(inst->restart_interval));
    jpu_write_reg(JPU_REG_R228, 1);
    jpu_write_reg(JPU_REG_FORMAT, static_cast<uint32_t>(inst->format_code));
    // Bad tables stop the frame before the start register is written, and jpu_running stays null,
    // so a later start is possible.
    if (jpu_load_huffman(inst) != 0 || jpu_load_quant(inst) != 0)
        return JPU_RET_INVALID_PARAM;
    program_picture(inst, planes);
    // Last of all, once the tables, addresses and strides are in place.
    jpu_write_reg(JPU_REG_START, 1);
    jpu_running = inst;
    return 0;
}

int jpu_finish_encoding(jpu_inst_t *inst, jpu_output_t *output)
{
    if (!is_pool_instance(inst))
        return JPU_RET_INVALID_HANDLE;
    if (!output)
        return JPU_RET_INVALID_PARAM;
    const uint32_t status = jpu_read_reg(JPU_REG_STATUS);
    // A full-buffer bit still pending leaves the status register and jpu_running untouched.
    if (jpu_running != inst || status & JPU_STATUS_FULL)
        return JPU_RET_WRONG_CALL_SEQUENCE;
    jpu_write_reg(JPU_REG_STATUS, status);
    // Cleared before the error test, so a failed frame does not block the next start or the close.
    jpu_running = nullptr;
    // A frame the unit ended with its error bit has no usable scan.
    if (status & JPU_STATUS_ERROR) {
        jpu_write_reg(JPU_REG_R238, 0);
        return JPU_RET_WRONG_CALL_SEQUENCE;
    }
    output->out_phys = inst->out_start;
    // If the pointer has moved 100000 bytes past out_start, the size is 100600.
    output->size = jpu_read_reg(JPU_REG_BUF_WRITE) - inst->out_start + JPU_HEADER_SPACE;
    jpu_write_reg(JPU_REG_R238, 0);
    return 0;
}

int jpu_close_encoder(jpu_inst_t *inst)
{
    if (!is_pool_instance(inst))
        return JPU_RET_INVALID_HANDLE;
    if (jpu_running == inst)
        return JPU_RET_FRAME_NOT_COMPLETE;
    jpu_write_reg(JPU_REG_R238, 0);
    jpu_codecInstPool.in_use = 0;
    return 0;
}
