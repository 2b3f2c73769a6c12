// p_config: vidrec's settings and run-time state, its defaults, its
// accessors and config.dat, the record's 3302-byte little-endian image.
#include "system/system.config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "system/system.device.h"
#include "proto/wire.h"
#include "system/system.log.h"

#define LOG_MODULE "system/system.config.c"

namespace {

constexpr const char CONFIG_FILE_FORMAT[] = "%s/Configs/config.dat";
// Used by SaveConfigToStorage when the caller gives no folder.
constexpr const char DEFAULT_DIR[] = "/nand1";
constexpr const char CARD_DIR[] = "/mnt/SD0";

// The file image, one list per heading of the printer: {offset, member}.
#define CONFIG_GENERAL_FIELDS(X) \
    X(0, modelName) \
    X(32, VERSION_MAJOR) \
    X(33, VERSION_MINOR1) \
    X(34, VERSION_MINOR2) \
    X(63, reserved_word) \
    X(67, view_layout) \
    X(71, inf_ratio) \
    X(75, second_ratio) \
    X(79, evt_ratio) \
    X(83, jpg_ratio) \
    X(87, free_ratio) \
    X(91, gps_speed) \
    X(99, gps_fixed) \
    X(103, gps_signal_avg) \
    X(111, gps_detected) \
    X(115, gsensor_delta) \
    X(127, gsensor_raw) \
    X(139, acc_state) \
    X(143, autorec_off) \
    X(147, timezone_index) \
    X(151, front_fps) \
    X(155, rear_fps) \
    X(159, timelapse_active) \
    X(163, uiTimelapse) \
    X(167, park_rearcam) \
    X(3250, ldws_mode) \
    X(3254, ldws_reaxis) \
    X(3258, ldws_autocalib) \
    X(3262, ldws_top) \
    X(3266, ldws_bottom) \
    X(3270, ldws_left) \
    X(3274, ldws_right) \
    X(3278, ldws_departure) \
    X(3282, ldws_reserved) \
    X(3286, ldws_spare) \
    X(3290, ldws_offset_x) \
    X(3294, ldws_offset_y) \
    X(3298, app_started)

#define CONFIG_RECORD_FIELDS(X) \
    X(2730, RecMan.SystemMode) \
    X(2731, RecMan.ReocrdMode) \
    X(2732, RecMan.AutoParkingMode) \
    X(2733, RecMan.bOverWrite) \
    X(2734, RecMan.bAuto) \
    X(2735, RecMan.bSubStream) \
    X(2736, RecMan.bPreEventRec) \
    X(2737, RecMan.bAVI) \
    X(2904, camera_order)

#define CONFIG_SENSOR_FIELDS(X) \
    X(1885, Sensor.nSenseGsensor) \
    X(1886, Sensor.bGSensorEvent) \
    X(1887, Sensor.nPostEventRecTime) \
    X(1888, Sensor.nBuzzerTime) \
    X(1889, Sensor.nSenseParkGsensor) \
    X(1890, tables)

// Some of these bytes hold two settings: nibbles_a and nibbles_b are split by nibble_slots, and
// the upper half of speaker_switch is what config_get_speaker_on returns.
#define CONFIG_SYSTEM_FIELDS(X) \
    X(171, reserved_byte) \
    X(172, nibbles_a) \
    X(173, nibbles_b) \
    X(174, speaker_switch) \
    X(175, mic_volume) \
    X(176, speaker_volume) \
    X(179, flag_word) \
    X(183, System.bPAL) \
    X(184, System.nVideoOut) \
    X(194, System.nLanguage) \
    X(195, System.nLogSet) \
    X(199, System.nOverspeed) \
    X(201, System.nSpeedometer) \
    X(202, System.bDirIndicator) \
    X(203, System.bReverseGear)

// Stored but never printed.
#define CONFIG_SECRET_FIELDS(X) X(185, System.Password)

// config_encode, config_decode and the overlap check expand this joined list, so a field added to
// one of its parts is stored, loaded and checked at once. The printer expands the first four lists
// one by one, which is how the password stays out of the log.
#define CONFIG_FIELDS(X) \
    CONFIG_GENERAL_FIELDS(X) \
    CONFIG_RECORD_FIELDS(X) \
    CONFIG_SENSOR_FIELDS(X) \
    CONFIG_SYSTEM_FIELDS(X) \
    CONFIG_SECRET_FIELDS(X)

// One camera block, offsets relative to its start.
#define CAMERA_DRIVE_FIELDS(X) \
    X(0, channel) \
    X(1, Title) \
    X(10, Color.nContrast) \
    X(11, Color.nBright) \
    X(12, Color.nHue) \
    X(13, Color.nSaturation) \
    X(14, Color.bSharpness) \
    X(15, Motion.bEnable) \
    X(16, Motion.Sensitivity.nSensitivity) \
    X(17, Motion.Sensitivity.nSpatial) \
    X(18, Motion.Sensitivity.nBlackLevel) \
    X(19, Motion.Sensitivity.nWhiteLevel) \
    X(20, Motion.area) \
    X(312, Motion.nPostEventRecTime) \
    X(313, Motion.nBuzzerTime) \
    X(315, spare) \
    X(316, Record.nFPS) \
    X(317, Record.nQuality) \
    X(318, Record.bAudio) \
    X(320, Record.nSchedule) \
    X(321, Record.nResol)

// Kept apart from the driving fields so that print_camera can put them under their own heading.
#define CAMERA_PARK_FIELDS(X) \
    X(322, Park.nFPS) \
    X(323, Park.nQuality) \
    X(327, Park.nResol)

#define CAMERA_FIELDS(X) CAMERA_DRIVE_FIELDS(X) CAMERA_PARK_FIELDS(X)

// The lists must place every field inside its record without overlap.
struct field_span {
    size_t offset;
    size_t size;
};

// The size checked is that of the member in memory; sizeof does not evaluate the temporary record.
#define CONFIG_SPAN(offset, member) {(offset), sizeof(sys_config_t{}.member)},
#define CAMERA_SPAN(offset, member) {(offset), sizeof(camera_config_t{}.member)},

constexpr field_span config_spans[] = {CONFIG_FIELDS(CONFIG_SPAN)};
constexpr field_span camera_spans[] = {CAMERA_FIELDS(CAMERA_SPAN)};

// Evaluated by the compiler through the static_assert below: each field claims its bytes in a map
// of the whole image, and a byte claimed twice or outside its limit stops the build. Gaps are
// allowed. For example, nibbles_a at 172 and nibbles_b at 173 are one byte each; widening the
// first to 16 bits would claim 173 twice.
constexpr bool spans_fit()
{
    bool used[SYS_CONFIG_SIZE] = {};
    auto claim = [&used](size_t start, size_t size, size_t limit) {
        // Tested before the loop, so the map is not indexed past its end.
        if (start + size > limit)
            return false;
        for (size_t i = start; i < start + size; i++) {
            if (used[i])
                return false;
            used[i] = true;
        }
        return true;
    };
    for (const field_span &span : config_spans)
        if (!claim(span.offset, span.size, SYS_CONFIG_SIZE))
            return false;
    // Camera offsets are relative, so they are checked once per block, and the limit is the end of
    // that block: a field may not run into the next camera even where that byte is still free.
    for (int ch = 0; ch < CONFIG_CAMERA_BLOCKS; ch++)
        for (const field_span &span : camera_spans)
            if (!claim(CAMERA_CONFIG_OFFSET + CAMERA_CONFIG_SIZE * ch + span.offset, span.size,
                       CAMERA_CONFIG_OFFSET + CAMERA_CONFIG_SIZE * (ch + 1)))
                return false;
    return true;
}

static_assert(spans_fit(), "config.dat fields overlap or leave their record");

// The live settings record. The accessors below work on it directly, and a change reaches
// config.dat only when a caller passes the record to SaveConfigToStorage.
sys_config_t p_config;

// The four 4-bit settings of bytes 172 and 173: byte, shift, largest value.
struct nibble_slot {
    // A pointer to member, so the table names the byte without being tied to one record.
    uint8_t sys_config_t::*byte;
    int shift;
    int max;
};

// The position in this table is the index that config_get_nibble and config_set_nibble take, so
// reordering the rows changes what callers address. The largest values must stay at 15 or below,
// or a setting would spill out of its four bits.
constexpr nibble_slot nibble_slots[] = {
    {&sys_config_t::nibbles_a, 0, 2},
    {&sys_config_t::nibbles_a, 4, 5},
    {&sys_config_t::nibbles_b, 0, 7},
    {&sys_config_t::nibbles_b, 4, 7},
};

constexpr int NIBBLE_COUNT = static_cast<int>(sizeof nibble_slots / sizeof nibble_slots[0]);

// Printer values, one overload per field type.
void print_value(uint8_t v) { vlog(LOG_INFO, "%u", v); }
void print_value(uint16_t v) { vlog(LOG_INFO, "%u", v); }
void print_value(uint32_t v) { vlog(LOG_INFO, "%u", v); }
void print_value(int32_t v) { vlog(LOG_INFO, "%d", v); }
void print_value(double v) { vlog(LOG_INFO, "%f", v); }

// Chosen over the array template below for character arrays, so these print as quoted text. The
// length is bounded by the array because a name that fills its field has no terminator.
template <size_t N>
void print_value(const char (&text)[N])
{
    vlog(LOG_INFO, "\"%.*s\"", static_cast<int>(strnlen(text, N)), text);
}

// Prints the elements with a space between them; each goes through the overloads again, so an
// array of arrays works as well.
template <typename T, size_t N>
void print_value(const T (&values)[N])
{
    for (size_t i = 0; i < N; i++) {
        if (i)
            vlog(LOG_INFO, " ");
        print_value(values[i]);
    }
}

template <typename T>
void print_field(const char *name, const T &value)
{
    vlog(LOG_INFO, "\t%-36s : ", name);
    print_value(value);
    vlog(LOG_INFO, "\n");
}

void print_camera(const camera_config_t &cam, int ch)
{
// The member path is printed as written in the list, for example "Record.nFPS", and the macro is
// undefined at the end so that config_print can define its own for the whole record.
#define CONFIG_PRINT(offset, member) print_field(#member, cam.member);
    vlog(LOG_INFO, "Camera CH%d =============================================\n", ch);
    CAMERA_DRIVE_FIELDS(CONFIG_PRINT)
    vlog(LOG_INFO, "PARKING MODE ============================================\n");
    CAMERA_PARK_FIELDS(CONFIG_PRINT)
#undef CONFIG_PRINT
}

// Sets each listed field of one camera block, so a block can be refilled over older contents. The
// recording resolution comes from the device description, while the parking resolution is the
// caller's choice.
void fill_camera_default(camera_config_t &cam, int ch, const char *title, int parking_resol)
{
    cam.channel = static_cast<uint8_t>(ch);
    memset(cam.Title, 0, sizeof cam.Title);
    // snprintf cuts a title that is too long and still ends it with a terminator.
    snprintf(cam.Title, sizeof cam.Title, "%s", title);
    cam.Color.nContrast = 50;
    cam.Color.nBright = 50;
    cam.Color.nHue = 50;
    cam.Color.nSaturation = 50;
    cam.Color.bSharpness = 0;
    cam.Motion.bEnable = 1;
    cam.Motion.Sensitivity.nSensitivity = 1;
    cam.Motion.Sensitivity.nSpatial = 3;
    cam.Motion.Sensitivity.nBlackLevel = 3;
    cam.Motion.Sensitivity.nWhiteLevel = 3;
    memset(cam.Motion.area, 0, sizeof cam.Motion.area);
    cam.Motion.nPostEventRecTime = 31;
    cam.Motion.nBuzzerTime = 0;
    cam.spare = 0;
    cam.Record.nFPS = 30;
    cam.Record.nQuality = 2;
    cam.Record.bAudio = 1;
    cam.Record.nSchedule = 1;
    // Block 0 is the front camera; the rear and the spare blocks take the
    // rear camera's resolution.
    cam.Record.nResol = static_cast<uint8_t>(device_info_get_resolution0(ch != 0));
    cam.Park.nResol = static_cast<uint8_t>(parking_resol);
    cam.Park.nFPS = 30;
    cam.Park.nQuality = 2;
}

// These values go straight into the record, without the 15-pixel shift of the setters: a left
// point of 200 is what config_set_ldws_left(185) would store, and a right point of 300 is what
// config_set_ldws_right(315) would store.
void fill_lane_default(sys_config_t &r)
{
    r.ldws_offset_x = 5;
    r.ldws_offset_y = 5;
    r.ldws_top = 136;
    r.ldws_bottom = 206;
    r.ldws_left = 200;
    r.ldws_right = 300;
    r.ldws_mode = 0;
    r.ldws_reaxis = 0;
    r.ldws_autocalib = 0;
    r.ldws_departure = 0;
    r.ldws_reserved = 0;
    r.ldws_spare = 0;
}

// The gate for channel numbers that come from callers; users must handle the null result.
camera_config_t *camera(int ch)
{
    // The camera count alone is not a bound of the array, as it lets numbers up to two above it
    // through; the last test holds the index inside Camera whatever the count is.
    if (ch < 0 || ch > MAX_CAMERA_CHANNEL + 2 || ch >= CONFIG_CAMERA_BLOCKS)
        return nullptr;
    return &p_config.Camera[ch];
}

// A byte field of camera block ch, or null when the channel is refused.
template <typename Pick>
uint8_t *camera_byte(int ch, Pick pick)
{
    // pick runs only for an accepted channel, and the pointer returned leads into p_config, so
    // writing through it changes the live setting.
    camera_config_t *cam = camera(ch);
    return cam ? &pick(*cam) : nullptr;
}

// The lambda returns a uint8_t reference, so the macro takes byte members only; a wider member
// does not compile, which keeps store_low_byte from writing part of a field.
#define CAMERA_BYTE(ch, member) camera_byte((ch), [](camera_config_t &c) -> uint8_t & { return c.member; })

int byte_or(const uint8_t *field, int refused) { return field ? *field : refused; }

// Setters keep the low byte of the value.
void store_low_byte(uint8_t *field, int v)
{
    // A value of 300 is stored as 44, and a refused channel changes nothing and prints nothing.
    if (field)
        *field = static_cast<uint8_t>(v);
}

// A value from a message that the field cannot take: keep the old one.
int refuse(const char *field, int value, long kept)
{
    // Returns 0 so that a setter can report and fail in a single return statement.
    vlog_at(LOG_ERR, COLOR_RED "[%s:%d] %s: %d is out of range, keeping %ld\33[0m\n", field, value, kept);
    return 0;
}

// Takes v when lo <= v <= hi and stores v + delta.
template <typename T>
int set_checked(T &field, const char *name, int v, int lo, int hi, int delta = 0)
{
    // The range applies to the value as received, before delta is added, so the stored number may
    // lie outside it: with hi 400 and delta 15, an input of 400 is stored as 415. The field's type
    // must be able to hold lo + delta and hi + delta, or the cast changes the number.
    if (v < lo || v > hi)
        return refuse(name, v, static_cast<long>(field));
    field = static_cast<T>(v + delta);
    return 1;
}

// Flags and values any int may carry.
int store(int32_t &field, int v)
{
    // Returns 1 like the checked setters, so that both kinds can be used where a setter with a
    // result is expected.
    field = v;
    return 1;
}

int set_fps(int32_t &field, const char *name, int v)
{
    // Only these two rates are taken; 0 or 25 leaves the old one in place.
    if (v != 15 && v != 30)
        return refuse(name, v, field);
    field = v;
    return 1;
}

// Writes count bytes, repeating after signals; a short write is a failure.
int write_all(int fd, const uint8_t *data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, data + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, and the caller prints strerror(errno), so a
            // fitting code is supplied here.
            if (n == 0)
                errno = EIO;
            return -1;
        }
        // A partial write is not an error yet: the loop goes on with the bytes that remain.
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Unlike write_all, this returns the number of bytes read: the end of the file stops the loop
// early, and read_image_file uses the smaller count to recognise a truncated file. Only a read
// error gives -1.
ssize_t read_all(int fd, uint8_t *data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, data + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The renamed entry only survives a power cut once its folder is synced.
void sync_parent(const std::string &path)
{
    // Keeps the text up to and including the last slash: "/nand1/Configs/config.dat" gives
    // "/nand1/Configs/". Without a slash, npos + 1 wraps to 0 and the empty result selects the
    // current folder.
    std::string parent = path.substr(0, path.find_last_of('/') + 1);
    int fd = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Nothing is reported, since the new file is already in place and only its survival of a power
    // cut is less certain.
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// The image is written beside the file, flushed and renamed over it, so a
// failure at any step leaves the previous config.dat as it was.
int write_image_file(const char *path, const char *host, const uint8_t image[SYS_CONFIG_SIZE])
{
    // The temporary file stands in the same folder because rename cannot move a file to another
    // file system. The path argument serves the messages only; the files are reached through host.
    std::string temp = std::string(host) + ".tmp";
    // O_TRUNC clears what an interrupted earlier save may have left under this name.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        vlog_at(LOG_ERR, "%s::%d >> ERROR File open : %s\n", path);
        return -1;
    }
    // The flush must come before the rename; otherwise a power cut could leave config.dat naming a
    // file whose contents never reached the storage.
    if (write_all(fd, image, SYS_CONFIG_SIZE) != 0 || fsync(fd) != 0) {
        vlog(LOG_ALERT, "%s: %s\n", "write p_config file\n", strerror(errno));
        close(fd);
        unlink(temp.c_str());
        return -1;
    }
    // close can still report a write error, and the order of the two tests means that a failed
    // close prevents the rename.
    if (close(fd) != 0 || rename(temp.c_str(), host) != 0) {
        vlog_at(LOG_ERR, "%s::%d >> ERROR File replace : %s : %s\n", path, strerror(errno));
        unlink(temp.c_str());
        return -1;
    }
    sync_parent(host);
    return 0;
}

// config.dat belongs to this device when it starts with the device's model
// name and that name's terminator, so a longer name that merely begins
// with ours is refused.
bool model_matches(const uint8_t image[SYS_CONFIG_SIZE])
{
    const char *model = get_device_info()->modelName;
    // The limit of one below the field size keeps image[len] inside the name field. With a model
    // "AB", two bytes are compared and the third must be 0, so a file of "ABC" does not match.
    size_t len = strnlen(model, CONFIG_MODEL_NAME_SIZE - 1);
    return memcmp(image, model, len) == 0 && image[len] == 0;
}

// Fills image from the folder's config.dat and returns 0 only after the size and the model name
// have both been checked. On -1 the buffer may hold part of a file or another model's settings, so
// callers must not decode it.
int read_image_file(const char *dir, uint8_t image[SYS_CONFIG_SIZE])
{
    char path[PATH_MAX];
    char host[PATH_MAX];
    memset(image, 0, SYS_CONFIG_SIZE);
    snprintf(path, sizeof path, CONFIG_FILE_FORMAT, dir);
    vlog_at(LOG_INFO, "[%s:%d] Load config FILE PATH = %s\n", path);

    // Starting at -1 lets a path that cannot be mapped and a file that cannot be opened share the
    // failure branch.
    int fd = -1;
    if (plat_map_path(path, host, sizeof host) == 0)
        fd = open(host, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        vlog_at(LOG_ERR, "[%s:%d] ERROR. open : %s/Configs : %s\n", dir, strerror(errno));
        return -1;
    }
    ssize_t got = read_all(fd, image, SYS_CONFIG_SIZE);
    close(fd);
    // Covers both a read error and an empty file.
    if (got <= 0) {
        vlog(LOG_INFO, "read p_config file from SDcard\n");
        return -1;
    }
    vlog_at(LOG_INFO, "[%s:%d] Read Config file size = %d:%d\n", static_cast<int>(got),
            static_cast<int>(SYS_CONFIG_SIZE));
    // Only a shorter file is refused. read_all stops at SYS_CONFIG_SIZE, so extra bytes at the end
    // of a longer file are neither read nor noticed.
    if (static_cast<size_t>(got) < SYS_CONFIG_SIZE) {
        vlog_at(LOG_ERR, "[%s:%d] ERROR. %s is truncated (%d of %d bytes)\n", path, static_cast<int>(got),
                static_cast<int>(SYS_CONFIG_SIZE));
        return -1;
    }
    // Done after the size test, so the name is compared in a complete image and not in the zeros
    // the buffer was cleared to.
    if (!model_matches(image)) {
        // The name from the file is printed with a bounded length because it may fill its field
        // without a terminator.
        vlog_at(LOG_INFO, "[%s:%d] Not Equal Model Name(\"%.*s\" : \"%s\") \n",
                static_cast<int>(strnlen(reinterpret_cast<const char *>(image), CONFIG_MODEL_NAME_SIZE)),
                reinterpret_cast<const char *>(image), get_device_info()->modelName);
        return -1;
    }
    vlog_at(LOG_INFO, "[%s:%d]LoadConfigFromStroage : %s, size:%d\n", path, static_cast<int>(got));
    return 0;
}

}  // namespace

void config_encode(const sys_config_t *record, uint8_t image[SYS_CONFIG_SIZE])
{
    // Bytes that no field claims become 0, so equal settings give equal images;
    // config_compare_stored relies on this.
    memset(image, 0, SYS_CONFIG_SIZE);
#define CONFIG_PUT(offset, member) wire_put(image + (offset), record->member);
    CONFIG_FIELDS(CONFIG_PUT)
#undef CONFIG_PUT
    for (int ch = 0; ch < CONFIG_CAMERA_BLOCKS; ch++) {
        uint8_t *block = image + CAMERA_CONFIG_OFFSET + CAMERA_CONFIG_SIZE * ch;
        const camera_config_t &cam = record->Camera[ch];
#define CAMERA_PUT(offset, member) wire_put(block + (offset), cam.member);
        CAMERA_FIELDS(CAMERA_PUT)
#undef CAMERA_PUT
    }
}

// The mirror of config_encode, expanding the same lists so that both sides share their offsets.
// Image bytes that no list names are skipped, and members outside the lists keep what the record
// held before.
void config_decode(const uint8_t image[SYS_CONFIG_SIZE], sys_config_t *record)
{
#define CONFIG_GET(offset, member) wire_get(image + (offset), record->member);
    CONFIG_FIELDS(CONFIG_GET)
#undef CONFIG_GET
    for (int ch = 0; ch < CONFIG_CAMERA_BLOCKS; ch++) {
        const uint8_t *block = image + CAMERA_CONFIG_OFFSET + CAMERA_CONFIG_SIZE * ch;
        camera_config_t &cam = record->Camera[ch];
#define CAMERA_GET(offset, member) wire_get(block + (offset), cam.member);
        CAMERA_FIELDS(CAMERA_GET)
#undef CAMERA_GET
    }
}

sys_config_t *get_system_config(void) { return &p_config; }

sys_config_t *config_set_default(void)
{
    // The reset matters because config_fill_default leaves many members alone, such as acc_state,
    // timezone_index and view_layout; without it they would keep their run-time values.
    p_config = sys_config_t{};
    config_fill_default(&p_config, 0, 1);
    return &p_config;
}

// Writes the default settings over a record without clearing it first. The model name and
// resolutions come from the device description and the camera order from MAX_CAMERA_CHANNEL, so
// both must be set up before the call. Returns -1 for a null record, else 0.
int config_fill_default(sys_config_t *record, int pal, int parking_resol)
{
    if (!record)
        return -1;
    sys_config_t &r = *record;
    // The name is stored without terminator; clearing the field first keeps
    // a shorter name from leaving bytes of an older one behind.
    const char *model = get_device_info()->modelName;
    memset(r.modelName, 0, sizeof r.modelName);
    memcpy(r.modelName, model, strnlen(model, sizeof r.modelName));
    r.VERSION_MAJOR = 2;
    r.VERSION_MINOR1 = 3;
    r.VERSION_MINOR2 = 3;
    fill_camera_default(r.Camera[0], 0, "FRONT", parking_resol);
    fill_camera_default(r.Camera[1], 1, " REAR", parking_resol);
    fill_camera_default(r.Camera[2], 2, " CAM ", parking_resol);
    memset(r.tables, 2, sizeof r.tables);
    r.RecMan.SystemMode = 1;
    // config_get_record_mode returns the upper half of this byte, so the default reads as 3.
    r.RecMan.ReocrdMode = 0x30;
    r.RecMan.AutoParkingMode = 0;
    r.RecMan.bOverWrite = 1;
    r.RecMan.bAuto = 1;
    r.RecMan.bSubStream = 0;
    r.RecMan.bPreEventRec = 1;
    r.RecMan.bAVI = 1;
    r.Sensor.nSenseGsensor = 3;
    r.Sensor.bGSensorEvent = 1;
    r.Sensor.nPostEventRecTime = 31;
    r.Sensor.nBuzzerTime = 0;
    r.Sensor.nSenseParkGsensor = 2;
    // Here too the setting is in the upper half: 0x10 makes config_get_speaker_on return 1.
    r.speaker_switch = 0x10;
    memset(r.System.Password, 0, sizeof r.System.Password);
    r.System.bPAL = static_cast<uint8_t>(pal);
    r.System.nVideoOut = 0;
    r.System.nLanguage = 1;
    r.System.nLogSet = 15;
    r.System.nOverspeed = 100;
    r.System.nSpeedometer = 0;
    r.System.bDirIndicator = 0;
    r.System.bReverseGear = 0;
    // Each camera in use gets its own number, 0 and 1 with two cameras; the second limit keeps the
    // loop inside the array. Entries beyond the count are left as they were.
    for (int i = 0; i < MAX_CAMERA_CHANNEL && i < CONFIG_CAMERA_ORDER; i++)
        r.camera_order[i] = static_cast<uint8_t>(i);
    // These five defaults add up to 100: 75 + 0 + 20 + 1 + 4.
    r.inf_ratio = 75;
    r.second_ratio = 0;
    r.evt_ratio = 20;
    r.jpg_ratio = 1;
    r.free_ratio = 4;
    // Two settings per byte, lower half first: 0x12 gives index 0 the value 2 and index 1 the
    // value 1, and 0x74 below gives index 2 the value 4 and index 3 the value 7. All four are
    // within the limits of nibble_slots.
    r.nibbles_a = 0x12;
    r.nibbles_b = 0x74;
    r.reserved_word = 0xFFFFFFFF;
    r.mic_volume = 6;
    r.speaker_volume = 6;
    r.flag_word = 31;
    fill_lane_default(r);
    r.Camera[0].Park.nFPS = 30;
    r.Camera[1].Park.nFPS = 30;
    return 0;
}

// Prints in the order of the headings, with the camera blocks after the general fields. All blocks
// are printed, also those of cameras not in use.
void config_print(const sys_config_t *record)
{
    vlog(LOG_INFO, "\t Printing System Config File\n");
#define CONFIG_PRINT(offset, member) print_field(#member, record->member);
    CONFIG_GENERAL_FIELDS(CONFIG_PRINT)
    for (int ch = 0; ch < CONFIG_CAMERA_BLOCKS; ch++)
        print_camera(record->Camera[ch], ch);
    vlog(LOG_INFO, "RECORD ==================================================\n");
    CONFIG_RECORD_FIELDS(CONFIG_PRINT)
    vlog(LOG_INFO, "SENSOR ==================================================\n");
    CONFIG_SENSOR_FIELDS(CONFIG_PRINT)
    vlog(LOG_INFO, "SYSTEM ==================================================\n");
    CONFIG_SYSTEM_FIELDS(CONFIG_PRINT)
#undef CONFIG_PRINT
}

// Writes the record as config.dat below dir; a null dir means /nand1/Configs/config.dat. Returns
// 0, or -1 with the earlier file left in place.
int SaveConfigToStorage(const sys_config_t *record, const char *dir)
{
    if (!record)
        return -1;
    char path[PATH_MAX];
    char host[PATH_MAX];
    snprintf(path, sizeof path, CONFIG_FILE_FORMAT, dir ? dir : DEFAULT_DIR);
    if (plat_map_path(path, host, sizeof host) != 0) {
        vlog_at(LOG_ERR, "%s::%d >> ERROR File open : %s\n", path);
        return -1;
    }
    uint8_t image[SYS_CONFIG_SIZE];
    // The file is built field by field and not copied from the structure, so padding and byte
    // order in memory do not reach it.
    config_encode(record, image);
    return write_image_file(path, host, image);
}

int LoadConfigFromStroage(sys_config_t *record, const char *dir)
{
    // Unlike saving, loading has no default folder: null is an error, and the record is not
    // touched.
    if (!dir) {
        vlog_at(LOG_ERR, "[%s:%d] Unsupported config FILE PATH (%s)\n", "(null)");
        return -1;
    }
    if (!record)
        return -1;
    *record = sys_config_t{};
    uint8_t image[SYS_CONFIG_SIZE];
    // The record has already been reset at this point, so after a failed load the caller holds an
    // empty record and not its former settings, and has to fill in defaults itself.
    if (read_image_file(dir, image) != 0)
        return -1;
    config_decode(image, record);
    return 0;
}

// Returns 1 only when the card holds a complete file for this model that differs from the live
// settings. A missing, truncated or foreign file gives 0, the same answer as an identical one.
int config_compare_stored(void)
{
    uint8_t stored[SYS_CONFIG_SIZE];
    uint8_t current[SYS_CONFIG_SIZE];
    if (read_image_file(CARD_DIR, stored) != 0)
        return 0;
    // Comparing images avoids differences in structure padding. The image also holds run-time
    // state such as gps_speed and acc_state, so a change in one of these counts as a difference
    // too.
    config_encode(&p_config, current);
    if (memcmp(stored, current, SYS_CONFIG_SIZE) == 0)
        return 0;
    vlog_at(LOG_INFO, "%s::%d >> config data will be update\n");
    return 1;
}

// A refused channel gives 255 here because 0 is itself a valid resolution index; the other byte
// getters below give 0.
int config_get_record_resol(int ch) { return byte_or(CAMERA_BYTE(ch, Record.nResol), 255); }
int config_get_record_fps(int ch) { return byte_or(CAMERA_BYTE(ch, Record.nFPS), 0); }
void config_set_record_fps(int ch, int v) { store_low_byte(CAMERA_BYTE(ch, Record.nFPS), v); }
int config_get_park_fps(int ch) { return byte_or(CAMERA_BYTE(ch, Park.nFPS), 0); }
void config_set_park_fps(int ch, int v) { store_low_byte(CAMERA_BYTE(ch, Park.nFPS), v); }
int config_get_record_audio(int ch) { return byte_or(CAMERA_BYTE(ch, Record.bAudio), 0); }
void config_set_record_audio(int ch, int v) { store_low_byte(CAMERA_BYTE(ch, Record.bAudio), v); }
int config_get_motion_post_time(int ch) { return byte_or(CAMERA_BYTE(ch, Motion.nPostEventRecTime), 0); }
// The mode belongs to the whole recorder; the channel is only checked, and each accepted one gets
// the same answer.
int config_get_record_mode(int ch) { return camera(ch) ? p_config.RecMan.ReocrdMode >> 4 : 255; }

int config_get_pal(void) { return p_config.System.bPAL; }
int config_get_gsensor_sense(void) { return p_config.Sensor.nSenseGsensor; }
int config_get_park_gsensor_sense(void) { return p_config.Sensor.nSenseParkGsensor; }
int config_get_gsensor_post_time(void) { return p_config.Sensor.nPostEventRecTime; }
int config_get_substream(void) { return p_config.RecMan.bSubStream; }
int config_get_avi(void) { return p_config.RecMan.bAVI; }
int config_get_pre_event_rec(void) { return p_config.RecMan.bPreEventRec; }
int config_get_speaker_on(void) { return p_config.speaker_switch >> 4; }
int config_get_speaker_volume(void) { return p_config.speaker_volume; }
int config_get_mic_volume(void) { return p_config.mic_volume; }
int config_get_flag_word(void) { return p_config.flag_word; }

void config_set_flag_bit0(int on)
{
    // The other bits stay as they are: with the default of 31, switching off gives 30 and
    // switching on again gives 31.
    p_config.flag_word = static_cast<uint16_t>((p_config.flag_word & ~1u) | (on ? 1u : 0u));
}

void config_clear_password(void) { memset(p_config.System.Password, 0, sizeof p_config.System.Password); }

int config_get_nibble(int index)
{
    // The answer -1 cannot be mistaken for a setting, as those lie between 0 and 15.
    if (index < 0 || index >= NIBBLE_COUNT)
        return -1;
    const nibble_slot &slot = nibble_slots[index];
    return (p_config.*slot.byte >> slot.shift) & 0x0F;
}

int config_set_nibble(int index, int v)
{
    // There is no old value to name for an unknown index, so the message shows 0.
    if (index < 0 || index >= NIBBLE_COUNT)
        return refuse("nibble index", index, 0);
    const nibble_slot &slot = nibble_slots[index];
    if (v < 0 || v > slot.max)
        return refuse("nibble setting", v, config_get_nibble(index));
    // Clears the four bits of this slot and puts the new value there, leaving the neighbour alone.
    // Setting index 1 to 5 in a byte of 0x12 keeps 0x02, adds 0x50 and stores 0x52.
    uint8_t &byte = p_config.*slot.byte;
    byte = static_cast<uint8_t>((byte & ~(0x0F << slot.shift)) | (v << slot.shift));
    return 1;
}

// Changes the global camera count and not a member of p_config, so the value is not saved in
// config.dat. The count also moves the channel limit in camera() and the number of entries that
// the default camera order gets.
int config_set_camera_count(int v) { return set_checked(MAX_CAMERA_CHANNEL, "MAX_CAMERA_CHANNEL", v, 1, 2); }

int config_set_acc_state(int v) { return set_checked(p_config.acc_state, "acc_state", v, 0, 1); }

int config_set_autorec_off(int v) { return store(p_config.autorec_off, v); }

int config_set_timezone_index(int v)
{
    return set_checked(p_config.timezone_index, "timezone_index", v, 0, 96);
}

int config_set_front_fps(int v) { return set_fps(p_config.front_fps, "front_fps", v); }

int config_set_rear_fps(int v) { return set_fps(p_config.rear_fps, "rear_fps", v); }

int config_set_park_rearcam(int v) { return store(p_config.park_rearcam, v); }

int config_set_timelapse(int v) { return store(p_config.uiTimelapse, v); }

int config_set_view(int v)
{
    // The incoming number is translated, not stored: 1 becomes 2 and 2 becomes 1, while 0 and 3
    // stay the same. The range test below must come before the lookup because v is the index.
    static constexpr int32_t layouts[] = {0, 2, 1, 3};
    if (v < 0 || v > 3)
        return refuse("view_layout", v, p_config.view_layout);
    p_config.view_layout = layouts[v];
    return 1;
}

int config_set_motion_sensitivity(int ch, int v)
{
    camera_config_t *cam = camera(ch);
    // The channel is tested separately, so that the message tells a wrong channel from a wrong
    // value.
    if (!cam)
        return refuse("motion sensitivity channel", ch, 0);
    return set_checked(cam->Motion.Sensitivity.nSensitivity, "Motion.Sensitivity.nSensitivity", v, 0, 5);
}

int config_set_gsensor_sense(int v)
{
    return set_checked(p_config.Sensor.nSenseGsensor, "Sensor.nSenseGsensor", v, 0, 5);
}

// The parking scale ends at 4, one step below the limit of config_set_gsensor_sense.
int config_set_park_gsensor_sense(int v)
{
    return set_checked(p_config.Sensor.nSenseParkGsensor, "Sensor.nSenseParkGsensor", v, 0, 4);
}

// Returns the stored quality, or -1 when refused, because 0 is a valid quality here; callers
// cannot test it like the setters that return 1 or 0. It changes the parking settings only and
// leaves Record.nQuality alone.
int config_set_quality(int v)
{
    if (v < 0 || v > 2) {
        refuse("record quality", v, p_config.Camera[0].Park.nQuality);
        return -1;
    }
    // The scale is turned round: 0 is stored as 2, 1 as 1 and 2 as 0.
    int quality = 2 - v;
    // Blocks 0 and 1 are both written, even with one camera in use. The parking resolution is set
    // to the camera's first resolution from the device description, replacing the one given to
    // config_fill_default.
    for (int ch = 0; ch < 2; ch++) {
        p_config.Camera[ch].Park.nQuality = static_cast<uint8_t>(quality);
        p_config.Camera[ch].Park.nResol = static_cast<uint8_t>(device_info_get_resolution0(ch));
    }
    return quality;
}

int config_set_ldws_mode(int v) { return set_checked(p_config.ldws_mode, "ldws_mode", v, 0, 3); }

int config_set_ldws_top(int v) { return set_checked(p_config.ldws_top, "ldws_top", v, 0, 240); }

int config_set_ldws_bottom(int v) { return set_checked(p_config.ldws_bottom, "ldws_bottom", v, 0, 240); }

// The tyre points are kept 15 pixels inside the points the user set.
int config_set_ldws_left(int v) { return set_checked(p_config.ldws_left, "ldws_left", v, 0, 400, 15); }

// The mirror of the left point, moved the other way: an input of 400 is stored as 385.
int config_set_ldws_right(int v) { return set_checked(p_config.ldws_right, "ldws_right", v, 0, 400, -15); }

// Takes no value and stores 1 on each call; fill_lane_default sets the member back to 0.
int config_set_ldws_apply(void) { return store(p_config.ldws_reaxis, 1); }

int config_set_ldws_autocalib(int v) { return store(p_config.ldws_autocalib, v); }

int config_set_ldws_spare(int v) { return store(p_config.ldws_spare, v); }

// The default of 5 is the middle of this range, and the same holds for the y offset.
int config_set_ldws_offset_x(int v) { return set_checked(p_config.ldws_offset_x, "ldws_offset_x", v, 0, 10); }

int config_set_ldws_offset_y(int v) { return set_checked(p_config.ldws_offset_y, "ldws_offset_y", v, 0, 10); }
