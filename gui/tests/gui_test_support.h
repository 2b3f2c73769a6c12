// Shared fixture pieces of the program's tests: a device root of its own,
// a SysV key offset of its own, and captured console streams.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace guitest {

inline std::string read_host_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_host_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The bytes that arrive on fd within the time, or as soon as enough came.
inline std::vector<uint8_t> read_for(int fd, std::chrono::milliseconds limit, size_t enough = SIZE_MAX)
{
    std::vector<uint8_t> bytes;
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && bytes.size() < enough) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 10) > 0) {
            uint8_t chunk[64];
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n > 0)
                bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }
    return bytes;
}

// "$BODY*XX\r\n": an NMEA sentence with its checksum.
inline std::string nmea_sentence(const std::string &body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= unsigned(static_cast<unsigned char>(c));
    char tail[8];
    snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// The board journal's lines under root whose text (after the "[pid] "
// stamp) starts with prefix, the prefix taken off.
inline std::vector<std::string> journal_lines(const std::string &root, const std::string &prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(read_host_file(root + "/sim/journal.log"));
    for (std::string line; std::getline(in, line);) {
        size_t text = line.find("] ");
        if (text != std::string::npos && line.compare(text + 2, prefix.size(), prefix) == 0)
            lines.push_back(line.substr(text + 2 + prefix.size()));
    }
    return lines;
}

// The board's attribute writes under root so far ("/bin/echo" shell lines
// of the journal), each as "VALUE > attribute" (the attribute's file name).
inline std::vector<std::string> attribute_writes(const std::string &root)
{
    std::vector<std::string> out;
    for (const std::string &line : journal_lines(root, "shell: /bin/echo ")) {
        size_t arrow = line.find(" > "), slash = line.rfind('/'), end = line.find(" -> ");
        out.push_back(line.substr(0, arrow) + " > " + line.substr(slash + 1, end - slash - 1));
    }
    return out;
}

// Everything written to fd (1 or 2) between construction and text().
class Capture {
public:
    explicit Capture(int fd) : fd_(fd)
    {
        fflush(stdout);
        char pattern[] = "/tmp/gui-capture-XXXXXX";
        file_ = mkstemp(pattern);
        path_ = pattern;
        saved_ = dup(fd_);
        dup2(file_, fd_);
    }
    ~Capture() { restore(); }
    std::string text()
    {
        restore();
        return text_;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        fflush(stdout);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
        text_ = read_host_file(path_);
        close(file_);
        unlink(path_.c_str());
    }
    int fd_;
    int file_ = -1;
    int saved_ = -1;
    std::string path_;
    std::string text_;
};

// A device root with the folders the program uses, and a key offset no
// other test or program shares.
class DeviceRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/gui-root-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char *folder : {"/mnt", "/mnt/SD0", "/tmp", "/dev", "/proc"})
            ASSERT_EQ(mkdir((root + folder).c_str(), 0755), 0);
        setenv("SIM_ROOT", root.c_str(), 1);
        static int serial = 0;
        offset = std::to_string(0x200000 + ((getpid() & 0x7fff) << 6) + (++serial % 64));
        setenv("SIM_IPC_KEY_OFFSET", offset.c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
    }
    void TearDown() override
    {
        unsetenv("SIM_IPC_KEY_OFFSET");
        ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
    }
    std::string path(const std::string &inside) const { return root + inside; }

    std::string root;
    std::string offset;
};

}  // namespace guitest
