// Huffman and quantisation tables into the unit.  Codes are derived from
// the code-length counts as the baseline standard's code generation does
// (sizes, codes, then ordered by symbol).
#include "hal/velko/jpu/jpu_state.h"

namespace {

constexpr int DC_SYMBOLS = 16;
constexpr int AC_SYMBOLS = 256;

struct huff_code_t {
    uint16_t code[AC_SYMBOLS];
    uint8_t length[AC_SYMBOLS];  // 0: no code
};

// false when the counts and values do not make a table of that many symbols.
bool build_codes(const uint8_t *bits, const uint8_t *values, int symbols, huff_code_t *out)
{
    uint8_t sizes[JPU_HUFF_VALUES + 1];
    int count = 0;
    for (int len = 1; len <= 16; len++) {
        if (count + bits[len - 1] > symbols || count + bits[len - 1] > JPU_HUFF_VALUES)
            return false;
        for (int i = 0; i < bits[len - 1]; i++)
            sizes[count++] = static_cast<uint8_t>(len);
    }
    sizes[count] = 0;
    jpu_memset(out, 0, sizeof *out);
    uint32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; len++) {
        for (; k < count && sizes[k] == len; k++) {
            int value = values[k];
            if (value >= symbols || out->length[value])
                return false;
            out->code[value] = static_cast<uint16_t>(code++);
            out->length[value] = static_cast<uint8_t>(len);
        }
        if (code > (1u << len))
            return false;
        code <<= 1;
    }
    return true;
}

}  // namespace

int jpu_load_huffman(const jpu_inst_t *inst)
{
    // The unit takes AC 0, AC 1, DC 0, DC 1 in this order.
    static const int order[JPU_HUFF_TABLES] = {1, 3, 0, 2};
    huff_code_t codes[JPU_HUFF_TABLES];
    for (int t = 0; t < JPU_HUFF_TABLES; t++) {
        int symbols = t % 2 ? AC_SYMBOLS : DC_SYMBOLS;
        if (!build_codes(inst->open.huff_bits[t], inst->open.huff_val[t], symbols, &codes[t]))
            return JPU_RET_INVALID_PARAM;
    }
    jpu_write_reg(JPU_REG_HUFF_CTRL, 3);
    for (int t : order) {
        int symbols = t % 2 ? AC_SYMBOLS : DC_SYMBOLS;
        for (int s = 0; s < symbols; s++) {
            uint32_t len = codes[t].length[s];
            jpu_write_reg(JPU_REG_HUFF_DATA, len ? codes[t].code[s] | (len - 1) << 16 : 0);
        }
    }
    jpu_write_reg(JPU_REG_HUFF_CTRL, 0);
    return 0;
}

int jpu_load_quant(const jpu_inst_t *inst)
{
    for (int i = 0; i < 3; i++)
        if (inst->open.comp[i].quant > 3)
            return JPU_RET_INVALID_PARAM;
    const int format = inst->format, selector = inst->open.quant_selector;
    for (uint32_t i = 0; i < 3; i++) {
        jpu_write_reg(JPU_REG_QMAT_CTRL, 0x03 | i << 6);
        for (int k = 0; k < 64; k++)
            jpu_write_reg(JPU_REG_QMAT_DATA, QMAT_DATA_TAB[format][selector][i][k][0]);
        jpu_write_reg(JPU_REG_QMAT_CTRL, i << 6);
    }
    return 0;
}
