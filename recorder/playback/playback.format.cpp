// The input-format registry and the probe that picks a play file's format.
#include <cstring>

#include "playback/playback.format.h"
#include "playback/playback.le.h"
#include "base/qva_malloc.h"
#include "playback/playback.trace.h"
#include "base/system.log.h"

#define LOG_MODULE "playback/playback.format.c"

namespace {

// Head of a list linked through each format's own next field. Its order is the order of probing.
input_format_t *first_format = nullptr;

input_format_t avi_format = {
    "avi", "AVI format", sizeof(avi_demux_t), avi_probe, avi_read_header, nullptr,
};

// Compares addresses, not names, so two structs with the same name count as two formats.
bool listed(const input_format_t *format)
{
    for (const input_format_t *f = first_format; f; f = f->next)
        if (f == format)
            return true;
    return false;
}

}  // namespace

void av_register_input_format(input_format_t *format)
{
    vlog(PLAYBACK_TRACE, "av_register_input_format \r");
    // Must come before next is cleared: clearing it on a listed format would cut off the formats
    // behind it.
    if (listed(format))
        return;
    format->next = nullptr;
    // Pointing at the link instead of the node lets an empty list and a filled one take the same
    // path.
    input_format_t **tail = &first_format;
    while (*tail)
        tail = &(*tail)->next;
    *tail = format;
}

void avi_register_input_format(void) { av_register_input_format(&avi_format); }

int av_probe_input_format(format_context_t *s)
{
    auto *buf = static_cast<uint8_t *>(QVA_MALLOC(PROBE_BYTES));
    const size_t got = le_seek(s->fpv, 0, SEEK_SET) == 0 ? le_read(s->fpv, buf, PROBE_BYTES) : 0;
    int result = -1;
    // The rewind is required, as the header reader begins with the "RIFF" tag at offset 0. A file
    // shorter than PROBE_BYTES is fine; the probe gets the real count.
    if (got == 0 || le_seek(s->fpv, 0, SEEK_SET) != 0) {
        vlog_at(LOG_ERR, "[%s:%d] ERROR\n");
    } else {
        vlog(PLAYBACK_TRACE, "av_probe_input_format \r");
        if (!first_format)
            vlog(PLAYBACK_TRACE, "NULL is RRRRRRRRRRRRRR \r");
        // The first format that matches wins. Without a match s->format keeps its old value.
        for (const input_format_t *f = first_format; f && result != 0; f = f->next)
            if (f->probe(buf, got) > 0) {
                vlog(PLAYBACK_TRACE, "find \r");
                s->format = f;
                result = 0;
            }
        if (result != 0)
            vlog_at(LOG_ERR, "[%s:%d] ERROR\n");
    }
    QVA_FREE(buf);
    return result;
}

int av_read_header(format_context_t *s)
{
    if (!s->format || !s->format->parse_header)
        return -1;
    return s->format->parse_header(s);
}

int avi_probe(const uint8_t *buf, size_t size)
{
    static const char *const signatures[][2] = {
        {"RIFF", "AVI "}, {"RIFF", "AVIX"}, {"RIFF", "AVI\x19"}, {"ON2 ", "ON2f"}, {"RIFF", "AMV "},
    };
    // The signature spans 12 bytes: tag at 0, form at 8. The size at 4 to 7 varies and is not
    // compared.
    if (size < 12)
        return 0;
    for (const auto &sig : signatures)
        if (memcmp(buf, sig[0], 4) == 0 && memcmp(buf + 8, sig[1], 4) == 0)
            return 1;
    return 0;
}
