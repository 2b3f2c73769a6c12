/*
 * Builds a table of settings fields from the SYSENV_FIELDS list and drives encoding, decoding and
 * range checks from it. Decoding takes the words as they are, so a caller checks the signature on
 * the raw bytes and repairs the decoded record separately.
 */
#include "system/services/sysenv.h"

#include "proto/wire.h"

namespace {

// The 48 listed words of 4 bytes fill offsets 0 to 191; six doubles follow and end the record at
// 240.
constexpr size_t kTouchOffset = 192;

std::vector<SysEnvField> build_fields()
{
    std::vector<SysEnvField> fields;
#define SYSENV_ENTRY(name, def, lo, hi) \
    fields.push_back({#name, fields.size() * 4, def, lo, hi, &SysEnv::name});
    // Each offset is the number of entries already pushed times 4, so version, the fourth, gets
    // 12. Inserting or reordering list entries therefore moves the stored words.
    SYSENV_FIELDS(SYSENV_ENTRY)
#undef SYSENV_ENTRY
    return fields;
}

const SysEnvField &field(int32_t SysEnv::*member)
{
    for (const SysEnvField &f : sysenv_fields())
        if (f.member == member)
            return f;
    return sysenv_fields().front();
}

// Both words of an ordered pair take their defaults when they are not in order.
void repair_pair(SysEnv &env, int32_t SysEnv::*low, int32_t SysEnv::*high, std::vector<std::string> &repaired)
{
    // Equal values count as out of order. Both are replaced because one default may not fit the
    // other value: with ldwsT 220 and ldwsB 210, resetting ldwsB to 206 alone would not help.
    if (env.*low < env.*high)
        return;
    env.*low = field(low).defaultValue;
    env.*high = field(high).defaultValue;
    repaired.push_back(std::string(field(low).name) + "/" + field(high).name);
}

}  // namespace

static_assert(kTouchOffset + 8 * SYSENV_TOUCH_WORDS == SYSENV_RECORD_SIZE);

const std::vector<SysEnvField> &sysenv_fields()
{
    static const std::vector<SysEnvField> fields = build_fields();
    return fields;
}

void sysenv_encode(const SysEnv &env, uint8_t out[SYSENV_RECORD_SIZE])
{
    for (const SysEnvField &f : sysenv_fields())
        wire_put_i32(out + f.offset, env.*f.member);
    for (size_t i = 0; i < SYSENV_TOUCH_WORDS; i++)
        wire_put_f64(out + kTouchOffset + 8 * i, env.unusedTouch[i]);
}

SysEnv sysenv_decode(const uint8_t in[SYSENV_RECORD_SIZE])
{
    SysEnv env;
    for (const SysEnvField &f : sysenv_fields())
        env.*f.member = wire_get_i32(in + f.offset);
    for (size_t i = 0; i < SYSENV_TOUCH_WORDS; i++)
        env.unusedTouch[i] = wire_get_f64(in + kTouchOffset + 8 * i);
    return env;
}

bool sysenv_signature_ok(const uint8_t in[SYSENV_RECORD_SIZE])
{
    return wire_get_i32(in) == 81 && wire_get_i32(in + 4) == 50 && wire_get_i32(in + 8) == 52;
}

int32_t sysenv_valid_or_default(int32_t SysEnv::*member, int32_t value)
{
    const SysEnvField &f = field(member);
    return value < f.min || value > f.max ? f.defaultValue : value;
}

std::vector<std::string> sysenv_repair(SysEnv &env)
{
    std::vector<std::string> repaired;
    for (const SysEnvField &f : sysenv_fields()) {
        int32_t &value = env.*f.member;
        if (value < f.min || value > f.max) {
            value = f.defaultValue;
            repaired.push_back(f.name);
        }
    }
    // Pairs come after the range checks, so they compare repaired values. With ldwsT 300 and ldwsB
    // 120, ldwsT first becomes 136, then the pair returns to 136 and 206, and both "ldwsT" and
    // "ldwsT/ldwsB" are reported.
    repair_pair(env, &SysEnv::ldwsT, &SysEnv::ldwsB, repaired);
    repair_pair(env, &SysEnv::ldwsLT, &SysEnv::ldwsRT, repaired);
    return repaired;
}
