// The OSD line thread.
#include "encoder/encoder.overlay.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "encoder/encoder.video.h"
#include "hal/velko/hal_capture.h"
#include "platform/platform.h"
#include "base/qva_malloc.h"
#include "base/qva_time.h"
#include "system/core/system.shm.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "proto/wire.h"
#include "base/system.log.h"

// Draws a one-line text strip with date, time, speed and a text from shared memory, and hands it
// to the capture layer about once a second. Init builds the context, arms a timer and starts a
// detached thread, which waits for the encoder and then formats, draws and submits the line on
// each tick. The thread shares the context and the loop flag with init and deinit, so the context
// must be complete before the thread starts.
#define LOG_MODULE "encoder/encoder.overlay.c"

namespace {

constexpr int OVERLAY_X = 60;
constexpr int OVERLAY_ROW_FROM_BOTTOM = 40;
constexpr int OVERLAY_TYPE = 3;
constexpr unsigned int NO_TIMER_SLEEP_MS = 250;

struct overlay_context_t {
    pthread_t thread;
    int created;
    // -1 means no timer; the thread then paces itself with NO_TIMER_SLEEP_MS.
    int timer_fd;
    uint8_t *shm;
};

struct overlay_module_t {
    overlay_context_t *ctx;
    volatile int loop;
};

overlay_module_t overlay = {nullptr, 1};

// Replaces any earlier timer. The first expiry is one second after now with the same nanoseconds:
// armed at 100.3 s, it fires at 101.3, 102.3 and so on.
void arm_timer(overlay_context_t *ctx)
{
    struct timespec now {};
    plat_clock_gettime(CLOCK_REALTIME, &now);
    if (ctx->timer_fd >= 0)
        close(ctx->timer_fd);
    ctx->timer_fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    if (ctx->timer_fd < 0) {
        vlog_at(LOG_ERR, "%s:%d:: timerfd_create() ERROR. \n");
        return;
    }
    struct itimerspec period {};
    period.it_value.tv_sec = now.tv_sec + 1;
    period.it_value.tv_nsec = now.tv_nsec;
    period.it_interval.tv_sec = 1;
    // The times are absolute, so after the clock is set back the old timer would stay silent until
    // the old time came round again. The cancel flag makes the read fail instead, and wait_tick
    // re-arms.
    if (plat_timerfd_settime(ctx->timer_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &period) < 0) {
        vlog_at(LOG_ERR, "%s:%d:: timerfd_settime() ERROR. \n");
        close(ctx->timer_fd);
        ctx->timer_fd = -1;
    }
}

void wait_tick(overlay_context_t *ctx)
{
    if (ctx->timer_fd < 0)
        return;
    // One read collects the expiries since the last one, so a slow pass is followed by a single
    // redraw, not a burst.
    uint64_t expiries = 0;
    if (read(ctx->timer_fd, &expiries, sizeof expiries) != static_cast<ssize_t>(sizeof expiries))
        arm_timer(ctx);  // the clock was set: realign on whole seconds
}

void local_now(struct tm *out)
{
    struct timespec now {};
    plat_clock_gettime(CLOCK_REALTIME, &now);
    time_t t = now.tv_sec;
    localtime_r(&t, out);
}

void *t_overlay_manager(void *)
{
    vlog(LOG_INFO, "[%s:%s] >>>>>>>>>>> thread id : %ld w=%d <<<<<<<<<<<<<<\n", LOG_MODULE,
         "t_overlay_manager", static_cast<long>(gettid()), OVERLAY_WIDTH);
    uint8_t *draw = static_cast<uint8_t *>(QVA_MALLOC(OVERLAY_STRIP_SIZE));
    uint8_t *out = static_cast<uint8_t *>(QVA_MALLOC(OVERLAY_STRIP_SIZE));
    // The loop flag is tested here too, so a stop also ends the thread when encoding never begins.
    while (overlay.loop && !EncoderIsEncoding())
        msleep_select(10);
    while (overlay.loop) {
        wait_tick(overlay.ctx);
        struct tm now {};
        local_now(&now);
        overlay_render_once(draw, out, &now);
        // Tested after wait_tick, so a re-arm that failed in this very pass already gets the sleep
        // and the loop does not spin.
        if (overlay.ctx->timer_fd < 0)
            msleep_select(NO_TIMER_SLEEP_MS);
    }
    QVA_FREE(draw);
    QVA_FREE(out);
    return nullptr;
}

// Each glyph row is two bytes, high byte first, with the top bit leftmost: 0xC0 0x00 lights
// columns 0 and 1. Clear bits leave the plane untouched, so the strip must be blanked beforehand.
void draw_glyph(uint8_t *y_plane, int x0, int index)
{
    const uint8_t *glyph = kOverlayFont[index];
    for (int row = 0; row < OVERLAY_GLYPH; row++) {
        const unsigned bits = (glyph[2 * row] << 8) | glyph[2 * row + 1];
        for (int col = 0; col < OVERLAY_GLYPH; col++)
            if (bits & (0x8000u >> col))
                y_plane[row * OVERLAY_WIDTH + x0 + col] = 255;
    }
}

}  // namespace

// 1024 is the zero point and 512 steps make 1 g: 1536 gives 1.0 and 512 gives -1.0.
double gsensor_raw_to_g(int raw) { return (raw - 1024) / 512.0; }

void overlay_read_text(const uint8_t *shm, char out[OSD_SHM_TEXT_SIZE])
{
    // The copy below stops one byte short, so the last zero written here is the terminator.
    // Without shared memory the text stays empty.
    memset(out, 0, OSD_SHM_TEXT_SIZE);
    if (!shm)
        return;
    // The GUI may be writing it right now: copy within the field, terminate.
    memcpy(out, shm + OSD_SHM_OFF_TEXT, OSD_SHM_TEXT_SIZE - 1);
}

int overlay_format_line(char *out, size_t size, uint8_t *shm, const struct tm *now, int gps_fixed,
                        double gps_speed)
{
    char text[OSD_SHM_TEXT_SIZE];
    overlay_read_text(shm, text);
    int n;
    if (gps_fixed) {
        // The fraction is dropped, so 59.9 shows as 59. The same value goes to shared memory,
        // which is not updated while there is no fix.
        const int32_t speed = static_cast<int32_t>(gps_speed);
        if (shm)
            wire_put(shm + OSD_SHM_OFF_SPEED, speed);
        n = snprintf(out, size, "  %s   %04d/%02d/%02d   %02d:%02d:%02d   %3dkm/h   %s", text,
                     now->tm_year + 1900, now->tm_mon + 1, now->tm_mday, now->tm_hour, now->tm_min,
                     now->tm_sec, speed, OVERLAY_BOARD_CODE);
    } else {
        n = snprintf(out, size, "  %s   %04d/%02d/%02d   %02d:%02d:%02d    ---km/h   %s", text,
                     now->tm_year + 1900, now->tm_mon + 1, now->tm_mday, now->tm_hour, now->tm_min,
                     now->tm_sec, OVERLAY_BOARD_CODE);
    }
    // snprintf reports the length it wanted, not what fitted: 70 wanted in a buffer of 64 returns
    // 63 here. An error counts as an empty line.
    return n < 0 ? 0 : n >= static_cast<int>(size) ? static_cast<int>(size) - 1 : n;
}

// The font starts at character 32, so 'A' (65) gives 33. The four lower-case letters borrow the
// slots of other characters, so 'h' and '@' both give 32. Space and anything else outside the font
// give -1, which draws nothing.
int overlay_glyph_index(char c)
{
    switch (c) {
    case 'h': return 64 - 32;
    case 'k': return 62 - 32;
    case 'm': return 63 - 32;
    case 'u': return 95 - 32;
    default: break;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 32 && u <= 95 ? u - 32 : -1;
}

int overlay_draw_line(uint8_t strip[OVERLAY_STRIP_SIZE], const char *text)
{
    memset(strip, 0, OVERLAY_Y_SIZE);
    // 128 is neutral chroma, so the strip is black and the glyph pixels are white.
    memset(strip + OVERLAY_Y_SIZE, 128, OVERLAY_STRIP_SIZE - OVERLAY_Y_SIZE);
    int drawn = 0;
    // A character without a glyph still takes up its cell, which keeps the later ones in place;
    // the result counts cells, not glyphs drawn.
    for (; drawn < OVERLAY_MAX_GLYPHS && text[drawn]; drawn++) {
        int index = overlay_glyph_index(text[drawn]);
        if (index >= 0)
            draw_glyph(strip, drawn * OVERLAY_GLYPH, index);
    }
    return drawn;
}

// Puts the strip's top 40 lines above the bottom edge: height 1080 gives row 1040. An unknown
// resolution or a height below 40 gives -1.
int overlay_strip_row(int resolution, int pal)
{
    encoder_size_t size{0, 0};
    if (!EncoderGetResolutionSize(&size, resolution, pal) || size.height < OVERLAY_ROW_FROM_BOTTOM)
        return -1;
    return size.height - OVERLAY_ROW_FROM_BOTTOM;
}

void overlay_render_once(uint8_t *draw, uint8_t *out, const struct tm *now)
{
    const sys_config_t *c = get_system_config();
    char line[OVERLAY_TEXT_SIZE];
    // Comes before the front camera check, so the speed in shared memory is kept up to date even
    // when no overlay is submitted.
    overlay_format_line(line, sizeof line, overlay.ctx ? overlay.ctx->shm : nullptr, now, c->gps_fixed,
                        c->gps_speed);
    overlay_draw_line(draw, line);
    memcpy(out, draw, OVERLAY_STRIP_SIZE);
    if (!get_device_info()->front.enable)
        return;
    const int row = overlay_strip_row(c->Camera[0].Record.nResol, c->System.bPAL);
    if (row < 0) {
        vlog_at(LOG_INFO, "[%s:%d] no frame height for resolution %d, overlay skipped\n",
                c->Camera[0].Record.nResol);
        return;
    }
    hal_capture_set_overlay(1, OVERLAY_TYPE, OVERLAY_X, row, OVERLAY_WIDTH, OVERLAY_HEIGHT, out);
}

int init_overlay_manager(void)
{
    overlay.ctx = static_cast<overlay_context_t *>(QVA_MALLOC(sizeof(overlay_context_t)));
    if (!overlay.ctx)
        return 0;
    memset(overlay.ctx, 0, sizeof *overlay.ctx);
    // The cleared context would hold descriptor 0 here, and arm_timer would close it as an earlier
    // timer.
    overlay.ctx->timer_fd = -1;
    overlay.ctx->shm = static_cast<uint8_t *>(get_shm(OSD_SHM_KEY, OSD_SHM_SIZE));
    arm_timer(overlay.ctx);
    overlay.ctx->created = pthread_create(&overlay.ctx->thread, nullptr, t_overlay_manager, nullptr);
    if (overlay.ctx->created != 0) {
        vlog_at(LOG_ERR, "%s:%d:: ERROR. t_overlay_manager Loop : TH_CREATE\n");
        QVA_FREE(overlay.ctx);
        overlay.ctx = nullptr;
        return 1;
    }
    pthread_detach(overlay.ctx->thread);
    return 1;
}

// Only lowers the flag. The thread sees it after its current pass, so one more line may be drawn
// after this returns, and the context must stay valid until then.
void deinit_overlay_manager(void)
{
    overlay.loop = 0;
    vlog(LOG_INFO, "[overlay] deinit_overlay_manager()...");
}
