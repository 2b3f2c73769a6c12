// QV_JPU_ENC: the library's one entry point.
#include "hal/velko/jpu/jpu_state.h"

// Maps operation codes to the encoder's steps. Init stores the caller's callbacks and register
// base, empties the pool, opens and prepares the instance and hands out the address of the one
// jpu_handle; encode writes the header, starts the unit, polls it and collects the result; close
// gives the instance back. All of it works on globals, so a new init discards the previous
// instance and calls must not overlap.
jpu_handle_t jpu_handle;

namespace {

// in_use alone is not enough: an init that failed early sets it but leaves inst null, and such a
// handle is refused.
bool valid_handle(jpu_handle_t *const *holder)
{
    return holder && *holder == &jpu_handle && jpu_handle.in_use &&
           jpu_handle.inst == &jpu_codecInstPool.inst;
}

void build_open_param(const jpu_init_param_t *p, jpu_enc_open_t *open)
{
    jpu_memset(open, 0, sizeof *open);
    open->out_phys = p->out_phys;
    open->out_size = p->out_size;
    open->width = p->width;
    open->height = p->height;
    open->format = p->format;
    open->restart_interval = p->restart_interval;
    open->option = p->option;
    open->quant_selector = p->quant_selector;
    for (int t = 0; t < JPU_HUFF_TABLES; t++) {
        jpu_memcpy(open->huff_val[t], cDefHuffVal[t], JPU_HUFF_VALUES);
        jpu_memcpy(open->huff_bits[t], cDefHuffBits[t], 16);
    }
    for (int t = 0; t < JPU_QUANT_TABLES; t++)
        jpu_memcpy(open->quant[t], jpu_quant_defaults[t % 2], 64);
    // format indexes the table unchecked, so enc_init tests its range before calling this.
    jpu_memcpy(open->comp, jpu_component_tables[p->format], sizeof open->comp);
}

int enc_init(jpu_handle_t **holder, const jpu_init_param_t *p)
{
    if (!holder || !p || !p->copy || !p->fill || !p->wait)
        return JPU_RET_INVALID_PARAM;
    // These come first because jpu_reset_pool and the open below already call through them.
    jpu_memcpy = p->copy;
    jpu_memset = p->fill;
    jpu_interrupt = p->wait;
    gVirtualRegBaseAddr = static_cast<volatile uint8_t *>(p->reg_base);
    jpu_reset_pool();
    // A fresh start of the library leaves no frame of an earlier instance
    // running, so a frame that failed does not keep the unit busy for ever.
    jpu_running = nullptr;
    jpu_handle.in_use = 1;
    jpu_handle.inst = nullptr;
    if (p->out_phys % 8 || reinterpret_cast<uintptr_t>(p->out_virt) % 8)
        return JPU_RET_INVALID_PARAM;
    // The format and selector index the tables.
    if (p->format < JPU_FORMAT_420 || p->format > JPU_FORMAT_GREY || p->quant_selector < 0 ||
        p->quant_selector > 3)
        return JPU_RET_INVALID_PARAM;
    jpu_enc_open_t open;
    build_open_param(p, &open);
    jpu_inst_t *inst = nullptr;
    int rc = jpu_open_encoder(&inst, &open);
    if (rc != 0)
        return rc;
    jpu_handle.inst = inst;
    // Angle and mirror direction are still 0 in the fresh instance, so with both switches on
    // orientation_flags gives just 16.
    jpu_set_option(inst, JPU_OPT_ROTATION_ON, nullptr);
    jpu_set_option(inst, JPU_OPT_MIRROR_ON, nullptr);
    rc = jpu_prepare_encoder(inst, &jpu_handle);
    if (rc != 0)
        return rc;
    // Lets enc_encode turn the unit's address back into a pointer: physical 0x42000000 mapped at
    // 0x36000000 gives 0x0C000000, which is subtracted again there.
    jpu_handle.phys_minus_virt = static_cast<intptr_t>(p->out_phys) - reinterpret_cast<intptr_t>(p->out_virt);
    *holder = &jpu_handle;
    return 0;
}

// Clears a time-out off the unit; the frame is given up.
int give_up_frame(void)
{
    uint32_t status = jpu_read_reg(JPU_REG_STATUS);
    if (status & JPU_STATUS_FULL)
        jpu_write_reg(JPU_REG_STATUS, status);
    jpu_write_reg(JPU_REG_STATUS, 1);
    status = jpu_read_reg(JPU_REG_STATUS);
    if (status)
        jpu_write_reg(JPU_REG_STATUS, status);
    // Without this the next start, prepare or close would be refused as busy.
    jpu_running = nullptr;
    return JPU_RET_TIMEOUT;
}

int wait_frame(void)
{
    while (!(jpu_read_reg(JPU_REG_STATUS) & (JPU_STATUS_DONE | JPU_STATUS_ERROR))) {
        // Answers other than a time-out are ignored here, so the loop spins on the status
        // register.
        if (jpu_interrupt() == JPU_RET_TIMEOUT)
            return give_up_frame();
        if (jpu_read_reg(JPU_REG_STATUS) & JPU_STATUS_FULL) {
            int answer = jpu_interrupt();
            // wait_unit answers 1 or a time-out, so with it a full output buffer ends the frame;
            // jpu_running then stays set until the next init.
            if (answer != 0)
                return answer;
            jpu_write_reg(JPU_REG_STATUS, JPU_STATUS_FULL);
        }
    }
    return 0;
}

int enc_encode(jpu_handle_t **holder, const jpu_frame_param_t *frame, jpu_output_t *out)
{
    if (!valid_handle(holder))
        return JPU_RET_INVALID_HANDLE;
    if (!frame || !out)
        return JPU_RET_INVALID_PARAM;
    jpu_inst_t *inst = jpu_handle.inst;
    if (frame->header_buf) {
        // The zeroes choose the APP9 segment, one DQT and DHT segment per table and no padding.
        jpu_header_param_t header{0, frame->header_buf, frame->header_size, 0, 0, 0, 0, 0};
        jpu_set_option(inst, JPU_OPT_HEADER, &header);
    }
    int rc = jpu_start_encoding(inst, frame);
    if (rc == 0)
        rc = wait_frame();
    if (rc == 0)
        rc = jpu_finish_encoding(inst, out);
    if (rc != 0)
        return rc;
    out->out_virt =
        reinterpret_cast<uint8_t *>(static_cast<intptr_t>(out->out_phys) - jpu_handle.phys_minus_virt);
    out->header_space = JPU_HEADER_SPACE;
    return 0;
}

}  // namespace

int QV_JPU_ENC(int op, jpu_handle_t **handle, void *param, void *output)
{
    switch (op) {
    case JPU_ENC_INIT: return enc_init(handle, static_cast<const jpu_init_param_t *>(param));
    case JPU_ENC_ENCODE:
        return enc_encode(handle, static_cast<const jpu_frame_param_t *>(param),
                          static_cast<jpu_output_t *>(output));
    case JPU_ENC_CLOSE:
        if (!valid_handle(handle))
            return JPU_RET_INVALID_HANDLE;
        jpu_close_encoder(jpu_handle.inst);
        // valid_handle refuses the old handle from here until the next init.
        jpu_handle.in_use = 0;
        return 0;
    default: return 0;
    }
}
