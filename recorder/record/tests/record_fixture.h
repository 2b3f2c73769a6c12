// Shared pieces of the recording tests: a device root in a temporary
// folder and encoded units built like the encoder builds them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/msg.h>
#include <unistd.h>

#include "proto/fsh.h"
#include "platform/platform.h"
#include "system/core/system.msgq.h"

namespace fs = std::filesystem;

class DeviceRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(platform_select("sim"), 0);
        char pattern[] = "/tmp/test_record.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("SIM_ROOT", root.c_str(), 1);
        fs::create_directories(root / "mnt/SD0");
        fs::create_directories(root / "sim");
        fs::create_directories(root / "proc");
        // A queue of this test process only.
        setenv("SIM_IPC_KEY_OFFSET", std::to_string(static_cast<long>(getpid()) << 8).c_str(), 1);
        ASSERT_EQ(msgq_init(), 1);
    }

    void TearDown() override
    {
        int qid = plat_msgget(MSGQ_KEY, 0);
        if (qid >= 0)
            msgctl(qid, IPC_RMID, nullptr);
        fs::remove_all(root);
        unsetenv("SIM_ROOT");
    }

    // Ids of the messages queued for a receiver, in order (drains them).
    static std::vector<int32_t> drain(long mtype)
    {
        std::vector<int32_t> ids;
        msgq_msg_t msg{};
        while (msgq_recv(&msg, mtype, 1) > 0)
            ids.push_back(msg.id);
        return ids;
    }

    // Files of a card folder, sorted by name (oldest recording first).
    std::vector<std::string> list_folder(const char *folder) const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(host(std::string("/mnt/SD0/") + folder)))
            names.push_back(std::string("/mnt/SD0/") + folder + "/" + e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void write_text(const std::string &device_path, const std::string &text) const
    {
        std::ofstream out(host(device_path));
        out << text;
    }

    fs::path host(const std::string &device_path) const { return root / device_path.substr(1); }

    fs::path root;
};

inline std::vector<uint8_t> read_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One encoded unit: FSH, then vl video bytes (an SPS NAL first for an
// I-frame), then al audio bytes.
struct test_unit {
    fsh_t fsh;
    std::vector<uint8_t> bytes;  // the whole unit, FSH included

    const uint8_t *video() const { return bytes.data() + FSH_SIZE; }
    const uint8_t *audio() const { return bytes.data() + FSH_SIZE + fsh.vl; }
};

inline test_unit make_unit(int ch, int64_t ms, int vop, uint32_t vl, uint32_t al, int fps = 30, int fc = 0)
{
    test_unit u{};
    u.fsh.startcode = FSH_STARTCODE;
    u.fsh.ch = static_cast<uint8_t>(ch);
    u.fsh.sec = static_cast<int32_t>(ms / 1000);
    u.fsh.msec = static_cast<uint16_t>(ms % 1000);
    u.fsh.codectype = vl ? FSH_CODEC_VIDEO : 0;
    u.fsh.vl = vl;
    u.fsh.al = al;
    u.fsh.vop = static_cast<uint8_t>(vop);
    u.fsh.fps = static_cast<uint8_t>(fps);
    u.fsh.fc = static_cast<uint8_t>(fc);
    u.fsh.len = FSH_SIZE + vl + al;
    u.bytes.assign(FSH_SIZE + vl + al, 0);
    fsh_encode(&u.fsh, u.bytes.data());
    for (uint32_t i = 0; i < vl; i++)
        u.bytes[FSH_SIZE + i] = static_cast<uint8_t>(0x40 + (i % 7) + ch);
    if (vl >= 5) {
        const uint8_t nal[] = {0, 0, 0, 1, static_cast<uint8_t>(vop == 1 ? 0x67 : 0x41)};
        std::copy(nal, nal + 5, u.bytes.begin() + FSH_SIZE);
    }
    for (uint32_t i = 0; i < al; i++)
        u.bytes[FSH_SIZE + vl + i] = static_cast<uint8_t>(i * 3);
    return u;
}
