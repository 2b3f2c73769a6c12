// The message record's byte image: every field at its offset, the round
// trip, and the text's terminator on both sides.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "proto/msgq_record.h"

namespace {

// Checks msgq_encode and msgq_decode against a byte image written out by hand. sample_record
// builds a message whose fields all differ, and le32 gives the expected bytes of a word without
// using the code under test. One test compares the encoded bytes at fixed offsets, the next sends
// a record through both functions, and the last feeds each of them text without a terminator.
msgq_msg_t sample_record(int32_t mtype)
{
    msgq_msg_t msg{};
    msg.mtype = mtype;
    msg.id = 0x55667788;
    // 63 characters: the longest text that fits with its terminator.
    std::string text(63, 'p');
    // Distinct first and last characters reveal text that is shifted or cut by a single byte; a
    // run of equal letters would hide it.
    text[0] = '/';
    text[62] = 'Z';
    memcpy(msg.text, text.c_str(), text.size() + 1);
    msg.value = 0x0A0B0C0D;
    msg.value2 = -2;
    return msg;
}

std::vector<uint8_t> le32(uint32_t v)
{
    // Shifting makes the result independent of the host's byte order: 0x0A0B0C0D gives 0D 0C 0B
    // 0A.
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

TEST(MsgqRecord, EveryFieldAtItsOffsetLittleEndian)
{
    msgq_msg_t msg = sample_record(0x11223344);
    uint8_t wire[MSGQ_WIRE_SIZE];
    // A non-zero fill exposes bytes the encoder skips; with zeros, a missing terminator at text
    // byte 63 would go unnoticed.
    memset(wire, 0xEE, sizeof wire);
    msgq_encode(&msg, wire);

    std::vector<uint8_t> text(64, 'p');
    text[0] = '/';
    text[62] = 'Z';
    text[63] = 0;
    struct {
        const char *name;
        size_t offset;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"mtype", 0, le32(0x11223344)},  {"id", 4, le32(0x55667788)},      {"text", 8, text},
        {"value", 72, le32(0x0A0B0C0D)}, {"value2", 76, le32(0xFFFFFFFE)},
    };
    size_t covered = 0;
    for (const auto &c : cases) {
        std::vector<uint8_t> got(wire + c.offset, wire + c.offset + c.bytes.size());
        EXPECT_EQ(got, c.bytes) << c.name;
        covered += c.bytes.size();
    }
    // 4 + 4 + 64 + 4 + 4 = 80, so the cases leave no byte of the record unchecked.
    EXPECT_EQ(covered, 80u);
    EXPECT_EQ(MSGQ_WIRE_SIZE, 80u);
    EXPECT_EQ(MSGQ_MSG_SIZE, 76u);
}

TEST(MsgqRecord, DecodeRestoresEveryField)
{
    msgq_msg_t sent = sample_record(MSGQ_SYSTEM);
    uint8_t wire[MSGQ_WIRE_SIZE];
    msgq_encode(&sent, wire);
    msgq_msg_t got;
    // Garbage in the target means a field that decode leaves alone cannot match by luck.
    memset(&got, 0x5A, sizeof got);
    msgq_decode(wire, &got);
    EXPECT_EQ(got.mtype, sent.mtype);
    EXPECT_EQ(got.id, sent.id);
    EXPECT_STREQ(got.text, sent.text);
    EXPECT_EQ(got.value, sent.value);
    EXPECT_EQ(got.value2, sent.value2);
}

TEST(MsgqRecord, TextIsAlwaysTerminatedAt63Characters)
{
    msgq_msg_t msg{};
    memset(msg.text, 'x', sizeof msg.text);  // no terminator at all
    uint8_t wire[MSGQ_WIRE_SIZE];
    msgq_encode(&msg, wire);
    EXPECT_EQ(wire[8 + 63], 0) << "encode must cut the text to 63 characters";

    memset(wire + 8, 'y', 64);  // a peer's text without terminator
    msgq_msg_t got{};
    msgq_decode(wire, &got);
    // Bytes 0 to 62 are the peer's; decode must have replaced the 64th with the terminator, or
    // strlen would run past the array.
    EXPECT_EQ(strlen(got.text), 63u);
}

}  // namespace
