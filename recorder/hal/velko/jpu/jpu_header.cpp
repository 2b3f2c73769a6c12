// The JPEG header the library writes in front of the unit's scan: SOI,
// the APP9 counter, DRI, DQT, DHT and SOF0, big endian as the baseline
// standard lays them out.
#include "hal/velko/jpu/jpu_state.h"

namespace {

// Builds the JPEG header byte by byte through a bounded cursor over the caller's buffer.
// jpu_make_header sets the cursor up and calls the segment helpers in a fixed order; their bytes
// all pass through put8, which drops what does not fit and sets overflow, so the room is judged
// once at the end. Tables come from the copy made when the instance was opened and the component
// count from its prepare step, so both must have happened before.
struct header_writer_t {
    uint8_t *buf;
    uint32_t size;
    uint32_t pos;
    bool overflow;
};

// Keeps only the low byte of value, which put16 relies on: 0xFFD8 goes out as FF, then D8.
void put8(header_writer_t *w, uint32_t value)
{
    if (w->pos >= w->size) {
        w->overflow = true;
        return;
    }
    w->buf[w->pos++] = static_cast<uint8_t>(value);
}

void put16(header_writer_t *w, uint32_t value)
{
    put8(w, value >> 8);
    put8(w, value);
}

void put_bytes(header_writer_t *w, const uint8_t *bytes, int count)
{
    for (int i = 0; i < count; i++)
        put8(w, bytes[i]);
}

// One table's class/id byte and its contents.
void put_quant(header_writer_t *w, const jpu_inst_t *inst, int table)
{
    // The high four bits stay 0, which in DQT means 8-bit entries.
    put8(w, static_cast<uint32_t>(table));
    put_bytes(w, inst->open.quant[table], 64);
}

void put_huff(header_writer_t *w, const jpu_inst_t *inst, int table)
{
    // Class in the high four bits (0 DC, 1 AC), table id in the low: the first two are the luma
    // pair, which is all a grey picture gets.
    static const uint8_t class_id[JPU_HUFF_TABLES] = {0x00, 0x10, 0x01, 0x11};
    const uint8_t *bits = inst->open.huff_bits[table];
    int values = 0;
    for (int i = 0; i < 16; i++)
        values += bits[i];
    put8(w, class_id[table]);
    put_bytes(w, bits, 16);
    put_bytes(w, inst->open.huff_val[table], values);
}

int huff_length(const jpu_inst_t *inst, int table)
{
    int values = 0;
    for (int i = 0; i < 16; i++)
        values += inst->open.huff_bits[table][i];
    // 17 is the class/id byte and the 16 counts; 12 values make 29.
    return 17 + values;
}

void put_dqt(header_writer_t *w, const jpu_inst_t *inst, bool one_segment, int tables)
{
    if (one_segment) {
        put16(w, 0xFFDB);
        // A length field counts itself but not the marker: two tables give 2 + 130 = 132, against
        // 67 for each separate segment.
        put16(w, static_cast<uint32_t>(2 + 65 * tables));
        for (int t = 0; t < tables; t++)
            put_quant(w, inst, t);
        return;
    }
    for (int t = 0; t < tables; t++) {
        put16(w, 0xFFDB);
        put16(w, 2 + 65);
        put_quant(w, inst, t);
    }
}

void put_dht(header_writer_t *w, const jpu_inst_t *inst, bool one_segment, int tables)
{
    if (one_segment) {
        int length = 2;
        // The length precedes the tables, so it is summed up first.
        for (int t = 0; t < tables; t++)
            length += huff_length(inst, t);
        put16(w, 0xFFC4);
        put16(w, static_cast<uint32_t>(length));
        for (int t = 0; t < tables; t++)
            put_huff(w, inst, t);
        return;
    }
    for (int t = 0; t < tables; t++) {
        put16(w, 0xFFC4);
        put16(w, static_cast<uint32_t>(2 + huff_length(inst, t)));
        put_huff(w, inst, t);
    }
}

void put_sof0(header_writer_t *w, const jpu_inst_t *inst)
{
    const bool turned = inst->rotation == 90 || inst->rotation == 270;
    put16(w, 0xFFC0);
    put16(w, static_cast<uint32_t>(8 + 3 * inst->comp_count));
    put8(w, 8);
    // The true size goes in, not the aligned one: a decoder shows 1080 lines though the unit codes
    // 1088 in 4:2:0.
    put16(w, static_cast<uint32_t>(turned ? inst->width : inst->height));
    put16(w, static_cast<uint32_t>(turned ? inst->height : inst->width));
    put8(w, static_cast<uint32_t>(inst->comp_count));
    for (int c = 0; c < inst->comp_count; c++) {
        const jpu_component_t &comp = inst->open.comp[c];
        put8(w, static_cast<uint32_t>(c + 1));
        // Sampling factors of 2 and 2 pack to 0x22.
        put8(w, static_cast<uint32_t>(comp.h << 4 | comp.v));
        put8(w, comp.quant);
    }
}

}  // namespace

int jpu_make_header(jpu_inst_t *inst, jpu_header_param_t *param)
{
    if (!param || !param->buf)
        return JPU_RET_INVALID_PARAM;
    header_writer_t w{param->buf, param->size, 0, false};
    // Grey pictures carry the luma tables only.
    const int quant_tables = inst->comp_count == 1 ? 1 : 2;
    const int huff_tables = inst->comp_count == 1 ? 2 : 4;
    put16(&w, 0xFFD8);
    if (!param->no_app9) {
        put16(&w, 0xFFE9);
        put16(&w, 4);
        put16(&w, inst->header_counter);
    }
    if (inst->restart_interval) {
        put16(&w, 0xFFDD);
        put16(&w, 4);
        put16(&w, static_cast<uint32_t>(inst->restart_interval));
    }
    put_dqt(&w, inst, param->dqt_one_segment, quant_tables);
    put_dht(&w, inst, param->dht_one_segment, huff_tables);
    put_sof0(&w, inst);
    while (param->pad && w.pos % 8)
        put8(&w, 0);
    if (w.overflow)
        return JPU_RET_INVALID_PARAM;
    // Counts finished headers only; an overflow has returned before this.
    inst->header_counter++;
    // size goes in as the room in buf and comes back as the bytes used.
    param->size = w.pos;
    return 0;
}
